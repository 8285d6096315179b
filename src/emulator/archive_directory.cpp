#include "emulator/archive_directory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "emulator/archive_bytes.h"

namespace fp {

using namespace archive_bytes;

bool MemorySource::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
  std::memcpy(data, bytes_.data() + offset, size);
  return true;
}

namespace {

const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// --- zip ---------------------------------------------------------------------------------------

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kZip64EndSize = 56;
// The highest version needed to extract (6.3) that the emulator reads.
constexpr unsigned kHighestVersion = 63;

// The emulator looks for the end record in the last 32 KiB of the file only.
constexpr std::uint64_t kEndSearch = 32768;

struct ZipEnd {
  std::uint64_t position = 0;  // where the end record starts
  std::uint64_t disk = 0;
  std::uint64_t directoryDisk = 0;
  std::uint64_t diskEntries = 0;
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The zip64 end record a locator points at, taken as the emulator takes it: the record on the
// last disk, where the locator says, with its signature, a size that holds its fields, and a
// version the emulator knows.
std::optional<ZipEnd> ReadZip64End(ByteSource& source, const unsigned char* locator) {
  if (Little(locator + 4, 4) + 1 != Little(locator + 16, 4)) return std::nullopt;
  unsigned char record[kZip64EndSize];
  const std::uint64_t recordAt = Little(locator + 8, 8);
  if (!source.ReadAt(recordAt, reinterpret_cast<char*>(record), sizeof record) ||
      Little(record, 4) != kZip64EndSignature || Little(record + 4, 8) < kZip64EndSize - 12 ||
      record[14] > kHighestVersion) {
    return std::nullopt;
  }
  ZipEnd end;
  end.disk = Little(record + 16, 4);
  end.directoryDisk = Little(record + 20, 4);
  end.diskEntries = Little(record + 24, 8);
  end.entries = Little(record + 32, 8);
  end.size = Little(record + 40, 8);
  end.offset = Little(record + 48, 8);
  return end;
}

std::optional<ZipEnd> FindZipEnd(ByteSource& source) {
  const std::uint64_t fileSize = source.Size();
  if (fileSize < kEndSize) return std::nullopt;
  // The end record closes the file, followed only by its comment (or bytes past it).
  const std::uint64_t span = std::min<std::uint64_t>(fileSize, kEndSearch);
  std::string tail;
  if (!ReadBlock(source, fileSize - span, span, tail)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (Little(bytes + at, 4) != kEndSignature) continue;
    const std::uint64_t commentSize = Little(bytes + at + 20, 2);
    if (at + kEndSize + commentSize > tail.size()) continue;
    ZipEnd end;
    end.position = fileSize - span + at;
    end.disk = Little(bytes + at + 4, 2);
    end.directoryDisk = Little(bytes + at + 6, 2);
    end.diskEntries = Little(bytes + at + 8, 2);
    end.entries = Little(bytes + at + 10, 2);
    end.size = Little(bytes + at + 12, 4);
    end.offset = Little(bytes + at + 16, 4);
    // A zip64 locator just before the end record points at the zip64 end record.
    unsigned char locator[20];
    if (end.position >= 20 &&
        source.ReadAt(end.position - 20, reinterpret_cast<char*>(locator), sizeof locator) &&
        Little(locator, 4) == kZip64LocatorSignature) {
      return ReadZip64End(source, locator);
    }
    return end;
  }
  return std::nullopt;
}

// What an entry's extra fields change, walked as the emulator walks them: the zip64 field gives
// the true size when it holds every field that is saturated in the entry, and an Info-ZIP
// Unicode Path field of version 1 whose CRC is that of the name so far gives the name, unless
// the entry's name is already marked as UTF-8.
void ReadExtraFields(const unsigned char* entry, std::string_view extra, std::string_view& name,
                     std::uint64_t& size) {
  const std::uint64_t packed = Little(entry + 20, 4);
  const std::uint64_t unpacked = Little(entry + 24, 4);
  const std::uint64_t offset = Little(entry + 42, 4);
  const std::uint64_t disk = Little(entry + 34, 2);
  const std::size_t zip64Size = (unpacked == 0xFFFFFFFF ? 8 : 0) + (packed == 0xFFFFFFFF ? 8 : 0) +
                                (offset == 0xFFFFFFFF ? 8 : 0) + (disk == 0xFFFF ? 4 : 0);
  bool utf8 = (Little(entry + 8, 2) & 0x0800) != 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
  for (std::size_t x = 0; extra.size() - x >= 4;) {
    const std::uint64_t id = Little(bytes + x, 2);
    const std::size_t fieldSize = Little(bytes + x + 2, 2);
    if (extra.size() - x - 4 < fieldSize) break;
    const unsigned char* field = bytes + x + 4;
    if (id == 0x0001 && fieldSize >= zip64Size && unpacked == 0xFFFFFFFF) size = Little(field, 8);
    if (id == 0x7075 && !utf8 && fieldSize >= 5 && field[0] == 1 &&
        Little(field + 1, 4) == Crc32(name)) {
      name = extra.substr(x + 9, fieldSize - 5);
      utf8 = true;
    }
    x += 4 + fieldSize;
  }
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  const std::array<std::uint32_t, 256>& table = CrcTable();
  crc = ~crc;
  for (const char byte : bytes)
    crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

DirectoryRead ReadZipDirectory(ByteSource& source, TextArena& names,
                               std::vector<ArchiveEntry>& entries) {
  entries.clear();
  const std::optional<ZipEnd> end = FindZipEnd(source);
  // An archive spread over several disks is one the emulator does not open.
  if (!end || end->disk != end->directoryDisk || end->diskEntries != end->entries) {
    return DirectoryRead::kUnreadable;
  }
  std::string directory;
  if (!ReadBlock(source, end->offset, end->size, directory)) return DirectoryRead::kUnreadable;
  const auto* bytes = reinterpret_cast<const unsigned char*>(directory.data());
  // As the emulator reads it: entry after entry for the directory's size, whatever count the
  // end record gives, up to the first that is damaged or cut off.
  for (std::size_t at = 0; directory.size() - at >= kEntrySize;) {
    if (Little(bytes + at, 4) != kEntrySignature) break;
    const unsigned char* entry = bytes + at;
    const std::size_t nameSize = Little(entry + 28, 2);
    const std::size_t extraSize = Little(entry + 30, 2);
    const std::size_t commentSize = Little(entry + 32, 2);
    if (directory.size() - at - kEntrySize < nameSize + extraSize + commentSize) break;
    std::string_view name(directory.data() + at + kEntrySize, nameSize);
    std::uint64_t size = Little(entry + 24, 4);
    ReadExtraFields(entry,
                    std::string_view(directory.data() + at + kEntrySize + nameSize, extraSize),
                    name, size);
    at += kEntrySize + nameSize + extraSize + commentSize;
    if (name.empty() || name.back() == '/') continue;
    entries.push_back(
        {names.Store(name), size, static_cast<std::uint32_t>(Little(entry + 16, 4)), true});
  }
  return DirectoryRead::kRead;
}

}  // namespace fp
