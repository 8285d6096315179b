#pragma once

#include <stdexcept>
#include <string>

namespace fp {

// The one failure type of the program. Its text is exactly what the user is shown (before the
// full-stop rule is applied at the report point).
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A report gets a full stop when its last character has a higher code than '.', so texts ending
// in ')' or '!' are shown unchanged.
inline std::string WithFullStop(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace fp
