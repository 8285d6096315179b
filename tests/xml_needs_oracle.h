#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "emulator/machine_needs.h"
#include "listing/needs_builder.h"
#include "text/text.h"
#include "xml/xml_file.h"

namespace fp::test {

// What every machine of an XML listing needs, read by depth alone straight from the parser's
// events: the oracle the listing's reading by element path is checked against.
class XmlNeedsOracle final : public XmlHandler {
 public:
  using NeedsDone = std::function<void(MachineNeeds&)>;

  XmlNeedsOracle(TextArena& texts, NeedsDone needsDone)
      : needs_(texts), needsDone_(std::move(needsDone)) {}

  void Read(const std::string& path) {
    ReadXmlFile({path}, {"machine", "game", "rom", "disk", "device_ref", "biosset"}, *this);
  }

  void StartElement(std::string_view name, const XmlAttributes& attributes) override {
    ++depth_;
    if (depth_ == 2) {
      inMachine_ = name == "machine" || name == "game";
      if (inMachine_) needs_.StartMachine(attributes);
    } else if (depth_ == 3 && inMachine_) {
      if (name == "rom") needs_.AddRom(attributes);
      if (name == "disk") needs_.AddDisk(attributes);
      if (name == "device_ref") needs_.AddDeviceRef(attributes);
      if (name == "biosset") needs_.AddBiosSet(attributes);
    }
  }
  void EndElement(std::string_view) override {
    if (depth_ == 2 && inMachine_) {
      inMachine_ = false;
      needsDone_(needs_.Finish());
    }
    --depth_;
  }
  void Text(std::string_view) override {}

 private:
  NeedsBuilder needs_;
  NeedsDone needsDone_;
  int depth_ = 0;
  bool inMachine_ = false;
};

}  // namespace fp::test
