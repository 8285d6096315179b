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
  return UnpackLzma(coder, packed, size, header) ? checked() : DirectoryRead::kUnreadable;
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
