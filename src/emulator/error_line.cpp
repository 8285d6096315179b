#include "emulator/error_line.h"

#include <cstring>

#include "text/text.h"

// The first line of a program's error output.
namespace fp {

void FirstErrorLine::Add(const char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && !done_) {
    if (!started_) {
      // Blank lines, and the blanks in front of the line, are passed over without being kept.
      while (i < size && static_cast<unsigned char>(data[i]) <= 32) ++i;
      started_ = i < size;
      continue;
    }
    const void* lf = std::memchr(data + i, '\n', size - i);
    const std::size_t end =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
    line_.append(data + i, std::min(end - i, kMaxErrorLine - line_.size()));
    done_ = lf != nullptr || line_.size() == kMaxErrorLine;
    i = end;
  }
}

std::string FirstErrorLine::Line() const {
  return std::string(Trim(line_));
}

}  // namespace fp
