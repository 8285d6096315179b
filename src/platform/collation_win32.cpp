#include <windows.h>

#include <string>

#include "platform/collation.h"
#include "platform/run_error.h"

namespace fp {
namespace {

constexpr DWORD kFlags = NORM_IGNORECASE;

// The system's own comparison. Word sort gives '-' and '\'' a weight of their own that only
// counts when the texts are otherwise equal, so there are no per-character keys: every key comes
// from LCMapStringA, which is the comparison's own key.
class Win32Collation final : public Collation {
 public:
  explicit Win32Collation(LCID locale) : locale_(locale) {}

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

  std::string Upper(std::string_view text) const override {
    std::string upper(text);
    if (!upper.empty()) ::CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
  }

 private:
  template <typename Text>
  static int Length(const Text& text) {
    return static_cast<int>(text.size());
  }

  LCID locale_;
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
