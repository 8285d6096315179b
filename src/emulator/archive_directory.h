#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace fp {

// Where an archive's bytes come from: a file, or memory in the tests and fuzz targets.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills `data` with `size` bytes from `offset`; false when they are not all there.
  virtual bool ReadAt(std::uint64_t offset, char* data, std::size_t size) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, char* data, std::size_t size) override;

 private:
  std::string_view bytes_;
};

// One file inside an archive, as its directory describes it.
struct ArchiveEntry {
  std::string_view name;  // the path inside the archive, as the archive names it
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool hasCrc = false;
};

// The CRC32 of `bytes`, continuing from the CRC of the bytes before them (0 for none).
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// What reading a directory came to.
enum class DirectoryRead {
  kRead,        // the entries are those of the archive
  kUnreadable,  // not an archive of the kind, damaged, or one the emulator does not open
};

// No directory is believed beyond this size, so that a hostile archive costs bounded memory.
inline constexpr std::uint64_t kMaxArchiveDirectory = 64 << 20;

// Reads the central directory of a zip archive (zip64 included) as the emulator does: a name is
// the one of its Info-ZIP Unicode Path field when that field belongs to it. Names go into
// `names`; folders are left out. Nothing is decompressed.
DirectoryRead ReadZipDirectory(ByteSource& source, TextArena& names,
                               std::vector<ArchiveEntry>& entries);

// Reads the header of a 7z archive. A header packed once, stored or by LZMA or LZMA2, is
// unpacked; one packed otherwise, or twice, is an archive not opened.
DirectoryRead ReadSevenZipDirectory(ByteSource& source, TextArena& names,
                                    std::vector<ArchiveEntry>& entries);

}  // namespace fp
