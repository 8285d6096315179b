#include <string_view>

#include "platform/files.h"
#include "platform/profile.h"

namespace fp {
namespace {

// The profile reader's result buffer holds 2048 characters with the terminating zero.
constexpr std::size_t kMaxValue = 2047;

// Blanks as the profile reader sees them: white space and the end-of-file mark 26.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 26;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool ReadWhole(const std::string& path, std::string& text) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return false;
  char chunk[64 * 1024];
  for (;;) {
    std::ptrdiff_t n = file.Read(chunk, sizeof chunk, error);
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Finish(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kMaxValue));
}

}  // namespace

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& defaultValue) {
  std::string text;
  if (!ReadWhole(path, text)) return Finish(defaultValue);
  std::string_view rest(text);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);

  const std::string_view wantedSection = TrimBlanks(section);
  const std::string_view wantedKey = TrimBlanks(key);
  bool inWanted = false;  // inside the first section of the wanted name
  bool seenWanted = false;
  while (!rest.empty()) {
    std::size_t lf = rest.find('\n');
    std::string_view line = TrimBlanks(rest.substr(0, lf));
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.empty()) continue;

    // "[name]" opens a section; a "[" line without a closing bracket is an ordinary line.
    if (line.front() == '[') {
      std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        if (inWanted) break;  // only the first section of that name is searched
        inWanted = !seenWanted && SameIgnoringCase(line.substr(1, close - 1), wantedSection);
        seenWanted = seenWanted || inWanted;
        continue;
      }
    }
    if (!inWanted) continue;
    std::size_t equals = line.find('=');
    std::string_view name = TrimBlanks(line.substr(0, equals));
    if (!SameIgnoringCase(name, wantedKey)) continue;
    // A matching key without "=" has no value: the default answers.
    if (equals == std::string_view::npos) break;
    return Finish(TrimBlanks(line.substr(equals + 1)));
  }
  return Finish(defaultValue);
}

}  // namespace fp
