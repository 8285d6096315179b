// Stands in for the XmlLite reader until it is written: a run that needs an XML listing ends
// with this failure instead of failing to link.
#include "platform/run_error.h"
#include "platform/xml_reader.h"

namespace fp {

void ReadXmlFile(const std::string& path, const XmlElementNames&, XmlHandler&) {
  throw RunError("Cannot read XML file " + path + ": no XML reader on this system");
}

}  // namespace fp
