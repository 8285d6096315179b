#pragma once

// The parts of a 7z header: its numbers and properties, read by a cursor, and the streams,
// folders and coders it describes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fp::seven_zip {

inline constexpr unsigned char kSevenZipSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr std::size_t kSevenZipStartSize = 32;
// No set holds near this many files; an archive that says it does is damaged.
inline constexpr std::uint64_t kMaxFiles = 1 << 20;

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

// The CRCs of `count` items, each present or not.
std::vector<std::optional<std::uint32_t>> Digests(Cursor& in, std::size_t count);
void SkipArchiveProperties(Cursor& in);
// The streams info after its property id: packed streams, folders and the files' streams.
StreamsInfo ReadStreamsInfo(Cursor& in);

}  // namespace fp::seven_zip
