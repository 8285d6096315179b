#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fp {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

// The attributes of one start tag, valid only during the call that hands them over.
class XmlAttributes {
 public:
  XmlAttributes(const XmlAttribute* items, std::size_t count) : items_(items), count_(count) {}

  // The value of the attribute `name`, or `fallback` when the tag does not carry it.
  std::string_view Get(std::string_view name, std::string_view fallback = {}) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (items_[i].name == name) return items_[i].value;
    }
    return fallback;
  }
  bool Has(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (items_[i].name == name) return true;
    }
    return false;
  }
  std::size_t Count() const { return count_; }
  const XmlAttribute& operator[](std::size_t i) const { return items_[i]; }

 private:
  const XmlAttribute* items_;
  std::size_t count_;
};

// What the parser tells its user, in document order. Names, values and texts come in the
// system's 8-bit text encoding (XmlTextFromUtf8), entities decoded.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void StartElement(std::string_view name, const XmlAttributes& attributes) = 0;
  virtual void EndElement(std::string_view name) = 0;
  // Character data of the innermost open element; one run of text may come in several pieces.
  // The start of a CDATA section comes as an empty piece.
  virtual void Text(std::string_view text) = 0;
};

// The XML parser: bytes in, in any number of pieces, and the document's events out through the
// handler. It checks that the document is well-formed and nothing more.
class XmlParser {
 public:
  explicit XmlParser(XmlHandler& handler);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // Parses the next `size` bytes, `last` for the piece that ends the document. False at the
  // document's first fault (FaultReason, FaultOffset); a failure of the handler ends the parsing
  // and leaves this call unchanged.
  bool Parse(const char* data, std::size_t size, bool last);
  // Why the document is not well-formed, in the parser's words ("mismatched tag").
  std::string FaultReason() const;
  // The offset of the fault, counted in the bytes given since the first call.
  std::uint64_t FaultOffset() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// A UTF-8 text as the parser hands texts out: unchanged on POSIX systems; on Windows in the ANSI
// code page, where the programs that read the gamelists expect 8-bit text, with "?" for each
// character the code page lacks.
std::string XmlTextFromUtf8(std::string_view utf8);

}  // namespace fp
