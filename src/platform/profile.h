#pragma once

#include <string>

namespace fp {

// Reads a value from an INI-style settings file the way the system's profile-string reader does:
// section and key match regardless of letter case, the first matching section and the first
// matching key in it answer, the value is trimmed and loses one pair of matching surrounding
// quotes, and at most 2047 characters are returned. A missing file, section or key, or a key
// line without "=", answers `defaultValue`.
std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& defaultValue);

}  // namespace fp
