// The 7z header reader on hostile headers. The input is an archive whose start header is made
// right before the reader sees it: signature and version set, the header taken as the input's
// last bytes (as many as the start header's size field says, modulo what there is), and both
// CRCs computed, so that every input reaches the header's parts instead of the CRC checks.

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/archive_directory.h"
#include "fuzz_support.h"

namespace {

void Put(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t Get(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kStart = 32;
  if (size < kStart + 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.replace(0, 8, std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8));
  const std::uint64_t rest = size - kStart;
  const std::uint64_t headerSize = 1 + Get(bytes, 20, 8) % rest;
  Put(bytes, 12, rest - headerSize, 8);
  Put(bytes, 20, headerSize, 8);
  Put(bytes, 28, fp::Crc32(std::string_view(bytes).substr(size - headerSize)), 4);
  Put(bytes, 8, fp::Crc32(std::string_view(bytes).substr(12, 20)), 4);
  fp::MemorySource source(bytes);
  fp::TextArena names;
  std::vector<fp::ArchiveEntry> entries;
  const fp::DirectoryRead read = fp::ReadSevenZipDirectory(source, names, entries);
  if (read != fp::DirectoryRead::kRead)
    fp::fuzz::Check(entries.empty(), "entries of a failed read");
  for (const fp::ArchiveEntry& entry : entries) {
    fp::fuzz::Check(!entry.name.empty() && entry.name.back() != '/', "an entry that names no file");
  }
  return 0;
}
