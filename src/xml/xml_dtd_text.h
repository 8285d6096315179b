#pragma once

// The text of a document type declaration and its references, for the document-type filter:
// names, literals, character references and UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fp::xml_dtd {

inline constexpr std::size_t kNpos = std::string_view::npos;
// A reference whose name runs longer than this is left for the parser to judge.
inline constexpr std::size_t kMaxReferenceUnits = 256;
// Entities may refer to entities; a chain this deep is taken for a loop.
inline constexpr int kMaxDepth = 32;
// More entity text than this is an attack on the reader rather than a listing.
inline constexpr std::uint64_t kMaxExpansion = std::uint64_t{64} << 20;

// The blanks of XML: space, tab, CR and LF.
bool IsBlank(unsigned c);

// Where a name in a reference or a declaration ends.
bool EndsName(unsigned c);
// One of the five entities every parser knows.
bool IsPredefined(std::string_view name);
bool StartsWith(std::string_view text, std::string_view prefix);
// Appends a character as UTF-8; a surrogate becomes U+FFFD.
void AppendCharacter(std::uint32_t code, std::string& out);

// The next code point of UTF-8 text; U+FFFD for a byte that starts none.
std::uint32_t NextUtf8(std::string_view text, std::size_t& i);

// The character of the digits of a character reference ("#65", "#x41"), or 0 when they name none.
std::uint32_t CharacterReference(std::string_view name);

// Declaration text, read a token at a time.
void SkipBlanks(std::string_view& text);
std::string_view Token(std::string_view& text);
bool Literal(std::string_view& text, std::string_view& value);

// Past the ">" that ends the declaration, quoted literals passed over.
void SkipDeclaration(std::string_view& text);
void SkipPast(std::string_view& text, char close);

// An entity's literal with its character references replaced, as the declaration defines it.
std::string EntityValue(std::string_view literal);

}  // namespace fp::xml_dtd
