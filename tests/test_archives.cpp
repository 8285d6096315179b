// Archive directories built by hand to show what the emulator's readers open and what they do
// not: 7z headers packed in every way, parts repeated or out of order, zip64 end records and
// Unicode Path fields; each verdict checked against the emulator's own where it is installed.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/archive_directory.h"
#include "emulator/chd_header.h"
#include "emulator/rom_collection.h"
#include "test_support.h"

namespace fp {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// --- 7z archives by hand ------------------------------------------------------------------------

// A number as 7z headers write them.
std::string Num(std::uint64_t value) {
  int n = 0;
  while (n < 8 && value >= (std::uint64_t{1} << (7 * (n + 1)))) ++n;
  if (n == 0) return std::string(1, static_cast<char>(value));
  if (n == 8) return "\xFF" + Le(value, 8);
  const auto first = static_cast<unsigned char>((0xFF << (8 - n)) & 0xFF);
  return std::string(1, static_cast<char>(first | (value >> (8 * n)))) +
         Le(value & ((std::uint64_t{1} << (8 * n)) - 1), n);
}

// A name in UTF-16 with its closing zero, from UTF-8 in which a surrogate may stand alone
// (encoded as any other code point below U+10000), so that names no encoder writes can be made.
std::string Utf16(const std::string& utf8) {
  std::string out;
  auto unit = [&](std::uint32_t u) { out += Le(u, 2); };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += length;
    if (code < 0x10000) {
      unit(code);
    } else {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out + std::string(2, '\0');
}

struct SevenZipFile {
  std::string name;
  std::string bytes;
};

// The parts of a plain header for files stored one after another in one folder.
struct HeaderParts {
  std::string packInfo, unpackInfo, subStreams, filesInfo;
};

HeaderParts Parts(const std::vector<SevenZipFile>& files) {
  std::uint64_t total = 0;
  std::string sizes, crcs, names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    total += files[i].bytes.size();
    if (i + 1 < files.size()) sizes += Num(files[i].bytes.size());
    crcs += Le(Crc32(files[i].bytes), 4);
    names += Utf16(files[i].name);
  }
  HeaderParts parts;
  parts.packInfo = "\x06" + Num(0) + Num(1) + "\x09" + Num(total) + std::string(1, '\0');
  parts.unpackInfo = std::string("\x07\x0B\x01\x00\x01\x00\x0C", 7) + Num(total) + '\0';
  parts.subStreams = "\x08\x0D" + Num(files.size()) + "\x09" + sizes + "\x0A\x01" + crcs + '\0';
  parts.filesInfo =
      "\x05" + Num(files.size()) + "\x11" + Num(names.size() + 1) + '\0' + names + '\0';
  return parts;
}

std::string Header(const HeaderParts& p) {
  return "\x01\x04" + p.packInfo + p.unpackInfo + p.subStreams + '\0' + p.filesInfo + '\0';
}

std::string Data(const std::vector<SevenZipFile>& files) {
  std::string data;
  for (const SevenZipFile& file : files) data += file.bytes;
  return data;
}

std::string Coder(std::uint64_t method, const std::string& properties = "") {
  std::string id;
  for (std::uint64_t m = method; m != 0; m >>= 8) id.insert(id.begin(), static_cast<char>(m));
  if (id.empty()) id = std::string(1, '\0');
  const auto flags = static_cast<char>(id.size() | (properties.empty() ? 0 : 0x20));
  return flags + id + (properties.empty() ? "" : Num(properties.size()) + properties);
}

std::string Raw(const std::string& bytes, std::vector<lzma_vli> chain) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = 1 << 16;
  std::vector<lzma_filter> filters;
  for (const lzma_vli id : chain) filters.push_back({id, nullptr});
  filters.push_back({LZMA_FILTER_LZMA1, &options});
  filters.push_back({LZMA_VLI_UNKNOWN, nullptr});
  std::string out(bytes.size() * 2 + 256, '\0');
  std::size_t size = 0;
  lzma_raw_buffer_encode(filters.data(), nullptr,
                         reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                         reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

const std::string kLzmaProperties = "\x5D" + Le(1 << 16, 4);

// How a header is packed: the packed bytes and the folder that unpacks them.
struct Packing {
  std::string packed;
  std::string folder;  // coders, bonds and the unpack sizes after kCodersUnpackSize
};

Packing Pack(const std::string& header, const std::string& how) {
  const std::string n = Num(header.size());
  if (how == "copy") return {header, "\x01" + Coder(0) + "\x0C" + n};
  if (how == "lzma")
    return {Raw(header, {}), "\x01" + Coder(0x030101, kLzmaProperties) + "\x0C" + n};
  const std::string bcj = Raw(header, {LZMA_FILTER_X86});
  // The layout the emulator's reader decodes: LZMA first, its output bound to the filter.
  if (how == "lzma+bcj")
    return {bcj, "\x02" + Coder(0x030101, kLzmaProperties) + Coder(0x03030103) + "\x01" +
                     std::string(1, '\0') + "\x0C" + n + n};
  if (how == "bcj+lzma")
    return {bcj, "\x02" + Coder(0x03030103) + Coder(0x030101, kLzmaProperties) +
                     std::string(1, '\0') + "\x01\x0C" + n + n};
  if (how == "copy+bcj")
    return {header,
            "\x02" + Coder(0) + Coder(0x03030103) + "\x01" + std::string(1, '\0') + "\x0C" + n + n};
  if (how == "ppmd")
    return {header, "\x01" + Coder(0x030401, "\x06\x00\x00\x10\x00"s) + "\x0C" + n};
  if (how == "aes") return {header, "\x01" + Coder(0x06F10701, "\x01\x02"s) + "\x0C" + n};
  return {header, "\x01" + Coder(0x7F7F7F) + "\x0C" + n};  // a method no reader knows
}

// A 7z archive of `files`, its header packed once for each of `packings` in turn.
std::string SevenZip(const std::vector<SevenZipFile>& files,
                     const std::vector<std::string>& packings, std::string header = "") {
  if (header.empty()) header = Header(Parts(files));
  std::string body = Data(files);
  for (const std::string& how : packings) {
    const Packing p = Pack(header, how);
    const std::uint64_t at = body.size();
    body += p.packed;
    header = "\x17\x06" + Num(at) + "\x01\x09" + Num(p.packed.size()) + '\0' +
             std::string("\x07\x0B\x01\x00", 4) + p.folder + "\x0A\x01" + Le(Crc32(header), 4) +
             '\0' + '\0';
  }
  const std::string start = Le(body.size(), 8) + Le(header.size(), 8) + Le(Crc32(header), 4);
  return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + Le(Crc32(start), 4) + start + body + header;
}

// --- zip archives by hand -----------------------------------------------------------------------

struct ZipFile {
  std::string name;
  std::string bytes;
  std::string extra;
  std::uint16_t flags = 0;
};

// A stored zip; with `zip64`, a zip64 end record and its locator before the end record, which
// `patch` may change (offsets from the record's start, the locator's 56 bytes further).
std::string Zip(const std::vector<ZipFile>& files, bool zip64 = false,
                const std::vector<std::pair<std::size_t, std::string>>& patch = {}) {
  std::string local, central;
  for (const ZipFile& f : files) {
    const std::string common = Le(f.flags, 2) + Le(0, 2) + Le(0, 4) + Le(Crc32(f.bytes), 4) +
                               Le(f.bytes.size(), 4) + Le(f.bytes.size(), 4) +
                               Le(f.name.size(), 2) + Le(f.extra.size(), 2);
    central += Le(0x02014b50, 4) + Le(20, 2) + Le(20, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) +
               Le(0, 4) + Le(local.size(), 4) + f.name + f.extra;
    local += Le(0x04034b50, 4) + Le(20, 2) + common + f.name + f.extra + f.bytes;
  }
  std::string tail;
  const std::uint64_t at = local.size() + central.size();
  if (zip64) {
    std::string record = Le(0x06064b50, 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) +
                         Le(0, 4) + Le(files.size(), 8) + Le(files.size(), 8) +
                         Le(central.size(), 8) + Le(local.size(), 8);
    record += Le(0x07064b50, 4) + Le(0, 4) + Le(at, 8) + Le(1, 4);
    for (const auto& [offset, bytes] : patch) record.replace(offset, bytes.size(), bytes);
    tail = record + Le(0x06054b50, 4) + Le(0, 4) + Le(0xFFFF, 2) + Le(0xFFFF, 2) +
           Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(0, 2);
  } else {
    tail = Le(0x06054b50, 4) + Le(0, 4) + Le(files.size(), 2) + Le(files.size(), 2) +
           Le(central.size(), 4) + Le(local.size(), 4) + Le(0, 2);
  }
  return local + central + tail;
}

// An Info-ZIP Unicode Path field naming `name`, for an entry whose own name has CRC `crc`.
std::string UnicodePath(const std::string& name, std::uint32_t crc, int version = 1) {
  return Le(0x7075, 2) + Le(5 + name.size(), 2) + static_cast<char>(version) + Le(crc, 4) + name;
}

// --- The cases ----------------------------------------------------------------------------------

struct Case {
  const char* what;
  std::string bytes;
  bool sevenZip;
  bool opened;  // as the emulator opens it
  std::vector<std::string> names;
};

std::vector<std::string> Names(const std::string& bytes, bool sevenZip, DirectoryRead& read) {
  MemorySource source(bytes);
  TextArena arena;
  std::vector<ArchiveEntry> entries;
  read = sevenZip ? ReadSevenZipDirectory(source, arena, entries)
                  : ReadZipDirectory(source, arena, entries);
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : entries) names.emplace_back(entry.name);
  return names;
}

const std::string kRom(2048, 'Z');
const std::vector<SevenZipFile> kSevenZipFiles = {{"pm1_prg1.6e", kRom}, {"pm1_prg2.6k", kRom}};
const std::vector<std::string> kBoth = {"pm1_prg1.6e", "pm1_prg2.6k"};

std::vector<Case> SevenZipCases() {
  return {
      {"plain header", SevenZip(kSevenZipFiles, {}), true, true, kBoth},
      {"stored header", SevenZip(kSevenZipFiles, {"copy"}), true, true, kBoth},
      {"LZMA header", SevenZip(kSevenZipFiles, {"lzma"}), true, true, kBoth},
      {"LZMA then BCJ", SevenZip(kSevenZipFiles, {"lzma+bcj"}), true, true, kBoth},
      {"BCJ then LZMA", SevenZip(kSevenZipFiles, {"bcj+lzma"}), true, false, {}},
      {"packed twice", SevenZip(kSevenZipFiles, {"copy", "lzma"}), true, false, {}},
      {"an unknown method", SevenZip(kSevenZipFiles, {"unknown"}), true, false, {}},
      {"encrypted", SevenZip(kSevenZipFiles, {"aes"}), true, false, {}},
      {"a name with a backslash",
       SevenZip({{"sub\\pm1_prg1.6e", kRom}, {"pm1_prg2.6k", kRom}}, {}),
       true,
       true,
       {"sub\\pm1_prg1.6e", "pm1_prg2.6k"}},
      // A surrogate that is not half of a pair is the replacement character, as for the emulator.
      {"a lone high surrogate in a folder's name",
       SevenZip({{"\xED\xA0\x80/pm1_prg1.6e", kRom}, {"pm1_prg2.6k", kRom}}, {}),
       true,
       true,
       {"\xEF\xBF\xBD/pm1_prg1.6e", "pm1_prg2.6k"}},
      {"a lone high surrogate before a pair",
       SevenZip({{"\xED\xA0\x80\xF0\x9F\x98\x80/pm1_prg1.6e", kRom}, {"pm1_prg2.6k", kRom}}, {}),
       true,
       true,
       {"\xEF\xBF\xBD\xF0\x9F\x98\x80/pm1_prg1.6e", "pm1_prg2.6k"}},
      {"a lone low surrogate ending a name",
       SevenZip({{"pm1_prg1.6e\xED\xB0\x80", kRom}, {"pm1_prg2.6k", kRom}}, {}),
       true,
       true,
       {"pm1_prg1.6e\xEF\xBF\xBD", "pm1_prg2.6k"}},
  };
}

std::vector<Case> ZipCases() {
  const std::vector<ZipFile> files = {{"pm1_prg1.6e", kRom, ""}, {"pm1_prg2.6k", kRom, ""}};
  auto zip64 = [&](std::vector<std::pair<std::size_t, std::string>> patch) {
    return Zip(files, true, patch);
  };
  const std::uint32_t otherCrc = Crc32("other.bin");
  return {
      {"zip64", zip64({}), false, true, kBoth},
      {"zip64 locator naming disk 3 of 4", zip64({{60, Le(3, 4)}, {72, Le(4, 4)}}), false, true,
       kBoth},
      {"zip64 locator naming disk 3 of 1", zip64({{60, Le(3, 4)}}), false, false, {}},
      {"zip64 locator of 0 disks", zip64({{72, Le(0, 4)}}), false, false, {}},
      {"zip64 locator of 5 disks", zip64({{72, Le(5, 4)}}), false, false, {}},
      {"zip64 record of size 10", zip64({{4, Le(10, 8)}}), false, false, {}},
      {"zip64 record needing version 0xFFFF", zip64({{14, Le(0xFFFF, 2)}}), false, false, {}},
      {"zip64 record needing version 6.3", zip64({{14, Le(63, 2)}}), false, true, kBoth},
      {"Unicode Path",
       Zip({{"other.bin", kRom, UnicodePath("pm1_prg1.6e", otherCrc)}}),
       false,
       true,
       {"pm1_prg1.6e"}},
      {"Unicode Path of another name",
       Zip({{"other.bin", kRom, UnicodePath("pm1_prg1.6e", 1)}}),
       false,
       true,
       {"other.bin"}},
      {"Unicode Path of version 2",
       Zip({{"other.bin", kRom, UnicodePath("pm1_prg1.6e", otherCrc, 2)}}),
       false,
       true,
       {"other.bin"}},
      {"Unicode Path of a UTF-8 name",
       Zip({{"other.bin", kRom, UnicodePath("pm1_prg1.6e", otherCrc), 0x0800}}),
       false,
       true,
       {"other.bin"}},
  };
}

TEST(HandMadeArchives, DirectoriesAreOpenedAsTheEmulatorOpensThem) {
  std::vector<Case> cases = SevenZipCases();
  for (Case& c : ZipCases()) cases.push_back(std::move(c));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectoryRead read{};
    const std::vector<std::string> names = Names(c.bytes, c.sevenZip, read);
    EXPECT_EQ(read, c.opened ? DirectoryRead::kRead : DirectoryRead::kUnreadable);
    EXPECT_EQ(names, c.names);
  }
}

TEST(HandMadeArchives, SevenZipHeaderPartsComeOnceInTheirOrder) {
  // The emulator's reader takes each part once, in one order, and nothing after the header; a
  // part given again (which once let a 1.2 KB archive take gigabytes), or out of its place, is
  // damage.
  const HeaderParts p = Parts(kSevenZipFiles);
  const std::string streams = p.packInfo + p.unpackInfo + p.subStreams;
  std::string repeated = p.packInfo + p.unpackInfo;
  for (int i = 0; i < 50; ++i) repeated += p.subStreams;
  const struct {
    const char* what;
    std::string header;
    bool opened;
  } cases[] = {
      {"in order", "\x01\x04" + streams + '\0' + p.filesInfo + '\0', true},
      {"substreams twice", "\x01\x04" + streams + p.subStreams + '\0' + p.filesInfo + '\0', false},
      {"substreams fifty times", "\x01\x04" + repeated + '\0' + p.filesInfo + '\0', false},
      {"unpack info twice",
       "\x01\x04" + p.packInfo + p.unpackInfo + p.unpackInfo + p.subStreams + '\0' + p.filesInfo +
           '\0',
       false},
      {"pack info after unpack info",
       "\x01\x04" + p.unpackInfo + p.packInfo + p.subStreams + '\0' + p.filesInfo + '\0', false},
      {"main streams twice",
       "\x01\x04" + streams + '\0' + "\x04" + streams + '\0' + p.filesInfo + '\0', false},
      {"files twice", "\x01\x04" + streams + '\0' + p.filesInfo + p.filesInfo + '\0', false},
      {"a byte after the header", "\x01\x04" + streams + '\0' + p.filesInfo + '\0' + '\0', false},
      {"more files than streams",
       "\x01\x04" + streams + '\0' + "\x05\x03\x11" + Num(3 * 24 + 1) + '\0' +
           Utf16("pm1_prg1.6e") + Utf16("pm1_prg2.6k") + Utf16("pm1_prg3.6k") + '\0' + '\0',
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::vector<std::string>& packing : {std::vector<std::string>{}, {"copy"}}) {
      DirectoryRead read{};
      Names(SevenZip(kSevenZipFiles, packing, c.header), true, read);
      EXPECT_EQ(read, c.opened ? DirectoryRead::kRead : DirectoryRead::kUnreadable);
    }
  }
}

TEST(HandMadeArchives, SevenZipHeadersUnpackInProportionToTheirArchive) {
  // A header is unpacked once: one packed again is refused before it is unpacked a second
  // time, and one that unpacks to hundreds of times its packed size (an archive property of
  // zeros here) is refused before it is unpacked at all.
  const HeaderParts p = Parts(kSevenZipFiles);
  auto padded = [&](std::size_t zeros) {
    return "\x01\x02\x20" + Num(zeros) + std::string(zeros, '\0') + '\0' + "\x04" + p.packInfo +
           p.unpackInfo + p.subStreams + '\0' + p.filesInfo + '\0';
  };
  const struct {
    const char* what;
    std::string archive;
    bool opened;
  } cases[] = {
      {"256 KiB", SevenZip(kSevenZipFiles, {"lzma"}, padded(256 << 10)), true},
      {"16 MiB", SevenZip(kSevenZipFiles, {"lzma"}, padded(16 << 20)), false},
      {"16 MiB stored", SevenZip(kSevenZipFiles, {"copy"}, padded(16 << 20)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DirectoryRead read{};
    Names(c.archive, true, read);
    EXPECT_EQ(read, c.opened ? DirectoryRead::kRead : DirectoryRead::kUnreadable);
  }
}

TEST(HandMadeArchives, SevenZipCountsAreBoundedForTheWholeHeader) {
  // A count that the bytes left cannot hold, or more files than any set, is damage before any
  // memory is taken for it.
  const HeaderParts p = Parts(kSevenZipFiles);
  const std::string streams = p.packInfo + p.unpackInfo + p.subStreams;
  const struct {
    const char* what;
    std::string header;
  } cases[] = {
      {"2^31 pack streams", "\x01\x04\x06" + Num(0) + Num(0x7FFFFFFE) + "\x09\x01\x00" + '\0'},
      {"2^21 files", "\x01\x04" + streams + '\0' + "\x05" + Num(1 << 21) + '\0' + '\0'},
      {"2^20 substreams of one folder without their sizes",
       "\x01\x04" + p.packInfo + p.unpackInfo + "\x08\x0D" + Num((1 << 20) - 1) + '\0' + '\0' +
           "\x05" + Num((1 << 20) - 1) + '\0' + '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DirectoryRead read{};
    Names(SevenZip(kSevenZipFiles, {}, c.header), true, read);
    EXPECT_EQ(read, DirectoryRead::kUnreadable);
  }
}

// --- CHDs by hand -------------------------------------------------------------------------------

std::string Be(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i)
    out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
  return out;
}

std::uint16_t Crc16(const std::string& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const char byte : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned char>(byte) << 8));
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

class BitWriter {
 public:
  void Write(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
  }
  std::string Bytes() const {
    std::string out((bits_.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
  }

 private:
  std::vector<bool> bits_;
};

constexpr std::uint32_t kHunks = 4;
constexpr std::uint32_t kHunkBytes = 4096;

// A version 5 CHD of four uncompressed blocks, its map compressed as the emulator's writer does:
// a code of sixteen 4-bit values, the blocks' kinds, then each block's CRC. `crcFlip` breaks the
// map's CRC; `compressor` names the first compressor.
std::string ChdV5(const std::string& compressor = "zlib", std::uint16_t crcFlip = 0,
                  std::uint32_t hunkBytes = kHunkBytes, bool run = false) {
  const std::string data(kHunks * hunkBytes, '\0');
  BitWriter bits;
  for (int i = 0; i < 16; ++i) bits.Write(4, 4);
  if (run) {
    // One block stored as it is, and a short run of that kind for this block and two more.
    for (const std::uint32_t kind : {4, 7, 0}) bits.Write(kind, 4);
  } else {
    for (std::uint32_t h = 0; h < kHunks; ++h) bits.Write(4, 4);  // stored as it is
  }
  std::string entries;
  for (std::uint32_t h = 0; h < kHunks; ++h) {
    bits.Write(0x1234 + h, 16);
    entries += '\x04' + Be(hunkBytes, 3) + Be(124 + h * hunkBytes, 6) + Be(0x1234 + h, 2);
  }
  const std::string map = bits.Bytes();
  const std::string mapHeader = Be(map.size(), 4) + Be(124, 6) + Be(Crc16(entries) ^ crcFlip, 2) +
                                std::string("\x10\x00\x00\x00", 4);
  const std::string header = "MComprHD" + Be(124, 4) + Be(5, 4) + compressor + Be(0, 12) +
                             Be(kHunks * hunkBytes, 8) + Be(124 + data.size(), 8) + Be(0, 8) +
                             Be(hunkBytes, 4) + Be(512, 4) + std::string(60, '\0');
  return header + data + mapHeader + map;
}

// A version 3 or 4 CHD of four blocks, with its map of 16 bytes a block after the header or not.
std::string ChdV3V4(int version, bool withMap, std::uint32_t compression = 1) {
  const std::size_t length = version == 3 ? 120 : 108;
  std::string header = "MComprHD" + Be(length, 4) + Be(version, 4) + Be(0, 4) + Be(compression, 4) +
                       Be(kHunks, 4) + Be(kHunks * kHunkBytes, 8);
  header.resize(length, '\0');
  header.replace(version == 3 ? 76 : 44, 4, Be(kHunkBytes, 4));
  return header + (withMap ? std::string(kHunks * 16, '\0') : std::string(16, '\0'));
}

struct ChdCase {
  const char* what;
  std::string bytes;
  bool disk;  // as the emulator opens it
};

std::vector<ChdCase> ChdCases() {
  const std::string good = ChdV5();
  std::string uncompressed = ChdV5("\0\0\0\0"s);
  uncompressed.replace(40, 8, Be(124 + kHunks * kHunkBytes, 8));
  return {
      {"version 5 with a compressed map", good, true},
      {"version 5 with a compressed map of runs", ChdV5("zlib", 0, kHunkBytes, true), true},
      {"version 5 with a compressed map of runs, its CRC broken",
       ChdV5("zlib", 2, kHunkBytes, true), false},
      {"version 5 cut short inside its map", good.substr(0, good.size() - 3), false},
      {"version 5 cut short inside its map's header", good.substr(0, 124 + kHunks * kHunkBytes + 8),
       false},
      {"version 5 with a broken map CRC", ChdV5("zlib", 1), false},
      {"version 5 naming an unknown compressor", ChdV5("zstd"), false},
      {"version 5 naming a CD compressor, hunks of CD frames", ChdV5("cdlz", 0, 2448 * 8), true},
      {"version 5 naming a CD compressor, hunks of 4 KiB", ChdV5("cdlz"), false},
      {"version 5 with an uncompressed map", uncompressed, true},
      {"version 5 with an uncompressed map cut short", uncompressed.substr(0, 124 + 12), false},
      {"version 4 with its map", ChdV3V4(4, true), true},
      {"version 4 with no map after it", ChdV3V4(4, false), false},
      {"version 3 with its map", ChdV3V4(3, true), true},
      {"version 3 with no map after it", ChdV3V4(3, false), false},
      {"version 4 of an unknown compression", ChdV3V4(4, true, 4), false},
  };
}

TEST(HandMadeChds, OnlyDisksTheEmulatorOpensAreDisks) {
  for (const ChdCase& c : ChdCases()) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.bytes);
    EXPECT_EQ(IsChdImage(source), c.disk);
  }
}

// --- Against the emulator ------------------------------------------------------------------------

TEST(HandMadeArchives, TheEmulatorFindsTheRomWhereTheAuditDoes) {
  // Each archive as the puckman set: the emulator's -verifyroms finds its first ROM (good or
  // with a wrong CRC) exactly when the collection does.
  FP_SKIP_WITHOUT_REAL_EMULATOR();
  const std::string mame = test::RealEmulator();
  test::TempFolder root;
  std::vector<Case> cases = SevenZipCases();
  for (Case& c : ZipCases()) cases.push_back(std::move(c));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string folder = root / std::to_string(i);
    fs::create_directories(folder);
    std::ofstream(folder + (c.sevenZip ? "/puckman.7z" : "/puckman.zip"), std::ios::binary)
        << c.bytes;
    const std::string verdict =
        test::RunCommand(mame + " -verifyroms puckman -rompath " + folder + " 2>&1");
    const bool mameFinds =
        verdict.find("pm1_prg1.6e") != std::string::npos &&
        verdict.find("pm1_prg1.6e (2048 bytes) - NOT FOUND") == std::string::npos;
    RomCollection collection({folder + "/"});
    EXPECT_EQ(collection.FindRom("puckman", "pm1_prg1.6e", 0xf36e88ab).found, mameFinds) << verdict;
  }
}

TEST(HandMadeChds, TheEmulatorFindsTheDiskWhereTheAuditDoes) {
  FP_SKIP_WITHOUT_REAL_EMULATOR();
  const std::string mame = test::RealEmulator();
  test::TempFolder root;
  const std::vector<ChdCase> cases = ChdCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ChdCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string folder = root / std::to_string(i);
    fs::create_directories(folder + "/kov3hd");
    std::ofstream(folder + "/kov3hd/kov3hd_m105.chd", std::ios::binary) << c.bytes;
    const std::string verdict =
        test::RunCommand(mame + " -verifyroms kov3hd -rompath " + folder + " 2>&1");
    const bool mameFinds = verdict.find("kov3hd_m105 - NOT FOUND") == std::string::npos &&
                           verdict.find("not found!") == std::string::npos;
    RomCollection collection({folder + "/"});
    EXPECT_EQ(collection.HasDisk("kov3hd", "kov3hd_m105"), mameFinds) << verdict;
  }
}

}  // namespace
}  // namespace fp
