#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emulator/rom_collection.h"
#include "text/text.h"

namespace fp {

// How well a ROM or disk was dumped, as the listing says.
enum class DumpStatus { kGood, kBadDump, kNoDump };

// One "rom" of a machine in the emulator's XML listing.
struct RomNeed {
  std::string_view name;
  std::string_view merge;  // its name in the parent's set, when shared
  std::string_view bios;   // the BIOS option it belongs to, if any
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool hasCrc = false;
  DumpStatus status = DumpStatus::kGood;
  bool optional = false;
};

// One "disk" (CHD) of a machine.
struct DiskNeed {
  std::string_view name;
  std::string_view sha1;
  std::string_view merge;
  DumpStatus status = DumpStatus::kGood;
  bool optional = false;
};

// One "biosset" of a machine: an option of the BIOS ROMs it can start with.
struct BiosSet {
  std::string_view name;
  std::string_view description;
  bool isDefault = false;
};

// What a machine needs of the ROM folders, with the machines it takes files from.
struct MachineNeeds {
  std::string_view name;
  std::string_view cloneOf;
  std::string_view romOf;  // its parent, or the BIOS it runs on
  std::vector<RomNeed> roms;
  std::vector<DiskNeed> disks;
  std::vector<std::string_view> deviceRefs;  // every device it is built of, as listed
  std::vector<BiosSet> biosSets;
};

// Judges whether a machine's files are all in the ROM folders, as the emulator's own audit does:
// every ROM that has a dump and is not optional, in its own set or along its "romof" chain
// (parent, then BIOS) with the right size (a wrong CRC still runs); the ROMs of every device it
// uses, in the device's set or along the machine's chain; every dumped disk as
// "<set>/<disk>.chd" along the chain. A machine that needs no files is available.
class RomAudit {
 public:
  explicit RomAudit(RomCollection& collection) : collection_(collection) {}

  // Where the texts of the needs handed to AddMachine may be kept for the audit's lifetime.
  TextArena& Texts() { return texts_; }
  // Adds a machine of the listing; its texts must outlive the audit. A later machine of the same
  // name replaces it.
  void AddMachine(MachineNeeds needs);

  // Whether the machine of that name has all its files; false for a machine never added.
  bool IsAvailable(std::string_view name);

 private:
  const MachineNeeds* Find(std::string_view name) const;
  // The sets searched for a machine's files: itself, then along "romof".
  std::vector<std::string_view> Chain(std::string_view name) const;
  // Whether the files of `machine` lie in the sets of `path`, searched in that order.
  bool HasFiles(const MachineNeeds& machine, const std::vector<std::string_view>& path);

  RomCollection& collection_;
  TextArena texts_;
  std::vector<MachineNeeds> machines_;
  std::unordered_map<std::string_view, std::size_t> byName_;
};

}  // namespace fp
