#include <windows.h>

#include <vector>

#include "platform/environment.h"

namespace fp {

std::string ExpandEnvironmentReferences(std::string_view path) {
  const std::string source(path);
  std::vector<char> buffer(source.size() + 1);
  for (;;) {
    DWORD needed = ::ExpandEnvironmentStringsA(source.c_str(), buffer.data(),
                                               static_cast<DWORD>(buffer.size()));
    if (needed == 0) return source;
    if (needed <= buffer.size()) return std::string(buffer.data());
    buffer.resize(needed);
  }
}

}  // namespace fp
