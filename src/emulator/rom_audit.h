#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emulator/machine_needs.h"
#include "emulator/rom_collection.h"
#include "text/text.h"

namespace fp {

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
