#pragma once

// The keywords of the listing's line tests and the vector scans that find where one may start.
// Shared by the parser and the listing reader, which marks candidates while it splits lines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fp::keywords {

// The keywords of the line tests, in the order the tests are tried.
enum Keyword : int {
  kHistory,
  kDescription,
  kYear,
  kManufacturer,
  kCloneof,
  kRomof,
  kVideo,
  kSound,
  kInput,
  kDriver,
  kKeywordCount
};

inline constexpr std::array<std::string_view, kKeywordCount> kKeywords = {
    "history", "description", "year",    "manufacturer", "cloneof",
    "romof",   "video (",     "sound (", "input (",      "driver ("};

// No two keywords share their first two characters, so a character pair tells which keyword,
// if any, may start at a position.
inline int KeywordAtPair(unsigned char a, unsigned char b) {
  switch (a) {
    case 'h':
      return b == 'i' ? kHistory : -1;
    case 'd':
      return b == 'e' ? kDescription : (b == 'r' ? kDriver : -1);
    case 'y':
      return b == 'e' ? kYear : -1;
    case 'm':
      return b == 'a' ? kManufacturer : -1;
    case 'c':
      return b == 'l' ? kCloneof : -1;
    case 'r':
      return b == 'o' ? kRomof : -1;
    case 'v':
      return b == 'i' ? kVideo : -1;
    case 's':
      return b == 'o' ? kSound : -1;
    case 'i':
      return b == 'n' ? kInput : -1;
    default:
      return -1;
  }
}

// Which keywords a line holds, and the 1-based position of the first occurrence of each (kept
// only for the two keywords whose rules need it).
struct KeywordScan {
  unsigned present = 0;
  std::size_t position[kRomof + 1];

  void TryAt(std::string_view line, std::size_t i) {
    if (i + 1 >= line.size()) return;
    int k =
        KeywordAtPair(static_cast<unsigned char>(line[i]), static_cast<unsigned char>(line[i + 1]));
    if (k < 0 || (present >> k & 1u)) return;
    std::string_view key = kKeywords[k];
    if (line.size() - i < key.size()) return;
    for (std::size_t j = 2; j < key.size(); ++j) {
      if (line[i + j] != key[j]) return;
    }
    present |= 1u << k;
    if (k <= kRomof) position[k] = i + 1;
  }
};

#if defined(__SSE2__)
// Positions i in [at, at + 16) where line[i], line[i + 1] is a keyword's first pair.
inline unsigned PairCandidates(const char* at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  __m128i hit = _mm_and_si128(_mm_or_si128(is(v, 'h'), is(v, 'v')), is(w, 'i'));
  hit = _mm_or_si128(hit, _mm_and_si128(_mm_or_si128(is(v, 'd'), is(v, 'y')), is(w, 'e')));
  hit = _mm_or_si128(hit, _mm_and_si128(_mm_or_si128(is(v, 'r'), is(v, 's')), is(w, 'o')));
  hit = _mm_or_si128(hit, _mm_and_si128(is(v, 'd'), is(w, 'r')));
  hit = _mm_or_si128(hit, _mm_and_si128(is(v, 'm'), is(w, 'a')));
  hit = _mm_or_si128(hit, _mm_and_si128(is(v, 'c'), is(w, 'l')));
  hit = _mm_or_si128(hit, _mm_and_si128(is(v, 'i'), is(w, 'n')));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

#if defined(FP_HAVE_AVX2_PATH)
FP_TARGET_AVX2 inline __m256i Is(__m256i x, char c) {
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
}

// The same for [at, at + 32).
FP_TARGET_AVX2 inline unsigned PairCandidates32(const char* at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  auto is = Is;
  __m256i hit = _mm256_and_si256(_mm256_or_si256(is(v, 'h'), is(v, 'v')), is(w, 'i'));
  hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_or_si256(is(v, 'd'), is(v, 'y')), is(w, 'e')));
  hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_or_si256(is(v, 'r'), is(v, 's')), is(w, 'o')));
  hit = _mm256_or_si256(hit, _mm256_and_si256(is(v, 'd'), is(w, 'r')));
  hit = _mm256_or_si256(hit, _mm256_and_si256(is(v, 'm'), is(w, 'a')));
  hit = _mm256_or_si256(hit, _mm256_and_si256(is(v, 'c'), is(w, 'l')));
  hit = _mm256_or_si256(hit, _mm256_and_si256(is(v, 'i'), is(w, 'n')));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}
#endif

// One pass over the line finds every keyword; most lines hold none.
inline KeywordScan ScanKeywords(std::string_view line) {
  KeywordScan scan;
  const std::size_t n = line.size();
#if defined(__SSE2__)
  std::size_t i = 0;
#if defined(FP_HAVE_AVX2_PATH)
  if (CpuHasAvx2()) {
    for (; i + 33 <= n; i += 32) {
      for (unsigned mask = PairCandidates32(line.data() + i); mask != 0; mask &= mask - 1) {
        scan.TryAt(line, i + static_cast<std::size_t>(__builtin_ctz(mask)));
      }
    }
  }
#endif
  for (; i + 17 <= n; i += 16) {
    for (unsigned mask = PairCandidates(line.data() + i); mask != 0; mask &= mask - 1) {
      scan.TryAt(line, i + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
  }
  if (i + 1 < n) {
    // The tail, padded with zeros that start no pair.
    char tail[17] = {};
    std::memcpy(tail, line.data() + i, n - i);
    unsigned mask = PairCandidates(tail) & ((1u << (n - i - 1)) - 1);
    for (; mask != 0; mask &= mask - 1) {
      scan.TryAt(line, i + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
  }
#else
  for (std::size_t i = 0; i + 1 < n; ++i) scan.TryAt(line, i);
#endif
  return scan;
}

}  // namespace fp::keywords
