#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What is kept of a line: longer ones are cut here, as no key or value of a profile comes near.
constexpr std::size_t kMaxLine = 64 * 1024;

// Calls line(text) for each LF-separated line of the file, cut at kMaxLine bytes, until it
// returns false; false when the file cannot be read. The file is read a chunk at a time, so a
// huge one costs time, never memory, and reading stops at the line that answers.
template <class Line>
bool ForEachLine(const std::string& path, Line&& line) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return false;
  std::vector<char> chunk(64 * 1024);
  std::string pending;
  bool cut = false;  // the pending line reached kMaxLine: the rest of it is dropped
  for (;;) {
    std::ptrdiff_t n = file.Read(chunk.data(), chunk.size(), error);
    if (n < 0) return false;
    if (n == 0) break;
    std::string_view rest(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
      if (!cut) pending.append(rest.substr(0, std::min(lf, kMaxLine - pending.size())));
      if (!line(std::string_view(pending))) return true;
      pending.clear();
      cut = false;
      rest.remove_prefix(lf + 1);
    }
    if (!cut) pending.append(rest.substr(0, std::min(rest.size(), kMaxLine - pending.size())));
    cut = pending.size() == kMaxLine;
  }
  if (!pending.empty()) line(std::string_view(pending));
  return true;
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
  const std::string_view wantedSection = TrimBlanks(section);
  const std::string_view wantedKey = TrimBlanks(key);
  bool first = true;
  bool inWanted = false;  // inside the first section of the wanted name
  bool seenWanted = false;
  std::optional<std::string> answer;
  const bool read = ForEachLine(path, [&](std::string_view raw) {
    if (first && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    first = false;
    std::string_view line = TrimBlanks(raw);
    if (line.empty()) return true;

    // "[name]" opens a section; a "[" line without a closing bracket is an ordinary line.
    if (line.front() == '[') {
      std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        if (inWanted) return false;  // only the first section of that name is searched
        inWanted = !seenWanted && SameIgnoringCase(line.substr(1, close - 1), wantedSection);
        seenWanted = seenWanted || inWanted;
        return true;
      }
    }
    if (!inWanted) return true;
    std::size_t equals = line.find('=');
    std::string_view name = TrimBlanks(line.substr(0, equals));
    if (!SameIgnoringCase(name, wantedKey)) return true;
    // A matching key without "=" has no value: the default answers.
    if (equals != std::string_view::npos) answer = Finish(TrimBlanks(line.substr(equals + 1)));
    return false;
  });
  return read && answer ? *answer : Finish(defaultValue);
}

}  // namespace fp
