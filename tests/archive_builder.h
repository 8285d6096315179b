#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fp::test {

// Bytes of the given size whose CRC32 is `crc`: zeros, then four bytes that bring the CRC there
// (fewer than four bytes stay zeros). Only the last four bytes are not zero, so that a folder set
// may hold them as a sparse file.
std::string ForgeRom(std::uint64_t size, std::uint32_t crc);
std::uint32_t Crc32(const std::string& bytes);

struct ArchiveFile {
  std::string name;  // "/"-separated
  std::string bytes;
};

// Writes a zip ("zip", or "zip64" with zip64 records throughout) or 7z ("7z", or "7z-store" with
// nothing compressed) archive by libarchive.
void WriteArchive(const std::string& path, const std::string& format,
                  const std::vector<ArchiveFile>& files);

}  // namespace fp::test
