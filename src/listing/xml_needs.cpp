#include "listing/xml_needs.h"

#include <algorithm>
#include <charconv>

namespace fp {
namespace {

DumpStatus StatusOf(const XmlAttributes& attributes) {
  const std::string_view value = attributes.Get("status");
  return value == "nodump"    ? DumpStatus::kNoDump
         : value == "baddump" ? DumpStatus::kBadDump
                              : DumpStatus::kGood;
}

}  // namespace

const XmlElementNames& XmlNeeds::ReportedElements() {
  static const XmlElementNames kNames = {"machine", "game", "rom", "disk", "device_ref", "biosset"};
  return kNames;
}

void XmlNeeds::Read(const std::string& path) {
  ReadXmlFile(path, ReportedElements(), *this);
}

std::string_view XmlNeeds::KeepOnce(std::string_view text) {
  if (text.empty()) return {};
  auto found = keptOnce_.find(text);
  if (found != keptOnce_.end()) return *found;
  return *keptOnce_.insert(Keep(text)).first;
}

void XmlNeeds::StartElement(std::string_view name, const XmlAttributes& attributes) {
  ++depth_;
  if (depth_ == 2) {
    inMachine_ = name == "machine" || name == "game";
    if (!inMachine_) return;
    needs_ = MachineNeeds{};
    needs_.name = Keep(attributes.Get("name"));
    needs_.cloneOf = Keep(attributes.Get("cloneof"));
    const std::string_view romOf = attributes.Get("romof");
    needs_.romOf = romOf == needs_.cloneOf ? needs_.cloneOf : Keep(romOf);
    return;
  }
  if (depth_ != 3 || !inMachine_) return;
  if (name == "rom") {
    RomNeed& rom = needs_.roms.emplace_back();
    rom.name = Keep(attributes.Get("name"));
    const std::string_view merge = attributes.Get("merge");
    rom.merge = merge == rom.name ? rom.name : Keep(merge);
    rom.bios = KeepOnce(attributes.Get("bios"));
    const std::string_view size = attributes.Get("size");
    std::from_chars(size.data(), size.data() + size.size(), rom.size);
    const std::string_view crc = attributes.Get("crc");
    rom.hasCrc =
        crc.size() == 8 && std::from_chars(crc.data(), crc.data() + crc.size(), rom.crc, 16).ptr ==
                               crc.data() + crc.size();
    rom.status = StatusOf(attributes);
    rom.optional = attributes.Get("optional") == "yes";
  } else if (name == "disk") {
    DiskNeed& disk = needs_.disks.emplace_back();
    disk.name = Keep(attributes.Get("name"));
    disk.sha1 = Keep(attributes.Get("sha1"));
    disk.merge = Keep(attributes.Get("merge"));
    disk.status = StatusOf(attributes);
    disk.optional = attributes.Get("optional") == "yes";
  } else if (name == "device_ref") {
    needs_.deviceRefs.push_back(KeepOnce(attributes.Get("name")));
  } else if (name == "biosset") {
    needs_.biosSets.push_back({KeepOnce(attributes.Get("name")),
                               Keep(attributes.Get("description")),
                               attributes.Get("default") == "yes"});
  }
}

void XmlNeeds::EndElement(std::string_view) {
  if (depth_ == 2 && inMachine_) {
    inMachine_ = false;
    // Each device once: a machine lists one for each place it is used.
    std::vector<std::string_view>& devices = needs_.deviceRefs;
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    needsDone_(needs_);
  }
  --depth_;
}

}  // namespace fp
