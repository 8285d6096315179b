// The directory of a 7z archive: its header, unpacked when it is packed, and the files in it.

#include <lzma.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/archive_7z_streams.h"
#include "emulator/archive_bytes.h"
#include "emulator/archive_directory.h"
#include "text/utf8.h"

namespace fp {
namespace {

using namespace archive_bytes;
using namespace seven_zip;

constexpr std::uint64_t kFreeHeaderSize = 1 << 20;
constexpr std::uint64_t kMaxHeaderRatio = 256;

// A name in UTF-8 as the emulator makes it: a surrogate that is not half of a pair becomes
// U+FFFD, so that the name is the one the emulator compares.
std::string Utf8FromUtf16(std::string_view bytes) {
  auto unitAt = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
  };
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit < 0xE000) {
      const std::uint32_t low = unit < 0xDC00 && i + 3 < bytes.size() ? unitAt(i + 2) : 0;
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        unit = 0xFFFD;
      }
    }
    AppendUtf8(unit, text);
  }
  return text;
}

// The names property: one UTF-16 name closed by a zero for each file, and nothing after them.
std::vector<std::string> ReadNames(std::string_view bytes, std::size_t count) {
  if (bytes.size() % 2 != 0) throw Damaged{};
  std::vector<std::string> names;
  while (names.size() < count) {
    std::size_t end = 0;
    while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
    if (end + 1 >= bytes.size()) throw Damaged{};
    names.push_back(Utf8FromUtf16(bytes.substr(0, end)));
    bytes.remove_prefix(end + 2);
  }
  if (!bytes.empty()) throw Damaged{};
  return names;
}

// The properties of the files, as the emulator's reader takes them: the bit vectors and the
// attributes and times are read for the count of files whatever size their property gives.
struct FileProperties {
  std::vector<bool> emptyStream;
  std::vector<bool> emptyFile;
  std::vector<std::string> names;
  bool named = false;
};

void SkipValues(Cursor& in, std::size_t count, std::size_t each) {
  const std::vector<bool> defined = in.Defined(count);
  if (in.Byte() != 0) throw Damaged{};  // values kept in other streams are not in use
  const auto n = static_cast<std::size_t>(std::count(defined.begin(), defined.end(), true));
  if (n > in.Left() / each) throw Damaged{};
  in.Take(n * each);
}

FileProperties ReadFileProperties(Cursor& in, std::size_t count) {
  FileProperties files;
  files.emptyStream.assign(count, false);
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    const std::uint64_t size = in.Number();
    if (size > in.Left()) throw Damaged{};
    if (id == kName) {
      if (in.Byte() != 0 || size == 0) throw Damaged{};
      files.names = ReadNames(in.Take(size - 1), count);
      files.named = true;
    } else if (id == kEmptyStream) {
      files.emptyStream = in.Bits(count);
      files.emptyFile.clear();
    } else if (id == kEmptyFile) {
      files.emptyFile = in.Bits(static_cast<std::size_t>(
          std::count(files.emptyStream.begin(), files.emptyStream.end(), true)));
    } else if (id == kWinAttributes) {
      SkipValues(in, count, 4);
    } else if (id == kMTime || id == kCTime) {
      SkipValues(in, count, 8);
    } else {
      in.Take(size);
    }
  }
  return files;
}

void ReadFilesInfo(Cursor& in, const StreamsInfo& streams, TextArena& names,
                   std::vector<ArchiveEntry>& entries) {
  const std::uint32_t count = in.Number32();
  if (count > kMaxFiles) throw Damaged{};
  in.Spend(count);
  FileProperties files = ReadFileProperties(in, count);
  const auto empties = static_cast<std::size_t>(
      std::count(files.emptyStream.begin(), files.emptyStream.end(), true));
  if (!files.named || count - empties != streams.sizes.size()) throw Damaged{};
  std::size_t stream = 0;
  std::size_t empty = 0;
  for (std::size_t f = 0; f < count; ++f) {
    const std::string& name = files.names[f];
    if (files.emptyStream[f]) {
      // An empty stream is a folder unless it is marked as an empty file.
      const bool file = empty < files.emptyFile.size() && files.emptyFile[empty];
      ++empty;
      if (file && !name.empty() && name.back() != '/')
        entries.push_back({names.Store(name), 0, 0, true});
      continue;
    }
    const std::optional<std::uint32_t> crc = streams.crcs[stream];
    const std::uint64_t size = streams.sizes[stream++];
    // A stream under a folder's name, or under none, is no file a ROM could be.
    if (name.empty() || name.back() == '/') continue;
    entries.push_back({names.Store(name), size, crc.value_or(0), crc.has_value()});
  }
}

// The header after its property id, and nothing after it.
void ReadHeader(Cursor& in, TextArena& names, std::vector<ArchiveEntry>& entries) {
  std::uint64_t id = in.Number();
  if (id == kArchiveProperties) {
    while (in.Number() != kEnd) in.SkipData();
    id = in.Number();
  }
  // Streams of the header's own (for properties kept apart) are not in use.
  if (id == kAdditionalStreamsInfo) throw Damaged{};
  StreamsInfo streams;
  if (id == kMainStreamsInfo) {
    streams = ReadStreamsInfo(in, 1u << 30);
    id = in.Number();
  }
  if (id == kFilesInfo) {
    ReadFilesInfo(in, streams, names, entries);
    while (in.Number() != kEnd) in.SkipData();
  } else if (id != kEnd) {
    throw Damaged{};
  }
  if (in.Left() != 0) throw Damaged{};
}

// The filter a branch or delta coder stands for, as the emulator's reader takes them: branch
// coders without properties, the delta coder with its one byte.
bool FilterOf(const Coder& coder, lzma_filter& filter, lzma_options_delta& delta) {
  filter.options = nullptr;
  switch (coder.method) {
    case 0x03030103:
      filter.id = LZMA_FILTER_X86;
      break;
    case 0x03030205:
      filter.id = LZMA_FILTER_POWERPC;
      break;
    case 0x03030401:
      filter.id = LZMA_FILTER_IA64;
      break;
    case 0x03030501:
      filter.id = LZMA_FILTER_ARM;
      break;
    case 0x03030701:
      filter.id = LZMA_FILTER_ARMTHUMB;
      break;
    case 0x03030805:
      filter.id = LZMA_FILTER_SPARC;
      break;
    case kDelta:
      if (coder.properties.size() != 1) return false;
      delta = lzma_options_delta{};
      delta.type = LZMA_DELTA_TYPE_BYTE;
      delta.dist = static_cast<unsigned char>(coder.properties[0]) + 1u;
      filter.id = LZMA_FILTER_DELTA;
      filter.options = &delta;
      return true;
    default:
      return false;
  }
  return coder.properties.empty();
}

// Unpacks one stream of LZMA or LZMA2 data of a known size, through a filter after it when
// there is one.
bool UnpackLzma(const Coder& coder, const Coder* filter, std::string_view packed,
                std::uint64_t size, std::string& out) {
  lzma_filter filters[3] = {
      {LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_options_delta delta{};
  lzma_filter& lzma = filters[filter ? 1 : 0];
  if (filter && !FilterOf(*filter, filters[0], delta)) return false;
  lzma.id = coder.method == kLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
  if (lzma_properties_decode(&lzma, nullptr,
                             reinterpret_cast<const std::uint8_t*>(coder.properties.data()),
                             coder.properties.size()) != LZMA_OK) {
    return false;
  }
  // No dictionary need be larger than what it unpacks to: a hostile one costs no memory.
  auto* options = static_cast<lzma_options_lzma*>(lzma.options);
  options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(size, options->dict_size)));
  lzma_stream stream = LZMA_STREAM_INIT;
  const bool started = lzma_raw_decoder(&stream, filters) == LZMA_OK;
  std::free(lzma.options);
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

// The filter coder of a folder of two in the one layout the emulator's reader decodes: the
// packed stream into the first coder, whose output feeds the second. Null for a folder of one;
// false when the folder is laid out otherwise.
bool FilterCoder(const Folder& folder, const Coder*& filter) {
  filter = nullptr;
  if (folder.coders.front().inStreams != 1 || folder.packedStreams != 1 ||
      folder.packedInStream != 0) {
    return false;
  }
  if (folder.coders.size() == 1) return true;
  if (folder.coders.size() != 2 || folder.coders[1].inStreams != 1 ||
      folder.bonds != std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}} ||
      folder.unpackSizes[0] != folder.unpackSizes[1]) {
    return false;
  }
  filter = &folder.coders[1];
  return true;
}

// The header packed in the one folder the packed header describes, decoded as the emulator
// decodes it: stored, or packed by LZMA or LZMA2 with or without a branch or delta filter after
// it. Any other folder (another chain, an unknown or encrypting method) is an archive not opened.
bool UnpackHeader(ByteSource& source, const StreamsInfo& info, std::string& header) {
  if (info.folders.size() != 1) return false;
  const Folder& folder = info.folders.front();
  const Coder* filter = nullptr;
  if (!FilterCoder(folder, filter)) return false;
  const Coder& coder = folder.coders.front();
  const std::uint64_t size = folder.UnpackSize();
  const std::uint64_t packedSize = info.packSizes[folder.firstPackedStream];
  // Headers pack to a tenth of their size at best; one that unpacks to far more than that is
  // hostile, and is refused before it costs time and memory out of all proportion to the
  // archive.
  if (size > kMaxArchiveDirectory ||
      (size > kFreeHeaderSize && (size - kFreeHeaderSize) / kMaxHeaderRatio > packedSize)) {
    return false;
  }
  std::uint64_t at = kSevenZipStartSize + info.packPosition;
  for (std::size_t p = 0; p < folder.firstPackedStream && at >= kSevenZipStartSize; ++p)
    at += info.packSizes[p];
  std::string packed;
  if (at < kSevenZipStartSize || !ReadBlock(source, at, packedSize, packed)) return false;
  bool unpacked = false;
  if (coder.method == kCopy && !filter) {
    unpacked = packed.size() == size;
    header = std::move(packed);
  } else if (coder.method == kLzma || coder.method == kLzma2) {
    unpacked = UnpackLzma(coder, filter, packed, size, header);
  }
  // The unpacked header must have the CRC its folder gives, as the emulator checks.
  return unpacked && (!folder.crc || Crc32(header) == *folder.crc);
}

}  // namespace

DirectoryRead ReadSevenZipDirectory(ByteSource& source, TextArena& names,
                                    std::vector<ArchiveEntry>& entries) {
  entries.clear();
  unsigned char start[kSevenZipStartSize];
  if (!source.ReadAt(0, reinterpret_cast<char*>(start), sizeof start) ||
      std::memcmp(start, kSevenZipSignature, sizeof kSevenZipSignature) != 0 || start[6] != 0) {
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
    Cursor packed(header);
    std::uint64_t id = packed.Number();
    if (id == kEncodedHeader) {
      // One level of packing: what it unpacks to must be the header itself.
      std::string unpacked;
      if (!UnpackHeader(source, ReadStreamsInfo(packed, 1), unpacked))
        return DirectoryRead::kUnreadable;
      header = std::move(unpacked);
      Cursor in(header);
      if (in.Number() != kHeader) return DirectoryRead::kUnreadable;
      ReadHeader(in, names, entries);
      return DirectoryRead::kRead;
    }
    if (id != kHeader) return DirectoryRead::kUnreadable;
    ReadHeader(packed, names, entries);
    return DirectoryRead::kRead;
  } catch (const Damaged&) {
    entries.clear();
    return DirectoryRead::kUnreadable;
  }
}

}  // namespace fp
