#include "emulator/chd_header.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "emulator/archive_bytes.h"

namespace fp {
namespace {

constexpr std::size_t kHeaderSize = 124;  // the emulator reads this much whatever the version
// More blocks than any disk has; a header that says so is refused before its map is walked.
constexpr std::uint64_t kMaxHunks = std::uint64_t{1} << 28;
constexpr std::uint32_t kCdFrameSize = 2448;
constexpr std::uint64_t kMaxHunksPerMapByte = 1024;

std::uint64_t Big(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

constexpr std::uint32_t Tag(const char (&t)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(t[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(t[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(t[2])} << 8) | static_cast<unsigned char>(t[3]);
}

// Whether the emulator has the compressor for a disk of this hunk size.
bool KnownCompressor(std::uint32_t tag, std::uint64_t hunkBytes) {
  for (const std::uint32_t known :
       {Tag("zlib"), Tag("lzma"), Tag("huff"), Tag("flac"), Tag("avhu")})
    if (tag == known) return true;
  for (const std::uint32_t cd : {Tag("cdzl"), Tag("cdlz"), Tag("cdfl")})
    if (tag == cd) return hunkBytes % kCdFrameSize == 0;
  return false;
}

// Bits read from the most significant down, zeros past the end, as the emulator's reader does.
class Bits {
 public:
  explicit Bits(const std::string& bytes) : bytes_(bytes) {}
  std::uint32_t Peek(int count) {
    if (count == 0) return 0;
    while (held_ < count) {
      const std::uint64_t byte = at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : 0;
      buffer_ |= byte << (56 - held_);
      ++at_;
      held_ += 8;
    }
    return static_cast<std::uint32_t>(buffer_ >> (64 - count));
  }
  void Remove(int count) {
    buffer_ <<= count;
    held_ -= count;
  }
  std::uint32_t Read(int count) {
    const std::uint32_t value = Peek(count);
    Remove(count);
    return value;
  }
  bool Overflowed() const { return at_ - static_cast<std::size_t>(held_ / 8) > bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
  std::uint64_t buffer_ = 0;
  int held_ = 0;
};

// The map's Huffman code of 16 values of at most 8 bits, read from its run-length form.
class MapCode {
 public:
  bool Import(Bits& bits) {
    std::array<int, 16> lengths{};
    for (std::size_t node = 0; node < lengths.size();) {
      int length = static_cast<int>(bits.Read(4));
      int repeat = 1;
      if (length == 1) {
        length = static_cast<int>(bits.Read(4));
        if (length != 1) repeat = static_cast<int>(bits.Read(4)) + 3;
      }
      if (static_cast<std::size_t>(repeat) > lengths.size() - node) return false;
      for (; repeat > 0; --repeat) lengths[node++] = length;
    }
    // Canonical codes: the longest first, each length starting where the longer ones end.
    std::array<std::uint32_t, 33> start{};
    for (const int length : lengths) {
      if (length > 8) return false;
      ++start[length];
    }
    std::uint32_t next = 0;
    for (int length = 32; length > 0; --length) {
      const std::uint32_t sum = next + start[length];
      if (length != 1 && (sum >> 1) * 2 != sum) return false;
      start[length] = next;
      next = sum >> 1;
    }
    lookup_.fill(0);
    for (std::size_t value = 0; value < lengths.size(); ++value) {
      const int length = lengths[value];
      if (length == 0) continue;
      const std::uint32_t code = start[length]++;
      const int shift = 8 - length;
      const auto entry = static_cast<std::uint16_t>((value << 5) | length);
      for (std::uint32_t i = code << shift; i < ((code + 1) << shift) && i < lookup_.size(); ++i)
        lookup_[i] = entry;
    }
    return !bits.Overflowed();
  }
  std::uint32_t Decode(Bits& bits) const {
    const std::uint16_t entry = lookup_[bits.Peek(8)];
    bits.Remove(entry & 0x1F);
    return entry >> 5;
  }

 private:
  std::array<std::uint16_t, 256> lookup_{};
};

// The CRC-16 (CCITT) the map's header gives for the decoded map.
std::uint16_t Crc16(std::uint16_t crc, const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

struct V5 {
  std::uint64_t hunks = 0;
  std::uint64_t hunkBytes = 0;
  std::uint64_t unitBytes = 0;
};

enum Kind : unsigned {
  kType3 = 3,
  kNone = 4,
  kSelf = 5,
  kParent = 6,
  kRleSmall = 7,
  kRleLarge = 8,
  kSelf0 = 9,
  kSelf1 = 10,
  kParentSelf = 11,
  kParent0 = 12,
  kParent1 = 13
};

// The kinds of the blocks, one after another: values of the map's code, runs of the last kind
// given by two run-length codes.
class Kinds {
 public:
  Kinds(const MapCode& code, Bits bits) : code_(code), bits_(bits) {}
  unsigned Next() {
    if (repeat_ > 0) {
      --repeat_;
      return last_;
    }
    const std::uint32_t value = code_.Decode(bits_);
    if (value == kRleSmall) {
      repeat_ = 2 + code_.Decode(bits_);
    } else if (value == kRleLarge) {
      repeat_ = 2 + 16 + (code_.Decode(bits_) << 4);
      repeat_ += code_.Decode(bits_);
    } else {
      last_ = value;
    }
    return last_;
  }
  const Bits& Position() const { return bits_; }

 private:
  const MapCode& code_;
  Bits bits_;
  unsigned last_ = 0;
  std::uint32_t repeat_ = 0;
};

// Rebuilds each map entry from its block's kind and fields, as the emulator does, and checks the
// CRC of the whole. The fields follow all the kinds, so the kinds are read twice.
bool MapCrcHolds(const V5& disk, const MapCode& code, const Bits& start,
                 const unsigned char* mapHeader) {
  const int lengthBits = mapHeader[12];
  const int selfBits = mapHeader[13];
  const int parentBits = mapHeader[14];
  if (lengthBits > 32 || selfBits > 32 || parentBits > 32) return false;
  Kinds skipped(code, start);
  for (std::uint64_t hunk = 0; hunk < disk.hunks; ++hunk) skipped.Next();
  Bits bits = skipped.Position();
  Kinds kinds(code, start);
  std::uint64_t offset = Big(mapHeader + 4, 6);
  std::uint32_t lastSelf = 0;
  std::uint64_t lastParent = 0;
  std::uint16_t crc = 0xFFFF;
  for (std::uint64_t hunk = 0; hunk < disk.hunks; ++hunk) {
    unsigned kind = kinds.Next();
    std::uint64_t at = offset;
    std::uint32_t length = 0;
    std::uint16_t blockCrc = 0;
    if (kind <= kType3) {
      offset += length = bits.Read(lengthBits);
      blockCrc = static_cast<std::uint16_t>(bits.Read(16));
    } else if (kind == kNone) {
      offset += length = static_cast<std::uint32_t>(disk.hunkBytes);
      blockCrc = static_cast<std::uint16_t>(bits.Read(16));
    } else if (kind == kSelf) {
      at = lastSelf = bits.Read(selfBits);
    } else if (kind == kParent) {
      at = lastParent = bits.Read(parentBits);
    } else if (kind == kSelf0 || kind == kSelf1) {
      if (kind == kSelf1) ++lastSelf;
      kind = kSelf;
      at = lastSelf;
    } else if (kind == kParentSelf) {
      kind = kParent;
      at = lastParent = hunk * disk.hunkBytes / disk.unitBytes;
    } else if (kind == kParent0 || kind == kParent1) {
      if (kind == kParent1) lastParent += disk.hunkBytes / disk.unitBytes;
      kind = kParent;
      at = lastParent;
    }
    unsigned char entry[12] = {static_cast<unsigned char>(kind)};
    for (int i = 0; i < 3; ++i) entry[1 + i] = static_cast<unsigned char>(length >> (8 * (2 - i)));
    for (int i = 0; i < 6; ++i) entry[4 + i] = static_cast<unsigned char>(at >> (8 * (5 - i)));
    entry[10] = static_cast<unsigned char>(blockCrc >> 8);
    entry[11] = static_cast<unsigned char>(blockCrc);
    crc = Crc16(crc, entry, sizeof entry);
  }
  return crc == Big(mapHeader + 10, 2);
}

// The compressed map of a version 5 disk: its header, its bytes, and the map they decode to.
bool CompressedMapHolds(ByteSource& source, const V5& disk, std::uint64_t mapOffset) {
  if (mapOffset == 0) return true;  // a map not yet written: every block unwritten
  std::string header;
  std::string map;
  if (!archive_bytes::ReadBlock(source, mapOffset, 16, header)) return false;
  const auto* mapHeader = reinterpret_cast<const unsigned char*>(header.data());
  if (mapOffset > UINT64_MAX - 16 ||
      !archive_bytes::ReadBlock(source, mapOffset + 16, Big(mapHeader, 4), map)) {
    return false;
  }
  // Runs of one kind take a few bits for hundreds of blocks; far more blocks than that for the
  // map's size is no disk's map, and would cost time out of proportion to the file.
  if (disk.hunks > kMaxHunksPerMapByte * (map.size() + 16)) return false;
  Bits bits(map);
  MapCode code;
  return code.Import(bits) && MapCrcHolds(disk, code, bits, mapHeader);
}

bool V5Holds(ByteSource& source, const unsigned char* header) {
  V5 disk;
  const std::uint64_t logical = Big(header + 32, 8);
  const std::uint64_t mapOffset = Big(header + 40, 8);
  disk.hunkBytes = Big(header + 56, 4);
  disk.unitBytes = Big(header + 60, 4);
  if (disk.hunkBytes == 0 || disk.unitBytes == 0) return false;
  // The emulator keeps the count of blocks in 32 bits.
  disk.hunks = ((logical + disk.hunkBytes - 1) / disk.hunkBytes) & 0xFFFFFFFF;
  for (int slot = 0; slot < 4; ++slot) {
    const auto tag = static_cast<std::uint32_t>(Big(header + 16 + 4 * slot, 4));
    if (tag != 0 && !KnownCompressor(tag, disk.hunkBytes)) return false;
  }
  if (Big(header + 16, 4) == 0) {
    // An uncompressed map: four bytes a block, where the header says.
    return mapOffset <= source.Size() && disk.hunks <= (source.Size() - mapOffset) / 4;
  }
  return disk.hunks <= kMaxHunks && CompressedMapHolds(source, disk, mapOffset);
}

// The SHA1 of the disk's data where its version keeps it; empty when it is all zeros.
std::string DataSha1(const unsigned char* header, std::uint64_t version) {
  const unsigned char* sha1 = header + (version == 5 ? 84 : version == 4 ? 48 : 80);
  std::string hex;
  bool any = false;
  for (int i = 0; i < 20; ++i) {
    any = any || sha1[i] != 0;
    hex += "0123456789abcdef"[sha1[i] >> 4];
    hex += "0123456789abcdef"[sha1[i] & 15];
  }
  return any ? hex : std::string();
}

}  // namespace

bool IsChdImage(ByteSource& source, std::string* sha1) {
  unsigned char header[kHeaderSize];
  if (!source.ReadAt(0, reinterpret_cast<char*>(header), sizeof header) ||
      std::memcmp(header, "MComprHD", 8) != 0) {
    return false;
  }
  const std::uint64_t length = Big(header + 8, 4);
  const std::uint64_t version = Big(header + 12, 4);
  if (sha1) *sha1 = DataSha1(header, version);
  if (version == 5) return length == kHeaderSize && V5Holds(source, header);
  if (version != 3 && version != 4) return false;
  const std::uint64_t headerLength = version == 3 ? 120 : 108;
  // Zlib (1 and 2), audio-video (3) or none; the map follows the header, 16 bytes a block.
  const std::uint64_t hunks = Big(header + 24, 4);
  return length == headerLength && Big(header + 20, 4) <= 3 &&
         hunks <= (source.Size() - headerLength) / 16;
}

}  // namespace fp
