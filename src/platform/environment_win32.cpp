/*
 * Wraps the Windows calls, retrying each with a buffer of the size the call reports it needs.
 */
#include <windows.h>

#include <vector>

#include "platform/environment.h"

namespace fp {

std::string EnvironmentValue(const char* name) {
  std::vector<char> buffer(256);
  for (;;) {
    const DWORD needed =
        ::GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result of 0 means the variable is unset or empty. When the buffer is too small, the size
    // returned counts the terminating null, hence the strict < test.
    if (needed == 0) return {};
    if (needed < buffer.size()) return std::string(buffer.data(), needed);
    buffer.resize(needed);
  }
}

std::string ExpandEnvironmentReferences(std::string_view path) {
  const std::string source(path);
  std::vector<char> buffer(source.size() + 1);
  for (;;) {
    DWORD needed = ::ExpandEnvironmentStringsA(source.c_str(), buffer.data(),
                                               static_cast<DWORD>(buffer.size()));
    // Expansion failure returns the path as given.
    if (needed == 0) return source;
    if (needed <= buffer.size()) return std::string(buffer.data());
    buffer.resize(needed);
  }
}

}  // namespace fp
