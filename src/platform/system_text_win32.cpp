#include <windows.h>

#include <algorithm>

#include "platform/system_text.h"
#include "platform/xml_reader.h"

namespace fp {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ANSI code page's text of UTF-16 `wide`, appended to `out`.
void AppendAnsi(std::wstring& wide, std::string& out) {
  static const bool utf8 = ::GetACP() == CP_UTF8;
  if (!utf8) {
    // No 8-bit code page has a character beyond the first 65,536: one "?" for the pair.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const bool pair = wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size() &&
                        wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000;
      wide[kept++] = pair ? L'?' : wide[i];
      if (pair) ++i;
    }
    wide.resize(kept);
  }
  // Without best-fit mapping, so that a missing character shows as missing rather than as a
  // look-alike; the UTF-8 code page takes neither option.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* unmapped = utf8 ? nullptr : "?";
  const int length = static_cast<int>(wide.size());
  const int needed =
      ::WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, unmapped, nullptr);
  if (needed <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(needed));
  ::WideCharToMultiByte(CP_ACP, flags, wide.data(), length, &out[at], needed, unmapped, nullptr);
}

}  // namespace

std::string_view SystemTextFromUtf8(std::string_view utf8, std::string& scratch) {
  // Names and most values are ASCII, the same in every code page.
  if (IsAscii(utf8)) return utf8;
  scratch.clear();
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return scratch;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  AppendAnsi(wide, scratch);
  return scratch;
}

std::string XmlTextFromUtf8(std::string_view utf8) {
  std::string scratch;
  return std::string(SystemTextFromUtf8(utf8, scratch));
}

}  // namespace fp
