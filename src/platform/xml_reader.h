#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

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

// What a streaming XML reader tells its user, in document order. Names, values and texts come in
// the system's 8-bit text encoding (XmlTextFromUtf8), entities decoded.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void StartElement(std::string_view name, const XmlAttributes& attributes) = 0;
  virtual void EndElement(std::string_view name) = 0;
  // Character data of the innermost open element; one run of text may come in several pieces.
  virtual void Text(std::string_view text) = 0;
  // How many bytes of the file have been read so far, out of `total`.
  virtual void Progress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

// The elements a reader reports: the root element and, inside a reported element, those whose
// names are listed. Any other element is passed over with everything inside it.
using XmlElementNames = std::vector<std::string>;

inline bool IsReportedElement(const XmlElementNames& names, std::string_view name) {
  for (const std::string& reported : names) {
    if (reported == name) return true;
  }
  return false;
}

// A file that another program is still writing: its reader waits at the end for more until the
// writing has ended.
class GrowingFile {
 public:
  virtual ~GrowingFile() = default;
  // Waits up to `milliseconds` for the writing to end; true once it has.
  virtual bool WaitForEnd(int milliseconds) = 0;
  // The size the file is thought to reach, for progress.
  virtual std::uint64_t ExpectedSize() const = 0;
  // Opens the file for reading, which may have been renamed or removed since it was first opened
  // by the one that knows it; false when it cannot.
  virtual bool Open(InputFile& file) = 0;
};

// Streams the XML file at `path` through `handler`, never holding the whole document. Raises
// "Cannot open file <path>", the error-code texts when reading fails, and
// "Cannot read XML file <path>: <reason> at line <n>" when the file is not well-formed. A
// `growing` file is read as it is written; while the reading waits for more, the handler hears of
// its progress now and then all the same.
void ReadXmlFile(const std::string& path, const XmlElementNames& reported, XmlHandler& handler,
                 GrowingFile* growing = nullptr);

// A UTF-8 text as the reader hands texts out: unchanged on POSIX systems; on Windows in the ANSI
// code page, where the programs that read the gamelists expect 8-bit text, with "?" for each
// character the code page lacks.
std::string XmlTextFromUtf8(std::string_view utf8);

}  // namespace fp
