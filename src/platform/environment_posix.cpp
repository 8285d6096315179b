/*
 * Reads variables with getenv and expands a path POSIX style in one left-to-right pass. Plain text
 * is copied as it is, while "~", "$NAME" and "${NAME}" are replaced. A substituted value is never
 * scanned again, so references inside it stay as they are.
 */
#include <cctype>
#include <cstdlib>

#include "platform/environment.h"

namespace fp {
namespace {

bool IsNameCharacter(char c) {
  return c == '_' || std::isalnum(static_cast<unsigned char>(c));
}

// An unset variable appends nothing, which is how it becomes an empty text.
void AppendVariable(std::string& out, std::string_view name) {
  if (const char* value = std::getenv(std::string(name).c_str())) out += value;
}

}  // namespace

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string ExpandEnvironmentReferences(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  // "~" alone or in front of "/" is the home folder; "~user" is left alone.
  if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
    // With HOME unset, i stays 0, so the "~" is copied as written.
    if (const char* home = std::getenv("HOME")) {
      out += home;
      i = 1;
    }
  }
  while (i < path.size()) {
    std::size_t dollar = path.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(path.substr(i));
      break;
    }
    out.append(path.substr(i, dollar - i));
    i = dollar + 1;
    if (i < path.size() && path[i] == '{') {
      std::size_t close = path.find('}', i + 1);
      if (close == std::string_view::npos) {
        // An unclosed reference stays as written.
        out.append(path.substr(dollar));
        break;
      }
      AppendVariable(out, path.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (i < path.size() && IsNameCharacter(path[i])) {
      std::size_t stop = i;
      while (stop < path.size() && IsNameCharacter(path[stop])) ++stop;
      AppendVariable(out, path.substr(i, stop - i));
      i = stop;
    } else {
      // A "$" followed by neither "{" nor a name character stays literal, so "a$-b" is unchanged.
      out.push_back('$');
    }
  }
  return out;
}

}  // namespace fp
