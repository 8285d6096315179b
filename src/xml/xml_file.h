#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/xml_reader.h"
#include "xml/xml_skip_filter.h"

namespace fp {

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

// The bytes of an XML file: the file at `path` as it stands, or, with `growing`, as it is written.
struct XmlFileBytes {
  std::string path;
  GrowingFile* growing = nullptr;
};

// How many bytes of the file have been read so far, out of the size it is thought to reach.
using XmlProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Streams the XML file through `handler`, never holding the whole document, with the elements that
// are not `taken` cut out before the parser sees them. Raises "Cannot open file <path>", the
// error-code texts when reading fails, and "Cannot read XML file <path>: <reason> at line <n>"
// when the file is not well-formed. A growing file is read as it is written; while the reading
// waits for more, `progress` hears of it now and then all the same.
void ReadXmlFile(const XmlFileBytes& bytes, const XmlElementNames& taken, XmlHandler& handler,
                 const XmlProgress& progress = {});

}  // namespace fp
