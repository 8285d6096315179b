#pragma once

// The parts of a 7z header: its numbers and properties, read by a cursor, and the streams,
// folders and coders it describes. The parts are read in the one order the emulator's reader
// accepts, each at most once, and every count is held to what the bytes left can describe and
// to one bound for the whole header, so that no header costs more than its size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace fp::seven_zip {

inline constexpr unsigned char kSevenZipSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr std::size_t kSevenZipStartSize = 32;
// No set holds near this many files; an archive that says it does is damaged.
inline constexpr std::uint64_t kMaxFiles = 1 << 20;
// Streams, folders, coders and files of one header together.
inline constexpr std::uint64_t kMaxItems = 4 * kMaxFiles;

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
  kCTime = 0x12,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

// The coders' method ids.
inline constexpr std::uint64_t kCopy = 0x00;
inline constexpr std::uint64_t kLzma = 0x030101;
inline constexpr std::uint64_t kLzma2 = 0x21;
inline constexpr std::uint64_t kDelta = 0x03;

// A damaged header, or one the emulator's reader does not support, ends the read.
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
  // A number the emulator keeps in 32 bits; a larger one is not supported.
  std::uint32_t Number32() {
    const std::uint64_t value = Number();
    if (value >= 0x7FFFFFFF) throw Damaged{};
    return static_cast<std::uint32_t>(value);
  }
  // A count of things that each take at least `each` bytes of what is left, charged to the
  // header's bound.
  std::size_t Count(std::size_t each) {
    const std::uint32_t n = Number32();
    if (n > Left() / std::max<std::size_t>(each, 1)) throw Damaged{};
    Spend(n);
    return n;
  }
  void Spend(std::uint64_t items) {
    if (items > kMaxItems - spent_) throw Damaged{};
    spent_ += items;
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
  // A property's data, left unread.
  void SkipData() { Take(Number()); }
  // Skips other properties up to `id`; the end of the part before it is damage.
  void WaitFor(std::uint64_t id) {
    for (std::uint64_t next = Number(); next != id; next = Number()) {
      if (next == kEnd) throw Damaged{};
      SkipData();
    }
  }
  std::vector<bool> Bits(std::size_t count) {
    if ((count + 7) / 8 > Left()) throw Damaged{};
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
  std::uint64_t spent_ = 0;
};

struct Coder {
  std::uint64_t method = 0;
  std::string_view properties;
  std::size_t inStreams = 1;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bonds;  // in stream, coder feeding it
  std::size_t packedStreams = 1;
  std::size_t packedInStream = 0;          // the in stream the packed stream feeds, when it is one
  std::size_t firstPackedStream = 0;       // its first packed stream among the archive's
  std::size_t mainCoder = 0;               // the coder whose output no other coder takes
  std::vector<std::uint64_t> unpackSizes;  // one per coder
  std::uint64_t substreams = 1;
  std::optional<std::uint32_t> crc;

  std::uint64_t UnpackSize() const { return unpackSizes[mainCoder]; }
};

struct StreamsInfo {
  std::uint64_t packPosition = 0;
  std::vector<std::uint64_t> packSizes;
  std::vector<Folder> folders;
  // The files' streams in order.
  std::vector<std::uint64_t> sizes;
  std::vector<std::optional<std::uint32_t>> crcs;
};

// The CRCs of `count` items, each present or not.
std::vector<std::optional<std::uint32_t>> Digests(Cursor& in, std::size_t count);
// The streams info after its property id: packed streams, at most `maxFolders` folders, and the
// files' streams.
StreamsInfo ReadStreamsInfo(Cursor& in, std::uint64_t maxFolders);

}  // namespace fp::seven_zip
