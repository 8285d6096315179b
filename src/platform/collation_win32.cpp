#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/collation.h"
#include "platform/run_error.h"

namespace fp {
namespace {

constexpr DWORD kFlags = NORM_IGNORECASE;

// The bytes of a key up to its first level's end, the byte 1 that no weight begins with.
std::string_view FirstLevel(std::string_view key) {
  return key.substr(0, std::min(key.find('\x01'), key.size()));
}

// Every ordered pair of printable ASCII characters side by side, each pair once: the walk of an
// Euler circuit through the complete graph of the characters (each with its loop), as the de
// Bruijn sequence of order 2 gives it.
std::string EveryPair() {
  constexpr int kCount = 126 - 32 + 1;
  std::string walk;
  std::vector<int> next(kCount, 0);  // each character's next unused successor
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    const int at = stack.back();
    if (next[at] < kCount) {
      stack.push_back(next[at]++);
    } else {
      walk.push_back(static_cast<char>(32 + at));
      stack.pop_back();
    }
  }
  return walk;
}

// The system's own comparison, by the system's sort keys. Word sort gives '-' and '\'' a weight
// that counts only when the texts are otherwise equal: they get rank 0 in the simple keys, which
// the ranks of the other characters order, and ties go to the system's keys.
class Win32Collation final : public Collation {
 public:
  explicit Win32Collation(LCID locale) : locale_(locale) {
    MeasureUpperCase();
    MeasureSimpleRanks();
  }

  int Compare(std::string_view a, std::string_view b) const override {
    int result = ::CompareStringA(locale_, kFlags, a.data(), Length(a), b.data(), Length(b));
    if (result == 0) throw RunError("Cannot compare texts");
    return result - CSTR_EQUAL;
  }

  std::string SortKey(std::string_view text) const override {
    // An empty source is refused when its length is given; the empty text's key is that of "".
    const char* source = text.empty() ? "" : text.data();
    const int length = text.empty() ? -1 : Length(text);
    const DWORD flags = LCMAP_SORTKEY | kFlags;
    std::string key(text.size() * 4 + 16, '\0');
    int size = ::LCMapStringA(locale_, flags, source, length, key.data(), Length(key));
    if (size == 0) {
      size = ::LCMapStringA(locale_, flags, source, length, nullptr, 0);
      key.resize(static_cast<std::size_t>(size));
      size = ::LCMapStringA(locale_, flags, source, length, key.data(), size);
    }
    if (size == 0) throw RunError("Cannot compare texts");
    // The key ends with a zero byte that carries no order.
    key.resize(static_cast<std::size_t>(size - 1));
    return key;
  }

  bool KeyHead(std::string_view text, std::string& head) const override {
    if (!HasSimpleKeys() || !IsSimple(text)) return false;
    // Every weight is as wide as the space's; characters without one have none.
    const std::size_t width = weight_[' '].size();
    head.resize(text.size() * width + 1);
    char* out = head.data();
    for (char c : text) {
      const std::string& weight = weight_[static_cast<unsigned char>(c)];
      for (std::size_t i = 0; i < weight.size(); ++i) *out++ = weight[i];
    }
    *out++ = '\x01';  // the end of the first level
    head.resize(static_cast<std::size_t>(out - head.data()));
    return true;
  }

  std::string Upper(std::string_view text) const override {
    std::string upper(text);
    if (upperByByte_) {
      for (char& c : upper) c = static_cast<char>(upper_[static_cast<unsigned char>(c)]);
    } else if (!upper.empty()) {
      ::CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    }
    return upper;
  }

 private:
  template <typename Text>
  static int Length(const Text& text) {
    return static_cast<int>(text.size());
  }

  // In a code page of one byte per character, each byte is upper-cased on its own: one call
  // gives them all.
  void MeasureUpperCase() {
    CPINFO info{};
    if (!::GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 1) return;
    for (int b = 0; b < 256; ++b) upper_[b] = static_cast<unsigned char>(b);
    ::CharUpperBuffA(reinterpret_cast<char*>(upper_.data() + 1), 255);
    upperByByte_ = true;
  }

  // Trusts per-character ranks only once the keys show them: each character's first level is
  // one weight of one width or nothing, and its other levels are those of every character
  // with a weight; only letter case gives two characters one weight; the characters without one
  // differ by their later levels; and side by side, in every pair, the characters keep their
  // own weights (no pair weighs as one, none changes the other).
  void MeasureSimpleRanks() {
    std::array<std::string, 127>& weight = weight_;
    std::string rest;  // the later levels of the characters with a weight
    // A character that weighs nothing at all would make two texts equal that differ by it.
    std::vector<std::string> unweighted = {SortKey("")};
    for (int c = 32; c <= 126; ++c) {
      const std::string key = SortKey(std::string(1, static_cast<char>(c)));
      weight[c] = std::string(FirstLevel(key));
      const std::string later = key.substr(weight[c].size());
      if (weight[c].empty()) {
        unweighted.push_back(later);
      } else if (weight[c][0] == '\0' || weight[c].size() != weight[' '].size() ||
                 (!rest.empty() && later != rest)) {
        return;
      } else {
        rest = later;
      }
    }
    if (weight[' '].empty()) return;
    std::sort(unweighted.begin(), unweighted.end());
    if (std::adjacent_find(unweighted.begin(), unweighted.end()) != unweighted.end()) return;
    std::vector<std::string> weights(weight.begin() + 32, weight.end());
    weights.erase(std::remove(weights.begin(), weights.end(), std::string()), weights.end());
    std::sort(weights.begin(), weights.end());
    weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
    unsigned char ranks[128] = {};
    for (int c = 32; c <= 126; ++c) {
      const auto at = std::lower_bound(weights.begin(), weights.end(), weight[c]);
      ranks[c] = weight[c].empty() ? 0 : static_cast<unsigned char>(at - weights.begin() + 1);
      const int folded = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
      for (int d = 32; d < c; ++d) {
        const int other = d >= 'A' && d <= 'Z' ? d - 'A' + 'a' : d;
        if (!weight[c].empty() && (weight[c] == weight[d]) != (folded == other)) return;
      }
    }
    std::string joined;
    const std::string pairs = EveryPair();
    for (char c : pairs) joined += weight[static_cast<unsigned char>(c)];
    if (FirstLevel(SortKey(pairs)) != joined) return;
    SetSimpleRanks(ranks);
  }

  LCID locale_;
  std::array<std::string, 127> weight_;  // each simple character's first-level weight
  bool upperByByte_ = false;
  std::array<unsigned char, 256> upper_{};
};

// A few locales by name, for tests that need one other than the user's.
LCID LocaleOf(const std::string& name) {
  const std::string language = name.substr(0, name.find_first_of("_.@"));
  struct Known {
    const char* language;
    LCID locale;
  };
  static const Known kKnown[] = {
      {"", LOCALE_INVARIANT}, {"C", LOCALE_INVARIANT}, {"POSIX", LOCALE_INVARIANT},
      {"en", 0x0409},         {"de", 0x0407},          {"sv", 0x041D},
      {"tr", 0x041F}};
  for (const Known& known : kKnown) {
    if (language == known.language) return known.locale;
  }
  return LOCALE_USER_DEFAULT;
}

}  // namespace

std::unique_ptr<Collation> MakeCollation(const std::string& locale) {
  return std::make_unique<Win32Collation>(LocaleOf(locale));
}

std::unique_ptr<Collation> MakeUserCollation() {
  return std::make_unique<Win32Collation>(LOCALE_USER_DEFAULT);
}

}  // namespace fp
