#pragma once

// The keywords of the listing's line tests and the scan that finds them in a line.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/scan.h"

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

// The keywords that start with each byte, at most two. No two keywords share their first two
// characters, so a character pair tells which keyword, if any, may start at a position.
inline constexpr auto kKeywordsByFirstByte = [] {
  std::array<std::array<signed char, 2>, 128> table{};
  for (auto& keywords : table) keywords = {-1, -1};
  for (int k = 0; k < kKeywordCount; ++k) {
    auto& keywords = table[static_cast<unsigned char>(kKeywords[k][0])];
    keywords[keywords[0] < 0 ? 0 : 1] = static_cast<signed char>(k);
  }
  return table;
}();

inline int KeywordAtPair(unsigned char a, unsigned char b) {
  if (a >= kKeywordsByFirstByte.size()) return -1;
  for (signed char k : kKeywordsByFirstByte[a]) {
    if (k >= 0 && static_cast<unsigned char>(kKeywords[k][1]) == b) return k;
  }
  return -1;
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

// The first, third and fourth bytes of the keywords (the shortest has four). The second bytes
// are common in the listing's other words ("rom", "clock", "dipswitch"): with them a line had
// twice the places to try.
inline constexpr ByteSetAt kKeywordBytes[3] = {
    {ByteSet("hdymcrvsi"), 0}, {ByteSet("sanomdupi"), 2}, {ByteSet("tcrunoev"), 3}};

// One pass over the line finds every keyword; most lines hold none. A place is tried where a
// first, a third and a fourth byte stand at their distances.
inline KeywordScan ScanKeywords(std::string_view line, ScanPath path = ChosenScanPath()) {
  KeywordScan scan;
  std::uint64_t found[kScanRun];
  for (std::size_t start = 0; start + 3 < line.size();) {
    const std::size_t n = FindBytes(line.substr(start), kKeywordBytes, found, path);
    for (std::size_t b = 0; b * kScanBlock < n; ++b) {
      for (std::uint64_t at = found[b]; at != 0; at &= at - 1) {
        scan.TryAt(line, start + b * kScanBlock + static_cast<std::size_t>(std::countr_zero(at)));
      }
    }
    start += n;
  }
  return scan;
}

}  // namespace fp::keywords
