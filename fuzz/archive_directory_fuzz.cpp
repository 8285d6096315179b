// The archive directory readers on hostile bytes: the first byte picks zip (even) or 7z (odd).
// Whatever the bytes, a read ends in bounded memory; what it gives are files, and an archive that
// cannot be read holds nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/archive_directory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  fp::MemorySource source(bytes);
  fp::TextArena names;
  std::vector<fp::ArchiveEntry> entries;
  const fp::DirectoryRead read = (data[0] & 1) == 0
                                     ? fp::ReadZipDirectory(source, names, entries)
                                     : fp::ReadSevenZipDirectory(source, names, entries);
  if (read != fp::DirectoryRead::kRead)
    fp::fuzz::Check(entries.empty(), "entries of a failed read");
  for (const fp::ArchiveEntry& entry : entries) {
    fp::fuzz::Check(!entry.name.empty() && entry.name.back() != '/', "an entry that names no file");
  }
  return 0;
}
