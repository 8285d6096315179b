#include "text/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"

// The SSE2 and AVX2 forms are built for every x86 target, the 32-bit ones too, whose code
// otherwise stays plain: the processor and the system are asked before they are taken.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define FP_SCAN_X86 1
#include <immintrin.h>
#endif

namespace fp {
namespace {

// Room for the places left after the blocks looked at in place: fewer than kScanBlock + reach,
// so two blocks at most, with the bytes they look at.
constexpr std::size_t kRoom = 2 * kScanBlock + kMaxOffset;
static_assert(kRoom % 32 == 0);

// Eight bytes at p, the first in the lowest byte whatever the processor's byte order.
inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte of the word that is in the set, eight bytes at once: a byte equal to
// the set's byte is zero after the XOR, and zero is the one byte whose low seven bits plus 0x7F
// and whose own high bit both leave the high bit clear (no carry crosses into the next byte).
inline std::uint64_t InSetByWord(std::uint64_t word, const ByteSet& set) {
  std::uint64_t nowhere = ~std::uint64_t{0};  // high bit set where no byte of the set matched
  for (std::size_t k = 0; k < set.Count(); ++k) {
    const std::uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(set[k]));
    nowhere &= ((x & kLow7) + kLow7) | x;
  }
  return ~nowhere & kHigh;
}

// The places [0, count) of the blocks at `at`, every byte they look at readable:
// found[b] gets the places of block b at which each set has a byte at its offset. Eight places a
// word; the sets after the first are looked at only where the ones before matched.
template <std::size_t N>
void BlocksScalar(const char* at, std::size_t count, const ByteSetAt (&sets)[N],
                  std::uint64_t* found) {
  for (std::size_t b = 0; b * kScanBlock < count; ++b) {
    std::uint64_t bits = 0;
    for (std::size_t q = 0; q < kScanBlock / 8; ++q) {
      const char* p = at + b * kScanBlock + 8 * q;
      std::uint64_t all = InSetByWord(LoadWord(p + sets[0].offset), sets[0].set);
      for (std::size_t s = 1; s < N && all != 0; ++s) {
        all &= InSetByWord(LoadWord(p + sets[s].offset), sets[s].set);
      }
      // The high bits of the eight bytes gathered into eight bits, the first byte's lowest: the
      // products of the bits and the factor's powers of two meet only in the top byte.
      bits |= ((all >> 7) * 0x0102040810204080ULL >> 56) << (8 * q);
    }
    found[b] = bits;
  }
}

#if defined(FP_SCAN_X86)
#define FP_SSE2 __attribute__((target("sse2")))

template <std::size_t N>
FP_SSE2 void BlocksSse2(const char* at, std::size_t count, const ByteSetAt (&sets)[N],
                        std::uint64_t* found) {
  for (std::size_t b = 0; b * kScanBlock < count; ++b) {
    std::uint64_t bits = ~std::uint64_t{0};
    for (const ByteSetAt& s : sets) {
      const char* p = at + b * kScanBlock + s.offset;
      std::uint64_t in = 0;
      for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        __m128i hit = _mm_setzero_si128();
        for (std::size_t k = 0; k < s.set.Count(); ++k) {
          hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(s.set[k])));
        }
        in |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * q);
      }
      bits &= in;
    }
    found[b] = bits;
  }
}

#define FP_AVX2 __attribute__((target("avx2")))

// Membership of 32 bytes by a set's nibble table: the low nibble picks the high nibbles that go
// with it, the high nibble picks its bit (none for bytes of 0x80 and above).
FP_AVX2 inline __m256i InSetByNibbles(__m256i v, __m256i table) {
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2,
                                        4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
  const __m256i high = _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  return _mm256_and_si256(low, high);  // not zero where the byte is in the set
}

FP_AVX2 inline __m256i InSetByBytes(__m256i v, const ByteSet& set) {
  __m256i hit = _mm256_setzero_si256();
  for (std::size_t k = 0; k < set.Count(); ++k) {
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(set[k])));
  }
  return hit;
}

// The places of the block at p at which each set has a byte at its offset.
template <std::size_t N, bool kAscii>
FP_AVX2 __attribute__((always_inline)) inline std::uint64_t BlockAvx2(const char* p,
                                                                      const ByteSetAt (&sets)[N],
                                                                      const __m256i (&tables)[N]) {
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t bits = 0;
  for (std::size_t half = 0; half < 2; ++half) {
    __m256i none = zero;  // 0xFF where some set misses its byte
    for (std::size_t s = 0; s < N; ++s) {
      const __m256i v =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half + sets[s].offset));
      const __m256i in = kAscii ? InSetByNibbles(v, tables[s]) : InSetByBytes(v, sets[s].set);
      none = _mm256_or_si256(none, _mm256_cmpeq_epi8(in, zero));
    }
    bits |= static_cast<std::uint64_t>(~static_cast<std::uint32_t>(_mm256_movemask_epi8(none)))
            << (32 * half);
  }
  return bits;
}

// Room before a copy for the 32-byte store that ends where a short rest of a longer text ends.
constexpr std::size_t kLead = 32;

// `n` bytes from `from` to `to`, n below 32, by two overlapping loads and stores of a width.
inline void CopyShort(char* to, const char* from, std::size_t n) {
  auto two = [&](auto word) {
    std::memcpy(&word, from, sizeof word);
    auto last = word;
    std::memcpy(&last, from + n - sizeof word, sizeof word);
    std::memcpy(to, &word, sizeof word);
    std::memcpy(to + n - sizeof word, &last, sizeof word);
  };
  if (n >= 16) {
    two(std::array<std::uint64_t, 2>{});
  } else if (n >= 8) {
    two(std::uint64_t{});
  } else if (n >= 4) {
    two(std::uint32_t{});
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// The bytes of the text from `from` on, the first kRoom of them, followed by zeros up to
// `needed`, in the buffer after its lead; every load lies inside the text.
FP_AVX2 inline const char* CopyPaddedAvx2(std::string_view text, std::size_t from,
                                          std::size_t needed, char (&buffer)[kLead + kRoom]) {
  char* copy = buffer + kLead;
  for (std::size_t i = 0; i < needed; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + i), _mm256_setzero_si256());
  }
  const std::size_t n = std::min(text.size() - from, kRoom);
  if (text.size() < 32) {
    CopyShort(copy, text.data() + from, n);
    return copy;
  }
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(copy + i),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + from + i)));
  }
  if (i < n) {
    // The 32 bytes that end at the copy's end, overlapping what is copied already or, for a
    // short rest, reaching back into the lead.
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(copy + n - 32),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + from + n - 32)));
  }
  return copy;
}

template <std::size_t N, bool kAscii>
FP_AVX2 std::size_t AnyBlocksAvx2(std::string_view text, const ByteSetAt (&sets)[N],
                                  std::uint64_t* found) {
  char buffer[kLead + kRoom];
  __m256i tables[N];
  for (std::size_t s = 0; s < N; ++s) {
    tables[s] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets[s].set.LowNibbles())));
  }
  std::size_t reach = 0;  // the farthest byte a place looks at, from the place
  for (const ByteSetAt& s : sets) reach = std::max(reach, s.offset);
  const std::size_t places = std::min(text.size(), kScanBlock * kScanRun);
  std::size_t b = 0;
  // Blocks whose bytes all lie in the text are looked at in place.
  for (; b * kScanBlock < places && (b + 1) * kScanBlock + reach <= text.size(); ++b) {
    found[b] = BlockAvx2<N, kAscii>(text.data() + b * kScanBlock, sets, tables);
  }
  if (b * kScanBlock < places) {
    // The rest, fewer than kScanBlock + reach places, in a copy padded with zeros.
    const std::size_t from = b * kScanBlock;
    const std::size_t needed = (places - from + kScanBlock - 1) / kScanBlock * kScanBlock + reach;
    const char* padded = CopyPaddedAvx2(text, from, needed, buffer);
    for (std::size_t at = 0; from + at < places; at += kScanBlock, ++b) {
      found[b] = BlockAvx2<N, kAscii>(padded + at, sets, tables);
    }
    const std::size_t tail = places % kScanBlock;
    if (tail != 0) found[b - 1] &= (std::uint64_t{1} << tail) - 1;
  }
  return places;
}
#endif

// The plain and SSE2 forms: the blocks of places whose bytes all lie in the text are looked at in
// place, the rest in a copy padded with zeros, whose bits past the text's end are then cleared.
template <std::size_t N,
          void (*Blocks)(const char*, std::size_t, const ByteSetAt (&)[N], std::uint64_t*)>
std::size_t AnyBlocks(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found) {
  std::size_t reach = 0;  // the farthest byte a place looks at, from the place
  for (const ByteSetAt& s : sets) reach = std::max(reach, s.offset);
  const std::size_t places = std::min(text.size(), kScanBlock * kScanRun);
  const std::size_t inPlace =
      text.size() >= reach ? std::min(places, text.size() - reach) / kScanBlock : 0;
  if (inPlace > 0) Blocks(text.data(), inPlace * kScanBlock, sets, found);
  const std::size_t from = inPlace * kScanBlock;
  if (from < places) {
    char padded[kRoom];
    const std::size_t needed = (places - from + kScanBlock - 1) / kScanBlock * kScanBlock + reach;
    const std::size_t copied = std::min(text.size() - from, needed);
    std::memcpy(padded, text.data() + from, copied);
    std::memset(padded + copied, 0, needed - copied);
    Blocks(padded, places - from, sets, found + inPlace);
    const std::size_t tail = places % kScanBlock;
    if (tail != 0) found[(places - 1) / kScanBlock] &= (std::uint64_t{1} << tail) - 1;
  }
  return places;
}

ScanPath WidestPath() {
#if defined(FP_SCAN_X86)
  if (!__builtin_cpu_supports("sse2") || !SystemKeepsSseRegisters()) return ScanPath::kScalar;
  return __builtin_cpu_supports("avx2") ? ScanPath::kAvx2 : ScanPath::kSse2;
#else
  return ScanPath::kScalar;
#endif
}

ScanPath ChoosePath() {
  const std::string named = EnvironmentValue("FP_SCAN");
  for (ScanPath path : kScanPaths) {
    if (named == ScanPathName(path) && ScanPathRuns(path)) return path;
  }
  return WidestPath();
}

}  // namespace

const char* ScanPathName(ScanPath path) {
  static constexpr const char* kNames[] = {"scalar", "sse2", "avx2"};
  return kNames[static_cast<int>(path)];
}

bool ScanPathRuns(ScanPath path) {
  static const ScanPath widest = WidestPath();
  return static_cast<int>(path) <= static_cast<int>(widest);
}

ScanPath ChosenScanPath() {
  static const ScanPath chosen = ChoosePath();
  return chosen;
}

namespace scan_paths {

template <std::size_t N>
std::size_t FindBytesScalar(std::string_view text, const ByteSetAt (&sets)[N],
                            std::uint64_t* found) {
  return AnyBlocks<N, BlocksScalar<N>>(text, sets, found);
}

#if defined(FP_SCAN_X86)
template <std::size_t N>
std::size_t FindBytesSse2(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found) {
  return AnyBlocks<N, BlocksSse2<N>>(text, sets, found);
}

template <std::size_t N>
std::size_t FindBytesAvx2(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found) {
  // A set of a few bytes is cheaper to compare byte by byte than to look up by nibbles: far
  // cheaper where the processor is emulated, whose byte shuffles are slow.
  bool ascii = true;
  for (const ByteSetAt& s : sets) ascii = ascii && s.set.Ascii() && s.set.Count() > 3;
  return ascii ? AnyBlocksAvx2<N, true>(text, sets, found)
               : AnyBlocksAvx2<N, false>(text, sets, found);
}
#else
template <std::size_t N>
std::size_t FindBytesSse2(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found) {
  return FindBytesScalar(text, sets, found);
}

template <std::size_t N>
std::size_t FindBytesAvx2(std::string_view text, const ByteSetAt (&sets)[N], std::uint64_t* found) {
  return FindBytesScalar(text, sets, found);
}
#endif

#define FP_SCAN_FORMS(N)                                                                          \
  template std::size_t FindBytesScalar<N>(std::string_view, const ByteSetAt(&)[N],                \
                                          std::uint64_t*);                                        \
  template std::size_t FindBytesSse2<N>(std::string_view, const ByteSetAt(&)[N], std::uint64_t*); \
  template std::size_t FindBytesAvx2<N>(std::string_view, const ByteSetAt(&)[N], std::uint64_t*);
FP_SCAN_FORMS(1)
FP_SCAN_FORMS(2)
FP_SCAN_FORMS(3)
#undef FP_SCAN_FORMS

}  // namespace scan_paths

}  // namespace fp
