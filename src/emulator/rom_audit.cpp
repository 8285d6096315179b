#include "emulator/rom_audit.h"

#include <algorithm>
#include <optional>

namespace fp {
namespace {

// No "romof" chain in a listing is near this long; a longer one is a loop.
constexpr std::size_t kMaxChain = 16;

}  // namespace

void RomAudit::AddMachine(MachineNeeds needs) {
  // Kept for the whole run: no room to grow.
  needs.roms.shrink_to_fit();
  needs.disks.shrink_to_fit();
  needs.deviceRefs.shrink_to_fit();
  needs.biosSets.shrink_to_fit();
  auto [at, added] = byName_.try_emplace(needs.name, machines_.size());
  if (added) {
    machines_.push_back(std::move(needs));
  } else {
    machines_[at->second] = std::move(needs);
  }
}

const MachineNeeds* RomAudit::Find(std::string_view name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : &machines_[found->second];
}

std::vector<std::string_view> RomAudit::Chain(std::string_view name) const {
  std::vector<std::string_view> chain;
  while (!name.empty() && chain.size() < kMaxChain &&
         std::find(chain.begin(), chain.end(), name) == chain.end()) {
    chain.push_back(name);
    const MachineNeeds* machine = Find(name);
    if (!machine) break;
    name = machine->romOf;
  }
  return chain;
}

bool RomAudit::SharedRom(const std::vector<std::string_view>& ancestors, std::uint64_t size,
                         std::optional<std::uint32_t> crc, std::string_view name) const {
  for (std::string_view ancestor : ancestors) {
    const MachineNeeds* machine = Find(ancestor);
    if (!machine) continue;
    for (const RomNeed& rom : machine->roms) {
      if (rom.size != size) continue;
      if (crc ? rom.hasCrc && rom.status != DumpStatus::kNoDump && rom.crc == *crc
              : rom.name == name) {
        return true;
      }
    }
  }
  return false;
}

bool RomAudit::SharedDisk(const std::vector<std::string_view>& ancestors,
                          const DiskNeed& disk) const {
  const bool dumped = disk.status != DumpStatus::kNoDump && !disk.sha1.empty();
  for (std::string_view ancestor : ancestors) {
    const MachineNeeds* machine = Find(ancestor);
    if (!machine) continue;
    for (const DiskNeed& other : machine->disks) {
      if (dumped ? other.sha1 == disk.sha1 : other.name == disk.name) return true;
    }
  }
  return false;
}

const RomNeed* RomAudit::HeldRom(std::string_view set, const RomNeed& rom) const {
  if (const MachineNeeds* holder = Find(set)) {
    for (const RomNeed& held : holder->roms) {
      if (held.name == rom.name && held.size == rom.size && held.hasCrc) return &held;
    }
  }
  return nullptr;
}

bool RomAudit::FindDisk(const DiskNeed& disk, const std::vector<std::string_view>& path) {
  for (std::string_view set : path) {
    if (collection_.HasDisk(set, disk.name)) return true;
  }
  // A clone's disk that is its parent's under another name lies in the parent's set by that.
  if (disk.sha1.empty()) return false;
  for (std::size_t from = 0; from < path.size(); ++from) {
    const MachineNeeds* machine = Find(path[from]);
    if (!machine) continue;
    for (const DiskNeed& other : machine->disks) {
      if (other.name == disk.name || other.sha1 != disk.sha1) continue;
      for (std::size_t set = from; set < path.size(); ++set) {
        if (collection_.HasDisk(path[set], other.name)) return true;
      }
    }
  }
  return false;
}

void RomAudit::Count(Tally& tally, bool required, bool shared, bool found) {
  if (required) {
    ++tally.required;
    if (shared) ++tally.sharedRequired;
  }
  if (found) {
    ++tally.found;
    if (shared) ++tally.sharedFound;
  }
}

void RomAudit::AuditRom(const RomNeed& rom, const std::vector<std::string_view>& path,
                        const std::vector<std::string_view>* ancestors, Tally& tally) {
  const bool dumped = rom.status != DumpStatus::kNoDump;
  const std::optional<std::uint32_t> crc =
      rom.hasCrc && dumped ? std::optional(rom.crc) : std::nullopt;
  const bool required = dumped && !rom.optional;
  auto isShared = [&] { return !ancestors || SharedRom(*ancestors, rom.size, crc, rom.name); };
  RomLookup found;
  std::string_view holder;
  for (std::string_view set : path) {
    found = collection_.FindRom(set, rom.name, crc);
    if (found.found) {
      holder = set;
      break;
    }
  }
  // The first file found answers; an empty one counts as none.
  if (!found.found || found.size == 0) {
    if (required) tally.failed = true;
    if (tally.counting) Count(tally, required, isShared(), false);
    return;
  }
  // A file of the wrong size fails the machine even where none was needed.
  if (found.size != rom.size) tally.failed = true;
  // Set folders are not read: a file of the machine's own set is taken for the right one, and
  // one in a parent's set for the parent's file of that name, if it has one.
  std::uint32_t actual = crc.value_or(0);
  if (found.hasCrc) {
    actual = found.crc;
  } else if (const RomNeed* held = holder != path.front() ? HeldRom(holder, rom) : nullptr) {
    actual = held->crc;
    if (crc && actual != *crc && ancestors && !isShared()) {
      if (required) tally.uncounted = true;
      if (tally.counting) {
        Count(tally, required, false, false);
        tally.unsure.emplace_back(holder, &rom);
      }
      return;
    }
  }
  const bool good = found.size == rom.size && (!crc || actual == *crc);
  // A wrong file counts as none of the machine's own when it is a copy of a parent's; to the
  // emulator, a device's wrong file is always one.
  const bool own = good || (ancestors && !SharedRom(*ancestors, found.size, actual, rom.name));
  if (required && !own) tally.uncounted = true;
  if (!ancestors && good) {
    if (found.hasCrc) {
      tally.deviceFileRight = true;
    } else if (crc) {
      tally.deviceFolderFiles.emplace_back(holder, &rom);
    } else {
      tally.deviceFileRight = true;
    }
  }
  if (tally.counting) Count(tally, required, isShared(), own);
}

void RomAudit::Audit(const MachineNeeds& machine, const std::vector<std::string_view>& path,
                     const std::vector<std::string_view>* ancestors, Tally& tally) {
  for (const RomNeed& rom : machine.roms) AuditRom(rom, path, ancestors, tally);
  for (const DiskNeed& disk : machine.disks) {
    const bool required = disk.status != DumpStatus::kNoDump && !disk.optional;
    const bool found = FindDisk(disk, path);
    if (!found && required) tally.failed = true;
    if (tally.counting) Count(tally, required, !ancestors || SharedDisk(*ancestors, disk), found);
  }
}

bool RomAudit::IsAvailable(std::string_view name) {
  const MachineNeeds* machine = Find(name);
  if (!machine) return false;
  const std::vector<std::string_view> chain = Chain(name);
  const std::vector<std::string_view> ancestors(chain.begin() + 1, chain.end());
  std::vector<std::string_view> devices = machine->deviceRefs;
  std::sort(devices.begin(), devices.end());
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  auto audit = [&](Tally& tally) {
    Audit(*machine, chain, &ancestors, tally);
    // A device's files lie in its own set, or with the machine's.
    for (std::string_view deviceName : devices) {
      const MachineNeeds* device = Find(deviceName);
      if (!device || device == machine) continue;
      std::vector<std::string_view> path = Chain(deviceName);
      path.insert(path.end(), chain.begin(), chain.end());
      Audit(*device, path, nullptr, tally);
    }
  };
  Tally first;
  audit(first);
  if (first.failed) return false;
  // Every needed file found is the machine's own: the emulator cannot take the set for absent,
  // unless all it needs are devices' files, of which none is right.
  if (!first.uncounted) {
    const bool ownNeeds =
        std::any_of(machine->roms.begin(), machine->roms.end(),
                    [](const RomNeed& rom) {
                      return rom.status != DumpStatus::kNoDump && !rom.optional;
                    }) ||
        std::any_of(machine->disks.begin(), machine->disks.end(), [](const DiskNeed& disk) {
          return disk.status != DumpStatus::kNoDump && !disk.optional;
        });
    if (ownNeeds || first.deviceFileRight || first.deviceFolderFiles.empty()) return true;
    return std::any_of(
        first.deviceFolderFiles.begin(), first.deviceFolderFiles.end(), [&](const auto& file) {
          return collection_.FolderFileCrc(file.first, file.second->name) == file.second->crc;
        });
  }
  Tally tally;
  tally.counting = true;
  audit(tally);
  // Only files shared with the parent found, while the machine has files of its own or none
  // of the shared ones is there: the emulator takes the set for absent.
  auto absent = [&] {
    return tally.found == tally.sharedFound && tally.required > 0 &&
           (tally.required != tally.sharedRequired || tally.sharedFound == 0);
  };
  for (const auto& [set, rom] : tally.unsure) {
    if (!absent()) break;
    const std::optional<std::uint32_t> actual = collection_.FolderFileCrc(set, rom->name);
    if (actual && (*actual == rom->crc || !SharedRom(ancestors, rom->size, *actual, rom->name)))
      ++tally.found;
  }
  return !absent();
}

}  // namespace fp
