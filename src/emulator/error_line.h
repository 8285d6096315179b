#pragma once

#include <cstddef>
#include <string>

namespace fp {

// Picks the first non-blank line out of a program's error output as it arrives, in one pass and
// in bounded memory: the line is trimmed at both ends (characters of code 32 or below) and cut
// at kMaxErrorLine bytes, as it is shown to the user, not parsed.
class FirstErrorLine {
 public:
  static constexpr std::size_t kMaxErrorLine = 64 * 1024;

  void Add(const char* data, std::size_t size);
  // True once the line is whole (or cut), so the rest of the output can be dropped unread.
  bool Done() const { return done_; }
  std::string Line() const;

 private:
  std::string line_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace fp
