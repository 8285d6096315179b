#include "emulator/archive_directory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "text/utf8.h"

#ifdef FP_HAVE_LZMA
#include <lzma.h>

#include <cstdlib>
#endif

namespace fp {

bool MemorySource::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
  std::memcpy(data, bytes_.data() + offset, size);
  return true;
}

namespace {

std::uint64_t Little(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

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

bool ReadBlock(ByteSource& source, std::uint64_t offset, std::uint64_t size, std::string& out) {
  if (size > kMaxArchiveDirectory || offset > source.Size() || size > source.Size() - offset) {
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  return source.ReadAt(offset, out.data(), out.size());
}

// --- zip ---------------------------------------------------------------------------------------

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;

// The emulator looks for the end record in the last 32 KiB of the file only.
constexpr std::uint64_t kEndSearch = 32768;

struct ZipEnd {
  std::uint64_t position = 0;  // where the end record (or the zip64 one) starts
  std::uint64_t disk = 0;
  std::uint64_t directoryDisk = 0;
  std::uint64_t diskEntries = 0;
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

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
      const std::uint64_t recordAt = Little(locator + 8, 8);
      unsigned char record[56];
      if (recordAt > end.position - 20 || end.position - 20 - recordAt < sizeof record ||
          !source.ReadAt(recordAt, reinterpret_cast<char*>(record), sizeof record) ||
          Little(record, 4) != kZip64EndSignature) {
        return std::nullopt;
      }
      end.position = recordAt;
      end.disk = Little(record + 16, 4);
      end.directoryDisk = Little(record + 20, 4);
      end.diskEntries = Little(record + 24, 8);
      end.entries = Little(record + 32, 8);
      end.size = Little(record + 40, 8);
      end.offset = Little(record + 48, 8);
    }
    return end;
  }
  return std::nullopt;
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
    if (size == 0xFFFFFFFF) {
      // The zip64 field holds the true size first.
      const unsigned char* extra = entry + kEntrySize + nameSize;
      for (std::size_t x = 0; x + 4 <= extraSize;) {
        const std::size_t fieldSize = Little(extra + x + 2, 2);
        if (x + 4 + fieldSize > extraSize) break;
        if (Little(extra + x, 2) == 0x0001 && fieldSize >= 8) {
          size = Little(extra + x + 4, 8);
          break;
        }
        x += 4 + fieldSize;
      }
    }
    at += kEntrySize + nameSize + extraSize + commentSize;
    if (name.empty() || name.back() == '/') continue;
    entries.push_back(
        {names.Store(name), size, static_cast<std::uint32_t>(Little(entry + 16, 4)), true});
  }
  return DirectoryRead::kRead;
}

// --- 7z ----------------------------------------------------------------------------------------

namespace {

constexpr unsigned char kSevenZipSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSevenZipStartSize = 32;
// No set holds near this many files; an archive that says it does is damaged.
constexpr std::uint64_t kMaxFiles = 1 << 20;

enum Property : std::uint64_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kEncodedHeader = 0x17,
};

// A damaged header ends the read.
struct Damaged {};

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  unsigned char Byte() {
    if (at_ >= bytes_.size()) throw Damaged{};
    return static_cast<unsigned char>(bytes_[at_++]);
  }
  std::uint64_t Number() {
    const unsigned char first = Byte();
    std::uint64_t value = 0;
    unsigned char mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const std::uint64_t high = first & (mask - 1u);
        return value | (high << (8 * i));
      }
      value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
      mask = static_cast<unsigned char>(mask >> 1);
    }
    return value;
  }
  // A count of things that each take at least `each` bytes of what is left.
  std::size_t Count(std::size_t each = 1) {
    const std::uint64_t n = Number();
    if (n > Left() / std::max<std::size_t>(each, 1)) throw Damaged{};
    return static_cast<std::size_t>(n);
  }
  std::uint32_t Word32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return value;
  }
  std::string_view Take(std::uint64_t size) {
    if (size > Left()) throw Damaged{};
    std::string_view part = bytes_.substr(at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return part;
  }
  std::size_t Left() const { return bytes_.size() - at_; }
  void Expect(std::uint64_t id) {
    if (Number() != id) throw Damaged{};
  }
  std::vector<bool> Bits(std::size_t count) {
    std::vector<bool> bits(count);
    unsigned char byte = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 8 == 0) byte = Byte();
      bits[i] = (byte & (0x80 >> (i % 8))) != 0;
    }
    return bits;
  }
  // The "all defined" byte, then the bits of the defined ones when not all are.
  std::vector<bool> Defined(std::size_t count) {
    if (Byte() != 0) return std::vector<bool>(count, true);
    return Bits(count);
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct Coder {
  std::string id;
  std::string_view properties;
  std::size_t inStreams = 1;
  std::size_t outStreams = 1;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bindPairs;  // in index, out index
  std::vector<std::uint64_t> unpackSizes;                          // one per out stream
  std::size_t packedStreams = 1;
  std::uint64_t substreams = 1;
  std::optional<std::uint32_t> crc;

  std::uint64_t UnpackSize() const {
    // The out stream that feeds no other coder is the folder's output.
    for (std::size_t i = unpackSizes.size(); i-- > 0;) {
      bool bound = std::any_of(bindPairs.begin(), bindPairs.end(),
                               [i](const auto& pair) { return pair.second == i; });
      if (!bound) return unpackSizes[i];
    }
    return 0;
  }
};

struct StreamsInfo {
  std::uint64_t packPosition = 0;
  std::vector<std::uint64_t> packSizes;
  std::vector<Folder> folders;
  // The files' streams in order.
  std::vector<std::uint64_t> sizes;
  std::vector<std::optional<std::uint32_t>> crcs;
};

std::vector<std::optional<std::uint32_t>> Digests(Cursor& in, std::size_t count) {
  const std::vector<bool> defined = in.Defined(count);
  std::vector<std::optional<std::uint32_t>> digests(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (defined[i]) digests[i] = in.Word32();
  }
  return digests;
}

void SkipArchiveProperties(Cursor& in) {
  while (in.Number() != kEnd) in.Take(in.Number());
}

void ReadPackInfo(Cursor& in, StreamsInfo& info) {
  info.packPosition = in.Number();
  const std::size_t count = in.Count();
  if (count > kMaxFiles) throw Damaged{};
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kSize) {
      info.packSizes.resize(count);
      for (std::uint64_t& size : info.packSizes) size = in.Number();
    } else if (id == kCrc) {
      Digests(in, count);
    } else {
      in.Take(in.Number());
    }
  }
  if (info.packSizes.size() != count) throw Damaged{};
}

Folder ReadFolder(Cursor& in) {
  Folder folder;
  const std::size_t coders = in.Count();
  if (coders == 0 || coders > 64) throw Damaged{};
  std::size_t totalIn = 0;
  std::size_t totalOut = 0;
  for (std::size_t c = 0; c < coders; ++c) {
    Coder coder;
    const unsigned char flags = in.Byte();
    if ((flags & 0x80) != 0) throw Damaged{};  // alternative methods are not in use
    coder.id = std::string(in.Take(flags & 0x0F));
    if ((flags & 0x10) != 0) {
      coder.inStreams = in.Count();
      coder.outStreams = in.Count();
      if (coder.inStreams > 64 || coder.outStreams > 64) throw Damaged{};
    }
    if ((flags & 0x20) != 0) coder.properties = in.Take(in.Number());
    totalIn += coder.inStreams;
    totalOut += coder.outStreams;
    folder.coders.push_back(std::move(coder));
  }
  if (totalOut == 0 || totalIn + 1 < totalOut) throw Damaged{};
  for (std::size_t b = 0; b + 1 < totalOut; ++b) {
    const std::uint64_t inIndex = in.Number();
    const std::uint64_t outIndex = in.Number();
    folder.bindPairs.emplace_back(inIndex, outIndex);
  }
  folder.packedStreams = totalIn - (totalOut - 1);
  if (folder.packedStreams > 1) {
    for (std::size_t p = 0; p < folder.packedStreams; ++p) in.Number();
  }
  folder.unpackSizes.resize(totalOut);
  return folder;
}

void ReadUnpackInfo(Cursor& in, StreamsInfo& info) {
  in.Expect(kFolder);
  const std::size_t count = in.Count();
  if (count > kMaxFiles) throw Damaged{};
  if (in.Byte() != 0) throw Damaged{};  // folders kept elsewhere are not in use
  for (std::size_t f = 0; f < count; ++f) info.folders.push_back(ReadFolder(in));
  in.Expect(kCodersUnpackSize);
  for (Folder& folder : info.folders) {
    for (std::uint64_t& size : folder.unpackSizes) size = in.Number();
  }
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kCrc) {
      std::vector<std::optional<std::uint32_t>> digests = Digests(in, info.folders.size());
      for (std::size_t f = 0; f < info.folders.size(); ++f) info.folders[f].crc = digests[f];
    } else {
      in.Take(in.Number());
    }
  }
}

void ReadSubStreamsInfo(Cursor& in, StreamsInfo& info) {
  std::uint64_t id = in.Number();
  if (id == kNumUnpackStream) {
    std::uint64_t total = 0;
    for (Folder& folder : info.folders) {
      folder.substreams = in.Number();
      if (folder.substreams > kMaxFiles - total) throw Damaged{};
      total += folder.substreams;
    }
    id = in.Number();
  }
  const bool sized = id == kSize;
  for (const Folder& folder : info.folders) {
    if (folder.substreams == 0) continue;
    std::uint64_t rest = folder.UnpackSize();
    for (std::uint64_t s = 1; s < folder.substreams; ++s) {
      const std::uint64_t size = sized ? in.Number() : 0;
      if (size > rest) throw Damaged{};
      info.sizes.push_back(size);
      rest -= size;
    }
    info.sizes.push_back(rest);
  }
  if (sized) id = in.Number();
  // Streams of a folder of one stream with a known CRC take the folder's; the others are listed.
  std::size_t unknown = 0;
  for (const Folder& folder : info.folders) {
    if (!(folder.substreams == 1 && folder.crc)) unknown += folder.substreams;
  }
  std::vector<std::optional<std::uint32_t>> digests(unknown);
  while (id != kEnd) {
    if (id == kCrc) {
      digests = Digests(in, unknown);
    } else {
      in.Take(in.Number());
    }
    id = in.Number();
  }
  std::size_t next = 0;
  for (const Folder& folder : info.folders) {
    if (folder.substreams == 1 && folder.crc) {
      info.crcs.push_back(folder.crc);
    } else {
      for (std::uint64_t s = 0; s < folder.substreams; ++s) info.crcs.push_back(digests[next++]);
    }
  }
}

StreamsInfo ReadStreamsInfo(Cursor& in) {
  StreamsInfo info;
  bool substreams = false;
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kPackInfo) {
      ReadPackInfo(in, info);
    } else if (id == kUnpackInfo) {
      ReadUnpackInfo(in, info);
    } else if (id == kSubStreamsInfo) {
      ReadSubStreamsInfo(in, info);
      substreams = true;
    } else {
      throw Damaged{};
    }
  }
  if (!substreams) {
    // Without the part on substreams each folder holds one file.
    for (const Folder& folder : info.folders) {
      info.sizes.push_back(folder.UnpackSize());
      info.crcs.push_back(folder.crc);
    }
  }
  return info;
}

std::string Utf8FromUtf16(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit =
        static_cast<unsigned char>(bytes[i]) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const std::uint32_t low =
          static_cast<unsigned char>(bytes[i + 2]) |
          (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(unit, text);
  }
  return text;
}

void ReadFilesInfo(Cursor& in, const StreamsInfo& streams, TextArena& names,
                   std::vector<ArchiveEntry>& entries) {
  const std::size_t count = in.Count();
  if (count > kMaxFiles) throw Damaged{};
  std::vector<bool> emptyStream(count, false);
  std::vector<bool> emptyFile;
  std::vector<std::string> fileNames;
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    Cursor property(in.Take(in.Number()));
    if (id == kEmptyStream) {
      emptyStream = property.Bits(count);
    } else if (id == kEmptyFile) {
      const auto empties =
          static_cast<std::size_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
      emptyFile = property.Bits(empties);
    } else if (id == kName) {
      if (property.Byte() != 0) throw Damaged{};
      std::string_view rest = property.Take(property.Left());
      for (std::size_t f = 0; f < count; ++f) {
        std::size_t end = 0;
        while (end + 1 < rest.size() && (rest[end] != 0 || rest[end + 1] != 0)) end += 2;
        if (end + 1 >= rest.size()) throw Damaged{};
        fileNames.push_back(Utf8FromUtf16(rest.substr(0, end)));
        rest.remove_prefix(end + 2);
      }
    }
  }
  if (fileNames.size() != count) throw Damaged{};
  std::size_t stream = 0;
  std::size_t empty = 0;
  for (std::size_t f = 0; f < count; ++f) {
    std::string name = std::move(fileNames[f]);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (emptyStream[f]) {
      // An empty stream is a folder unless it is marked as an empty file.
      const bool file = empty < emptyFile.size() && emptyFile[empty];
      ++empty;
      if (file && !name.empty() && name.back() != '/')
        entries.push_back({names.Store(name), 0, 0, true});
      continue;
    }
    if (stream >= streams.sizes.size()) throw Damaged{};
    const std::optional<std::uint32_t> crc = streams.crcs[stream];
    const std::uint64_t size = streams.sizes[stream++];
    // A stream under a folder's name, or under none, is no file a ROM could be.
    if (name.empty() || name.back() == '/') continue;
    entries.push_back({names.Store(name), size, crc.value_or(0), crc.has_value()});
  }
}

#ifdef FP_HAVE_LZMA
// Unpacks one stream of LZMA or LZMA2 data of a known size.
bool UnpackLzma(const Coder& coder, std::string_view packed, std::uint64_t size, std::string& out) {
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  filters[0].id =
      coder.id == std::string("\x03\x01\x01", 3) ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
  if (lzma_properties_decode(&filters[0], nullptr,
                             reinterpret_cast<const std::uint8_t*>(coder.properties.data()),
                             coder.properties.size()) != LZMA_OK) {
    return false;
  }
  // No dictionary need be larger than what it unpacks to: a hostile one costs no memory.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(size, options->dict_size)));
  lzma_stream stream = LZMA_STREAM_INIT;
  const bool started = lzma_raw_decoder(&stream, filters) == LZMA_OK;
  std::free(filters[0].options);
  if (!started) return false;
  out.resize(static_cast<std::size_t>(size));
  stream.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  stream.avail_out = out.size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream.avail_out > 0) {
    const std::size_t before = stream.avail_in + stream.avail_out;
    result = lzma_code(&stream, stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
    if (stream.avail_in + stream.avail_out == before && result == LZMA_OK) break;
  }
  const bool whole = stream.avail_out == 0 && (result == LZMA_OK || result == LZMA_STREAM_END);
  lzma_end(&stream);
  return whole;
}
#endif

// The header packed in the archive's first folder.
DirectoryRead UnpackHeader(ByteSource& source, const StreamsInfo& info, std::string& header) {
  if (info.folders.size() != 1 || info.packSizes.empty()) return DirectoryRead::kUnreadable;
  const Folder& folder = info.folders.front();
  // An encrypted header, or one packed by a method the emulator has no decoder for, is an
  // archive it does not open.
  for (const Coder& coder : folder.coders) {
    for (const char* method :
         {"\x06\xF1\x07\x01", "\x04\x02\x02", "\x04\x01\x08", "\x04\x01\x09"}) {
      if (coder.id == std::string(method)) return DirectoryRead::kUnreadable;
    }
  }
  if (folder.coders.size() != 1 || folder.packedStreams != 1) return DirectoryRead::kUndecoded;
  const Coder& coder = folder.coders.front();
  const std::uint64_t size = folder.UnpackSize();
  if (size > kMaxArchiveDirectory) return DirectoryRead::kUnreadable;
  std::string packed;
  if (kSevenZipStartSize + info.packPosition < info.packPosition ||
      !ReadBlock(source, kSevenZipStartSize + info.packPosition, info.packSizes.front(), packed)) {
    return DirectoryRead::kUnreadable;
  }
  // The unpacked header must have the CRC its folder gives, as the emulator checks.
  auto checked = [&] {
    return !folder.crc || Crc32(header) == *folder.crc ? DirectoryRead::kRead
                                                       : DirectoryRead::kUnreadable;
  };
  if (coder.id == std::string(1, '\0')) {
    if (packed.size() < size) return DirectoryRead::kUnreadable;
    header = packed.substr(0, static_cast<std::size_t>(size));
    return checked();
  }
  const bool lzma = coder.id == std::string("\x03\x01\x01", 3) || coder.id == std::string("\x21");
  if (!lzma) return DirectoryRead::kUndecoded;
#ifdef FP_HAVE_LZMA
  return UnpackLzma(coder, packed, size, header) ? checked() : DirectoryRead::kUnreadable;
#else
  return DirectoryRead::kUndecoded;
#endif
}

}  // namespace

DirectoryRead ReadSevenZipDirectory(ByteSource& source, TextArena& names,
                                    std::vector<ArchiveEntry>& entries) {
  entries.clear();
  unsigned char start[kSevenZipStartSize];
  if (!source.ReadAt(0, reinterpret_cast<char*>(start), sizeof start) ||
      std::memcmp(start, kSevenZipSignature, sizeof kSevenZipSignature) != 0) {
    return DirectoryRead::kUnreadable;
  }
  // The start header and the header it points at carry CRCs, which the emulator checks.
  if (Little(start + 8, 4) !=
      Crc32(std::string_view(reinterpret_cast<const char*>(start) + 12, 20))) {
    return DirectoryRead::kUnreadable;
  }
  const std::uint64_t offset = Little(start + 12, 8);
  const std::uint64_t size = Little(start + 20, 8);
  if (size == 0) return DirectoryRead::kRead;  // an empty archive
  std::string header;
  if (offset > source.Size() || !ReadBlock(source, kSevenZipStartSize + offset, size, header) ||
      Crc32(header) != Little(start + 28, 4)) {
    return DirectoryRead::kUnreadable;
  }
  try {
    // A packed header unpacks to a header, which may itself say it is packed once more.
    for (int depth = 0;; ++depth) {
      Cursor in(header);
      const std::uint64_t id = in.Number();
      if (id == kHeader) {
        StreamsInfo streams;
        for (std::uint64_t part = in.Number(); part != kEnd; part = in.Number()) {
          if (part == kArchiveProperties) {
            SkipArchiveProperties(in);
          } else if (part == kAdditionalStreamsInfo) {
            ReadStreamsInfo(in);
          } else if (part == kMainStreamsInfo) {
            streams = ReadStreamsInfo(in);
          } else if (part == kFilesInfo) {
            ReadFilesInfo(in, streams, names, entries);
          } else {
            throw Damaged{};
          }
        }
        return DirectoryRead::kRead;
      }
      if (id != kEncodedHeader || depth >= 4) return DirectoryRead::kUnreadable;
      const StreamsInfo packed = ReadStreamsInfo(in);
      std::string unpacked;
      const DirectoryRead read = UnpackHeader(source, packed, unpacked);
      if (read != DirectoryRead::kRead) return read;
      header = std::move(unpacked);
    }
  } catch (const Damaged&) {
    entries.clear();
    return DirectoryRead::kUnreadable;
  }
}

}  // namespace fp
