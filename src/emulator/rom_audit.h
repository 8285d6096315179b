#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/machine_needs.h"
#include "emulator/rom_collection.h"
#include "text/memory_resources.h"
#include "text/text.h"
#include "text/text_view_map.h"

namespace fp {

// Judges whether a machine's files are all in the ROM folders, as the emulator's own audit does:
// every ROM that has a dump and is not optional, in its own set or along its "romof" chain
// (parent, then BIOS) with the right size (a wrong CRC still runs); the ROMs of every device it
// uses, in the device's set or along the machine's chain; every dumped disk as
// "<set>/<disk>.chd" along the chain; and not taken for absent, as the emulator takes a set of
// which only files shared with its parent (or BIOS, or devices) are found right. A machine that
// needs no files is available.
//
// It holds every machine of the listing until the last one is in (a parent, a BIOS or a device
// may come after the machines that use it), so it keeps only what the judgement reads, packed:
// machine names by number, each machine's ROMs, disks and devices as arrays in one arena.
class RomAudit {
 public:
  explicit RomAudit(RomCollection& collection);

  // Where the texts of the needs handed to AddMachine may be kept for the audit's lifetime.
  TextArena& Texts() { return texts_; }
  // Adds a machine of the listing; its texts must outlive the audit. A later machine of the same
  // name replaces it.
  void AddMachine(const MachineNeeds& needs);

  // Whether the machine of that name has all its files; false for a machine never added.
  bool IsAvailable(std::string_view name);
  // The same for each of `names`, judged on a few threads once every machine is added.
  std::vector<bool> AreAvailable(const std::vector<std::string_view>& names);

 private:
  // A machine's name by number: equal names, equal numbers.
  using NameId = std::uint32_t;
  static constexpr NameId kNoName = ~NameId{0};
  static constexpr std::uint32_t kNoMachine = ~std::uint32_t{0};

  // One ROM, as the judgement reads it; the listing of a present-day emulator has a third of a
  // million. A name is at most one tag long, far under the bits its size is given.
  struct Rom {
    const char* name;
    std::uint64_t size;
    std::uint32_t crc;
    std::uint32_t nameSize : 29;
    std::uint32_t hasCrc : 1;
    std::uint32_t dumped : 1;
    std::uint32_t optional : 1;
    std::string_view Name() const { return {name, nameSize}; }
  };
  struct Disk {
    std::string_view name;
    std::string_view sha1;
    bool dumped;
    bool optional;
  };
  struct Machine {
    NameId romOf = kNoName;
    std::span<const Rom> roms;
    std::span<const Disk> disks;
    std::span<const NameId> devices;  // each once
  };
  struct Name {
    std::string_view text;
    std::uint32_t machine = kNoMachine;
  };
  using Chain = std::vector<NameId>;

  // A file found in a set folder whose CRC the verdict may turn on: it is read only then.
  struct Unsure {
    std::string path;
    const Rom* rom;
    bool shared;  // the ROM is one of a parent's, or a device's
    const Chain* ancestors;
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

  NameId Intern(std::string_view name);
  template <class T>
  std::span<const T> Keep(const std::vector<T>& items);
  const Machine* Find(NameId name) const;
  std::string_view Text(NameId name) const { return names_[name].text; }
  // The sets searched for a machine's files: itself, then along "romof".
  Chain ChainOf(NameId name) const;
  // Whether some machine of `ancestors`, or a device of one, has a ROM of that size and CRC, or
  // of that name when it has no dump.
  bool SharedRom(const Chain& ancestors, std::uint64_t size, std::optional<std::uint32_t> crc,
                 std::string_view name) const;
  // Whether some machine of `ancestors` has a disk of that SHA1, or of that name when none.
  bool SharedDisk(const Chain& ancestors, std::string_view sha1, std::string_view name) const;
  // Finds a disk as the emulator does: by name along `path`, else a disk of the same SHA1 of a
  // machine of `path` by its own name along the rest of `path`. The answer is the SHA1 its
  // header gives.
  std::optional<std::string> FindDisk(const Disk& disk, const Chain& path);
  // Audits the files of `machine` in the sets of `path`, searched in that order. `ancestors`
  // are the machines whose files count as shared; a device's own files always do.
  void Audit(const Machine& machine, const Chain& path, const Chain* ancestors, Tally& tally);
  // The same for one of its ROMs.
  void AuditRom(const Rom& rom, const Chain& path, const Chain* ancestors, Tally& tally);
  // Counts a file found right, or wrong, as the emulator does.
  void CountFound(Tally& tally, const Rom& rom, bool shared, bool right, const Chain* ancestors,
                  std::uint32_t actual) const;
  // Whether the emulator takes the set for present, reading set folders' files only as long as
  // the answer turns on them.
  bool Present(Tally& tally);

  RomCollection& collection_;
  TextArena texts_;
  // The machines' ROMs, disks and devices; only ever added to.
  LargeBlockResource arrays_;
  std::vector<Machine> machines_;
  std::vector<Name> names_;
  TextTable<NameId> byText_;
};

}  // namespace fp
