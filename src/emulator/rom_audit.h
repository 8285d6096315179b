#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
// "<set>/<disk>.chd" along the chain; and not taken for absent, as the emulator takes a set of
// which only files shared with its parent (or BIOS, or devices) are found right. A machine that
// needs no files is available.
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
  // A file found in a set folder whose CRC the verdict may turn on: it is read only then.
  struct Unsure {
    std::string path;
    const RomNeed* rom;
    bool shared;  // the ROM is one of a parent's, or a device's
    const std::vector<std::string_view>* ancestors;
  };
  // The counts of one machine's audit, as the emulator keeps them to tell a set it does not
  // have from one it has with faults.
  struct Tally {
    bool failed = false;  // a needed file missing, or any file of the wrong length
    int required = 0;     // files that have a dump and are not optional
    int sharedRequired = 0;
    int found = 0;  // files found right, or wrong and no copy of a parent's file
    int sharedFound = 0;
    std::vector<Unsure> unsure;
    // Only files shared with the parent found, while the machine has files of its own or none
    // of the shared ones is there: the emulator takes the set for absent.
    bool Absent(int found, int sharedFound) const;
  };
  const MachineNeeds* Find(std::string_view name) const;
  // The sets searched for a machine's files: itself, then along "romof".
  std::vector<std::string_view> Chain(std::string_view name) const;
  // Whether some machine of `ancestors`, or a device of one, has a ROM of that size and CRC, or
  // of that name when it has no dump.
  bool SharedRom(const std::vector<std::string_view>& ancestors, std::uint64_t size,
                 std::optional<std::uint32_t> crc, std::string_view name) const;
  // Whether some machine of `ancestors` has a disk of that SHA1, or of that name when none.
  bool SharedDisk(const std::vector<std::string_view>& ancestors, std::string_view sha1,
                  std::string_view name) const;
  // Finds a disk as the emulator does: by name along `path`, else a disk of the same SHA1 of a
  // machine of `path` by its own name along the rest of `path`. The answer is the SHA1 its
  // header gives.
  std::optional<std::string> FindDisk(const DiskNeed& disk,
                                      const std::vector<std::string_view>& path);
  // Audits the files of `machine` in the sets of `path`, searched in that order. `ancestors`
  // are the machines whose files count as shared; a device's own files always do.
  void Audit(const MachineNeeds& machine, const std::vector<std::string_view>& path,
             const std::vector<std::string_view>* ancestors, Tally& tally);
  // The same for one of its ROMs.
  void AuditRom(const RomNeed& rom, const std::vector<std::string_view>& path,
                const std::vector<std::string_view>* ancestors, Tally& tally);
  // Counts a file found right, or wrong, as the emulator does.
  void CountFound(Tally& tally, const RomNeed& rom, bool shared, bool right,
                  const std::vector<std::string_view>* ancestors, std::uint32_t actual) const;
  // Whether the emulator takes the set for present, reading set folders' files only as long as
  // the answer turns on them.
  bool Present(Tally& tally);

  RomCollection& collection_;
  TextArena texts_;
  std::vector<MachineNeeds> machines_;
  std::unordered_map<std::string_view, std::size_t> byName_;
};

}  // namespace fp
