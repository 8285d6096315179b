#pragma once

// What the readers of zip and 7z directories share: little-endian numbers and whole blocks.

#include <cstdint>
#include <string>

#include "emulator/archive_directory.h"

namespace fp::archive_bytes {

// The number of `bytes` bytes at p, least significant first.
inline std::uint64_t Little(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The `size` bytes at `offset` of the source into `out`; false when they are not all there or
// are more than a directory is believed to be.
inline bool ReadBlock(ByteSource& source, std::uint64_t offset, std::uint64_t size,
                      std::string& out) {
  if (size > kMaxArchiveDirectory || offset > source.Size() || size > source.Size() - offset) {
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  return source.ReadAt(offset, out.data(), out.size());
}

}  // namespace fp::archive_bytes
