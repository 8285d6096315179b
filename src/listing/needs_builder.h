/*
 * Collects one machine's needs from the XML reader's element callbacks. StartMachine resets the
 * needs, each Add call appends for one child element, and Finish removes duplicate device refs and
 * returns the needs by reference. Every text is copied into the caller's arena, so the views live
 * as long as that arena does. Device and BIOS names are interned across machines in keptOnce_, so
 * recurring ones share one stored copy.
 */
#pragma once

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "emulator/machine_needs.h"
#include "platform/xml_reader.h"
#include "text/text.h"

namespace fp {

// The needs of the machine being read, from its element and the elements in it, their texts
// kept in an arena.
class NeedsBuilder {
 public:
  explicit NeedsBuilder(TextArena& texts) : texts_(texts) {}

  void StartMachine(const XmlAttributes& attributes) {
    needs_ = MachineNeeds{};
    needs_.name = Keep(attributes.Get("name"));
    needs_.cloneOf = Keep(attributes.Get("cloneof"));
    const std::string_view romOf = attributes.Get("romof");
    // When romof equals cloneof, the already stored view is reused rather than storing a second
    // copy.
    needs_.romOf = romOf == needs_.cloneOf ? needs_.cloneOf : Keep(romOf);
  }

  void AddRom(const XmlAttributes& attributes) {
    RomNeed& rom = needs_.roms.emplace_back();
    rom.name = Keep(attributes.Get("name"));
    const std::string_view merge = attributes.Get("merge");
    rom.merge = merge == rom.name ? rom.name : Keep(merge);
    rom.bios = KeepOnce(attributes.Get("bios"));
    const std::string_view size = attributes.Get("size");
    // On empty or non-numeric text, from_chars leaves rom.size as emplace_back made it.
    std::from_chars(size.data(), size.data() + size.size(), rom.size);
    const std::string_view crc = attributes.Get("crc");
    // Only exactly eight hex digits, all consumed, give a CRC: "1a2b3c4d" passes, while "1a2b3c4"
    // or "1a2b3c4g" leave hasCrc false.
    rom.hasCrc =
        crc.size() == 8 && std::from_chars(crc.data(), crc.data() + crc.size(), rom.crc, 16).ptr ==
                               crc.data() + crc.size();
    rom.status = StatusOf(attributes);
    // Only the exact text "yes" marks a ROM optional.
    rom.optional = attributes.Get("optional") == "yes";
  }

  void AddDisk(const XmlAttributes& attributes) {
    DiskNeed& disk = needs_.disks.emplace_back();
    disk.name = Keep(attributes.Get("name"));
    disk.sha1 = Keep(attributes.Get("sha1"));
    disk.merge = Keep(attributes.Get("merge"));
    disk.status = StatusOf(attributes);
    disk.optional = attributes.Get("optional") == "yes";
  }

  void AddDeviceRef(const XmlAttributes& attributes) {
    needs_.deviceRefs.push_back(KeepOnce(attributes.Get("name")));
  }

  void AddBiosSet(const XmlAttributes& attributes) {
    needs_.biosSets.push_back({KeepOnce(attributes.Get("name")),
                               Keep(attributes.Get("description")),
                               attributes.Get("default") == "yes"});
  }

  // The machine's needs once it ends, each device once: a machine lists one for each place it
  // is used.
  MachineNeeds& Finish() {
    std::vector<std::string_view>& devices = needs_.deviceRefs;
    // Sorting makes duplicates adjacent for unique, so the order becomes alphabetical, not the
    // listing's. Example: "z80", "ay8910", "z80" becomes "ay8910", "z80".
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    // The next StartMachine overwrites this object, so the caller must take what it needs first.
    return needs_;
  }

 private:
  static DumpStatus StatusOf(const XmlAttributes& attributes) {
    const std::string_view value = attributes.Get("status");
    // Any other value, including a missing status, counts as good.
    return value == "nodump"    ? DumpStatus::kNoDump
           : value == "baddump" ? DumpStatus::kBadDump
                                : DumpStatus::kGood;
  }

  std::string_view Keep(std::string_view text) { return texts_.Store(text); }
  // The names of devices and BIOS options recur from machine to machine: each is kept once.
  std::string_view KeepOnce(std::string_view text) {
    if (text.empty()) return {};
    auto found = keptOnce_.find(text);
    if (found != keptOnce_.end()) return *found;
    // The set holds views into the arena, so its keys stay valid as long as the arena does.
    return *keptOnce_.insert(Keep(text)).first;
  }

  TextArena& texts_;
  MachineNeeds needs_;
  std::unordered_set<std::string_view> keptOnce_;
};

}  // namespace fp
