#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "emulator/machine_needs.h"
#include "listing/needs_builder.h"
#include "platform/xml_reader.h"
#include "text/text.h"

namespace fp {

// Reads what every machine of an XML listing needs of the ROM folders: its ROMs, disks, devices
// and BIOS options, devices and BIOS sets included, and hands each machine's needs on as the
// machine ends. It reads the listing on its own, so that it can run beside the reading of the
// games; every other element is passed over.
class XmlNeeds final : public XmlHandler {
 public:
  using NeedsDone = std::function<void(MachineNeeds&)>;

  // The texts of the needs are kept in `texts`.
  XmlNeeds(TextArena& texts, NeedsDone needsDone)
      : needs_(texts), needsDone_(std::move(needsDone)) {}

  // Reads the listing file; failures of the file or of its XML end the reading.
  void Read(const std::string& path);

  static const XmlElementNames& ReportedElements();

  void StartElement(std::string_view name, const XmlAttributes& attributes) override;
  void EndElement(std::string_view name) override;
  void Text(std::string_view) override {}

 private:
  NeedsBuilder needs_;
  NeedsDone needsDone_;
  int depth_ = 0;
  bool inMachine_ = false;
};

}  // namespace fp
