#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml_reader.h"
#include "xml/growing_file.h"
#include "xml/xml_skip_filter.h"

namespace fp {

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
