#include "xml/xml_dtd_text.h"

#include "text/utf8.h"

namespace fp::xml_dtd {

bool IsBlank(unsigned c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where a name in a reference or a declaration ends.
bool EndsName(unsigned c) {
  return IsBlank(c) || c == ';' || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' ||
         c == '%' || c == '(' || c == ')' || c == '[' || c == ']' || c == '|' || c == ',';
}

bool IsPredefined(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void AppendCharacter(std::uint32_t code, std::string& out) {
  AppendUtf8(code >= 0xD800 && code < 0xE000 ? 0xFFFD : code, out);
}

// The next code point of UTF-8 text; U+FFFD for a byte that starts none.
std::uint32_t NextUtf8(std::string_view text, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + static_cast<std::size_t>(extra) > text.size()) return 0xFFFD;
  std::uint32_t code = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (next & 0x3F);
    ++i;
  }
  return code;
}

// The character of the digits of a character reference ("#65", "#x41"), or 0 when they name none.
std::uint32_t CharacterReference(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t code = 0;
  for (char c : digits) {
    int digit = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
    if (digit < 0) return 0;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  return code <= 0x10FFFF ? code : 0;
}

// Declaration text, read a token at a time.
void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text[0]))) text.remove_prefix(1);
}

std::string_view Token(std::string_view& text) {
  std::size_t i = 0;
  while (i < text.size() && !EndsName(static_cast<unsigned char>(text[i]))) ++i;
  std::string_view token = text.substr(0, i);
  text.remove_prefix(i);
  return token;
}

bool Literal(std::string_view& text, std::string_view& value) {
  if (text.empty() || (text[0] != '"' && text[0] != '\'')) return false;
  const std::size_t close = text.find(text[0], 1);
  if (close == kNpos) {
    text = {};
    return false;
  }
  value = text.substr(1, close - 1);
  text.remove_prefix(close + 1);
  return true;
}

// Past the ">" that ends the declaration, quoted literals passed over.
void SkipDeclaration(std::string_view& text) {
  while (!text.empty()) {
    const char c = text[0];
    std::string_view literal;
    if ((c == '"' || c == '\'') && Literal(text, literal)) continue;
    if (text.empty()) return;  // a literal that is never closed runs to the end
    text.remove_prefix(1);
    if (c == '>') return;
  }
}

void SkipPast(std::string_view& text, char close) {
  const std::size_t at = text.find(close);
  text.remove_prefix(at == kNpos ? text.size() : at + 1);
}

// An entity's literal with its character references replaced, as the declaration defines it.
std::string EntityValue(std::string_view literal) {
  std::string value;
  for (std::size_t i = 0; i < literal.size();) {
    const std::size_t semicolon = literal.find(';', i);
    if (literal[i] == '&' && semicolon != kNpos) {
      if (std::uint32_t code = CharacterReference(literal.substr(i + 1, semicolon - i - 1))) {
        AppendCharacter(code, value);
        i = semicolon + 1;
        continue;
      }
    }
    value.push_back(literal[i++]);
  }
  return value;
}

}  // namespace fp::xml_dtd
