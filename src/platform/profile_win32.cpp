#include <windows.h>

#include <vector>

#include "platform/profile.h"

namespace fp {
namespace {

// The result buffer: 2047 characters and the terminating zero.
constexpr DWORD kBufferSize = 2048;

// The profile reader looks for a bare file name in the Windows folder, so the path is made full.
std::string FullPath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

}  // namespace

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& defaultValue) {
  std::vector<char> value(kBufferSize);
  DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(),
                                            value.data(), kBufferSize, FullPath(path).c_str());
  return std::string(value.data(), length);
}

}  // namespace fp
