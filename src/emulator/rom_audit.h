#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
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
  // What the records of one machine's audit come to, counted as the emulator counts them.
  struct Tally {
    bool failed = false;  // a needed file missing, or any file of the wrong length
    // Whether the counts below are kept: only when some needed file was found but is not the
    // machine's own (`uncounted`) can they turn the answer.
    bool counting = false;
    bool uncounted = false;
    int required = 0;  // files that have a dump and are not optional
    int sharedRequired = 0;
    int found = 0;  // files found that are the machine's own, not a copy of a parent's
    int sharedFound = 0;
    // Files of the machine's own found by name in a parent's set folder, which may be copies of
    // the parent's files of that name: read only when the answer turns on them.
    std::vector<std::pair<std::string_view, const RomNeed*>> unsure;
    // Devices' files: whether one was found right in an archive, and those found in set
    // folders, taken for right but not read. To a machine that has no needed files of its own,
    // they decide whether it is there at all.
    bool deviceFileRight = false;
    std::vector<std::pair<std::string_view, const RomNeed*>> deviceFolderFiles;
  };
  // One file's record in the tally: needed or not, shared with a parent or not, found or not.
  static void Count(Tally& tally, bool required, bool shared, bool found);
  const MachineNeeds* Find(std::string_view name) const;
  // The sets searched for a machine's files: itself, then along "romof".
  std::vector<std::string_view> Chain(std::string_view name) const;
  // Whether some machine of `ancestors` has a ROM of that size and CRC, or of that name when it
  // has no dump.
  bool SharedRom(const std::vector<std::string_view>& ancestors, std::uint64_t size,
                 std::optional<std::uint32_t> crc, std::string_view name) const;
  bool SharedDisk(const std::vector<std::string_view>& ancestors, const DiskNeed& disk) const;
  // The ROM of that name and size of the machine of `set`, whose copy its set folder holds.
  const RomNeed* HeldRom(std::string_view set, const RomNeed& rom) const;
  // Finds a disk as the emulator does: by name along `path`, else a disk of the same SHA1 of a
  // machine of `path` by its own name along the rest of `path`.
  bool FindDisk(const DiskNeed& disk, const std::vector<std::string_view>& path);
  // Audits the files of `machine` in the sets of `path`, searched in that order. `ancestors`
  // are the machines whose files count as shared; a device's own files always do.
  void Audit(const MachineNeeds& machine, const std::vector<std::string_view>& path,
             const std::vector<std::string_view>* ancestors, Tally& tally);
  // The same for one of its ROMs.
  void AuditRom(const RomNeed& rom, const std::vector<std::string_view>& path,
                const std::vector<std::string_view>* ancestors, Tally& tally);

  RomCollection& collection_;
  TextArena texts_;
  std::vector<MachineNeeds> machines_;
  std::unordered_map<std::string_view, std::size_t> byName_;
};

}  // namespace fp
