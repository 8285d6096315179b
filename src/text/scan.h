#pragma once

// Finding the bytes of a small set in a block of text: the one function with a form for each
// kind of processor (plain, SSE2, AVX2). Every fast search of the tool (line breaks, keywords,
// substrings, XML markup) is plain code over its bit masks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fp {

enum class ScanPath { kScalar, kSse2, kAvx2 };

inline constexpr ScanPath kScanPaths[] = {ScanPath::kScalar, ScanPath::kSse2, ScanPath::kAvx2};

// "scalar", "sse2" or "avx2".
const char* ScanPathName(ScanPath path);
// Whether this build and this processor can take the path.
bool ScanPathRuns(ScanPath path);
// The widest path that runs here, unless the environment variable FP_SCAN names another one that
// runs ("scalar", "sse2", "avx2"); decided once, at the first call.
ScanPath ChosenScanPath();

// At most 16 bytes looked for; a NUL byte counts as one of them. A set of ASCII bytes also
// carries its membership by nibbles: byte (h << 4 | l) is in it when bit h of lowNibbles[l] is
// set, which the AVX2 form looks up for 32 bytes at once.
class ByteSet {
 public:
  static constexpr std::size_t kMaxBytes = 16;

  constexpr explicit ByteSet(std::string_view bytes) : count_(bytes.size()) {
    if (count_ > kMaxBytes) count_ = kMaxBytes;
    for (std::size_t i = 0; i < count_; ++i) Add(i, bytes[i]);
  }
  constexpr explicit ByteSet(char byte) : count_(1) { Add(0, byte); }

  std::size_t Count() const { return count_; }
  char operator[](std::size_t i) const { return bytes_[i]; }
  bool Ascii() const { return ascii_; }
  const unsigned char* LowNibbles() const { return lowNibbles_; }

 private:
  constexpr void Add(std::size_t i, char byte) {
    bytes_[i] = byte;
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0x80) {
      ascii_ = false;
    } else {
      lowNibbles_[b & 15] = static_cast<unsigned char>(lowNibbles_[b & 15] | 1u << (b >> 4));
    }
  }

  char bytes_[kMaxBytes] = {};
  unsigned char lowNibbles_[16] = {};
  std::size_t count_;
  bool ascii_ = true;
};

// A set of bytes looked for at a distance from each place.
struct ByteSetAt {
  ByteSet set;
  std::size_t offset;  // at most kMaxOffset
};

// FindBytes answers by blocks of kScanBlock places, at most kScanRun blocks a call.
inline constexpr std::size_t kScanBlock = 64;
inline constexpr std::size_t kScanRun = 64;
inline constexpr std::size_t kMaxOffset = 32;

namespace scan_paths {
template <std::size_t N>
std::size_t FindBytesScalar(std::string_view text, const ByteSetAt (&sets)[N],
                            std::uint64_t* found);
template <std::size_t N>
std::size_t FindBytesSse2(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found);
template <std::size_t N>
std::size_t FindBytesAvx2(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found);
}  // namespace scan_paths

// Where the places of the text stand at which each set has a byte at its offset (a byte past the
// text's end reads as NUL), for the first kScanBlock * kScanRun places or all of them when the
// text is shorter: found[b] gets bit i set for place b * kScanBlock + i. Returns the number of
// places looked at; nothing past the text is read. N is 1, 2 or 3. A path this processor does
// not run (see ScanPathRuns) must not be asked for.
template <std::size_t N>
std::size_t FindBytes(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found,
                      ScanPath path) {
  switch (path) {
    case ScanPath::kAvx2:
      return scan_paths::FindBytesAvx2(text, sets, found);
    case ScanPath::kSse2:
      return scan_paths::FindBytesSse2(text, sets, found);
    case ScanPath::kScalar:
      break;
  }
  return scan_paths::FindBytesScalar(text, sets, found);
}

// The same for one set, place by place in order: visit(offset, mask) for the block of places that
// starts at `offset`, until it returns true. Returns whether it did. The form is the chosen one
// unless a test names another.
template <class Visit>
bool VisitBlocks(std::string_view text, const ByteSet& set, Visit visit,
                 ScanPath path = ChosenScanPath()) {
  const ByteSetAt sets[1] = {{set, 0}};
  std::uint64_t found[kScanRun];
  // The first runs are short, as the place sought is often near.
  std::size_t run = kScanBlock;
  for (std::size_t at = 0; at < text.size(); run = std::min(2 * run, kScanBlock * kScanRun)) {
    const std::size_t n = FindBytes(text.substr(at, run), sets, found, path);
    for (std::size_t b = 0; b * kScanBlock < n; ++b) {
      if (visit(at + b * kScanBlock, found[b])) return true;
    }
    at += n;
  }
  return false;
}

}  // namespace fp
