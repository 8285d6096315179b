/*
 * Implements Collation with ICU. Each 8-bit text is decoded to UTF-16, as UTF-8 when valid and
 * otherwise as Windows-1252, then compared, keyed or upper-cased by one collator. That collator is
 * opened for the locale name with its codeset and modifier removed. It works at secondary
 * strength, so letter case alone never orders two texts, while accents still do. Construction also
 * tests whether printable ASCII can be ranked one character at a time, and passes those ranks to
 * SetSimpleRanks only when it can.
 */
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/collation.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// Windows-1252 bytes 0x80-0x9F; the five unassigned bytes map to the C1 control of that value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Pure ASCII reads the same in UTF-8, Windows-1252 and UTF-16, so it can be copied unit by unit
// with no decoding.
bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// An 8-bit text decoded: UTF-8 when it is valid UTF-8, otherwise Windows-1252. Short texts are
// kept in the object itself, as most names are short; nothing is shared, so that one collation
// serves several threads at once.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view text) {
    // No encoding gives more UTF-16 units than bytes.
    char16_t* out = local_;
    // A text of exactly 128 bytes still fits the local array; only longer ones use the heap.
    if (text.size() > kLocal) {
      heap_.resize(text.size());
      out = heap_.data();
    }
    data_ = out;
    if (IsAscii(text)) {
      std::copy(text.begin(), text.end(), out);
      size_ = static_cast<int32_t>(text.size());
    } else if (IsValidUtf8(text)) {
      UErrorCode status = U_ZERO_ERROR;
      u_strFromUTF8(reinterpret_cast<UChar*>(out), static_cast<int32_t>(text.size()), &size_,
                    text.data(), static_cast<int32_t>(text.size()), &status);
    } else {
      // Invalid UTF-8 falls back to one unit per byte: bytes 0x80-0x9F go through the table, and
      // every other byte becomes the code point of equal value, so 0xE9 becomes U+00E9.
      for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        *out++ = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
      }
      size_ = static_cast<int32_t>(text.size());
    }
  }
  // Copying is refused because data_ may point into local_, and a copy would go on reading the
  // source object's array.
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  const UChar* Data() const { return reinterpret_cast<const UChar*>(data_); }
  int32_t Size() const { return size_; }

 private:
  static constexpr std::size_t kLocal = 128;
  char16_t local_[kLocal];
  std::u16string heap_;
  const char16_t* data_;
  int32_t size_ = 0;
};

// A UTF-16 unit gives at most three UTF-8 bytes, and a surrogate pair gives four for two units, so
// three bytes per unit always suffice before the cut to the written length.
std::string ToUtf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  std::string out(text.size() * 3, '\0');
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
              reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
              &status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "" (the root collation).
std::string IcuLocaleOf(std::string name) {
  std::size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  if (name == "C" || name == "POSIX") return std::string();
  return name;
}

class IcuCollation final : public Collation {
 public:
  explicit IcuCollation(const std::string& locale) : locale_(IcuLocaleOf(locale)) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale_.c_str(), &status);
    // When the named locale cannot be opened, the root collation is tried before a RunError is
    // raised.
    if (U_FAILURE(status) || collator_ == nullptr) {
      status = U_ZERO_ERROR;
      collator_ = ucol_open("", &status);
    }
    if (U_FAILURE(status) || collator_ == nullptr) throw RunError("Cannot open the collation");
    // At secondary strength "a" and "A" compare equal, while "a" and "á" differ.
    ucol_setStrength(collator_, UCOL_SECONDARY);
    std::string language = locale_.substr(0, locale_.find('_'));
    // Turkish and Azerbaijani upper-case 'i' to a dotted capital I, so Upper must not use its
    // ASCII shortcut for them.
    asciiUpperIsLocal_ = language != "tr" && language != "az";
    // This must come last, because it calls Compare, which needs the collator opened and its
    // strength set.
    MeasureSimpleRanks();
  }
  ~IcuCollation() override { ucol_close(collator_); }

  int Compare(std::string_view a, std::string_view b) const override {
    const Utf16Text first(a);
    const Utf16Text second(b);
    UCollationResult r =
        ucol_strcoll(collator_, first.Data(), first.Size(), second.Data(), second.Size());
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
  }

  std::string SortKey(std::string_view text) const override {
    const Utf16Text decoded(text);
    // The buffer starts at four bytes per unit plus slack. If ICU reports a larger needed length,
    // which counts the closing zero byte, the buffer grows to that length and the key is computed
    // again.
    std::string key(static_cast<std::size_t>(decoded.Size()) * 4 + 16, '\0');
    for (;;) {
      int32_t needed =
          ucol_getSortKey(collator_, decoded.Data(), decoded.Size(),
                          reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
      if (needed <= static_cast<int32_t>(key.size())) {
        // The key ends with a zero byte that carries no order.
        key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
        return key;
      }
      key.resize(static_cast<std::size_t>(needed));
    }
  }

  std::string Upper(std::string_view text) const override {
    if (asciiUpperIsLocal_ && IsAscii(text)) {
      std::string out(text);
      for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return out;
    }
    const Utf16Text decoded(text);
    // Upper-casing can lengthen text, as "ß" becomes "SS", hence three units per source unit plus
    // four. A failure gives an empty result.
    std::u16string upper(static_cast<std::size_t>(decoded.Size()) * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                     decoded.Data(), decoded.Size(), locale_.c_str(), &status);
    upper.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return ToUtf8(upper);
  }

 private:
  // A locale without tailoring rules collates printable ASCII by single-character weights with
  // no contractions; rank them, and check that only letter case makes two characters equal and
  // that none is ignorable, before trusting per-character keys.
  void MeasureSimpleRanks() {
    // Any tailoring rules could break per-character ranks, so only untailored collations are
    // measured.
    int32_t rulesLength = 0;
    ucol_getRules(collator_, &rulesLength);
    if (rulesLength != 0) return;
    std::vector<char> chars;
    for (int c = 32; c <= 126; ++c) chars.push_back(static_cast<char>(c));
    auto compare = [this](char a, char b) {
      return Compare(std::string_view(&a, 1), std::string_view(&b, 1));
    };
    for (char c : chars) {
      // If "x" c "y" equals "xy", c carries no weight, and no ranks are set.
      char text[3] = {'x', c, 'y'};
      if (Compare(std::string_view(text, 3), "xy") == 0) return;
    }
    std::vector<char> sorted = chars;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](char a, char b) { return compare(a, b) < 0; });
    unsigned char ranks[128] = {};
    unsigned char rank = 1;
    // Ranks start at 1 and rise only between sorted neighbours that differ, so 'a' and 'A' share
    // one rank. Bytes outside 32-126 keep rank 0.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0 && compare(sorted[i - 1], sorted[i]) != 0) ++rank;
      ranks[static_cast<unsigned char>(sorted[i])] = rank;
    }
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (char a : chars) {
      for (char b : chars) {
        bool sameRank =
            ranks[static_cast<unsigned char>(a)] == ranks[static_cast<unsigned char>(b)];
        // Two characters must share a rank exactly when they fold to the same lowercase: 'a' with
        // 'A', but never 'a' with 'b'.
        if (sameRank != (fold(a) == fold(b))) return;
      }
    }
    SetSimpleRanks(ranks);
  }

  std::string locale_;
  UCollator* collator_ = nullptr;
  bool asciiUpperIsLocal_ = true;
};

}  // namespace

std::unique_ptr<Collation> MakeCollation(const std::string& locale) {
  return std::make_unique<IcuCollation>(locale);
}

std::unique_ptr<Collation> MakeUserCollation() {
  // The first non-empty variable, in POSIX precedence, names the locale; with none set, the root
  // collation is used.
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    std::string value = EnvironmentValue(name);
    if (!value.empty()) return MakeCollation(value);
  }
  return MakeCollation("");
}

}  // namespace fp
