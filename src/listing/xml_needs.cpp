/*
 * Reads a listing through the XML reader and hands each machine's needs to the callback as the
 * machine's element closes. Depth counts open elements from the root at 1, so machines sit at 2
 * and their needs at 3.
 */
#include "listing/xml_needs.h"

namespace fp {

const XmlElementNames& XmlNeeds::ReportedElements() {
  static const XmlElementNames kNames = {"machine", "game", "rom", "disk", "device_ref", "biosset"};
  return kNames;
}

void XmlNeeds::Read(const std::string& path) {
  ReadXmlFile(path, ReportedElements(), *this);
}

void XmlNeeds::StartElement(std::string_view name, const XmlAttributes& attributes) {
  ++depth_;
  if (depth_ == 2) {
    inMachine_ = name == "machine" || name == "game";
    if (inMachine_) needs_.StartMachine(attributes);
  } else if (depth_ == 3 && inMachine_) {
    needs_.AddNeed(name, attributes);
  }
}

void XmlNeeds::EndElement(std::string_view) {
  // Checked before the decrement, so the closing machine is seen at the same depth as its start.
  if (depth_ == 2 && inMachine_) {
    inMachine_ = false;
    needsDone_(needs_.Finish());
  }
  --depth_;
}

}  // namespace fp
