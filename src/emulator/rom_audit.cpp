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
  auto holds = [&](const MachineNeeds& machine) {
    return std::any_of(machine.roms.begin(), machine.roms.end(), [&](const RomNeed& rom) {
      if (rom.size != size) return false;
      return crc ? rom.hasCrc && rom.status != DumpStatus::kNoDump && rom.crc == *crc
                 : rom.name == name;
    });
  };
  for (std::string_view ancestor : ancestors) {
    const MachineNeeds* machine = Find(ancestor);
    if (!machine) continue;
    if (holds(*machine)) return true;
    // The emulator looks through every device of the parent's machine too.
    for (std::string_view device : machine->deviceRefs) {
      const MachineNeeds* held = Find(device);
      if (held && held != machine && holds(*held)) return true;
    }
  }
  return false;
}

bool RomAudit::SharedDisk(const std::vector<std::string_view>& ancestors, std::string_view sha1,
                          std::string_view name) const {
  for (std::string_view ancestor : ancestors) {
    const MachineNeeds* machine = Find(ancestor);
    if (!machine) continue;
    for (const DiskNeed& other : machine->disks) {
      if (!sha1.empty() ? other.sha1 == sha1 : other.name == name) return true;
    }
  }
  return false;
}

std::optional<std::string> RomAudit::FindDisk(const DiskNeed& disk,
                                              const std::vector<std::string_view>& path) {
  for (std::string_view set : path) {
    if (std::optional<std::string> sha1 = collection_.FindDisk(set, disk.name)) return sha1;
  }
  // A clone's disk that is its parent's under another name lies in the parent's set by that.
  if (disk.sha1.empty()) return std::nullopt;
  for (std::size_t from = 0; from < path.size(); ++from) {
    const MachineNeeds* machine = Find(path[from]);
    if (!machine) continue;
    for (const DiskNeed& other : machine->disks) {
      if (other.name == disk.name || other.sha1 != disk.sha1) continue;
      for (std::size_t set = from; set < path.size(); ++set) {
        if (std::optional<std::string> sha1 = collection_.FindDisk(path[set], other.name))
          return sha1;
      }
    }
  }
  return std::nullopt;
}

bool RomAudit::Tally::Absent(int foundNow, int sharedFoundNow) const {
  return foundNow == sharedFoundNow && required > 0 &&
         (required != sharedRequired || sharedFoundNow == 0);
}

void RomAudit::CountFound(Tally& tally, const RomNeed& rom, bool shared, bool right,
                          const std::vector<std::string_view>* ancestors,
                          std::uint32_t actual) const {
  if (right) {
    ++tally.found;
    if (shared) ++tally.sharedFound;
    return;
  }
  // A wrong file counts only for a file of the machine's own, and only when it is no copy of a
  // parent's file.
  if (!shared && !(ancestors && SharedRom(*ancestors, rom.size, actual, rom.name))) ++tally.found;
}

void RomAudit::AuditRom(const RomNeed& rom, const std::vector<std::string_view>& path,
                        const std::vector<std::string_view>* ancestors, Tally& tally) {
  const bool dumped = rom.status != DumpStatus::kNoDump;
  const std::optional<std::uint32_t> crc =
      rom.hasCrc && dumped ? std::optional(rom.crc) : std::nullopt;
  const bool required = dumped && !rom.optional;
  // A device's files are its own to share; the machine's are shared when a parent has them.
  const bool shared = !ancestors || SharedRom(*ancestors, rom.size, crc, rom.name);
  if (required) {
    ++tally.required;
    if (shared) ++tally.sharedRequired;
  }
  RomLookup found;
  for (std::string_view set : path) {
    found = collection_.FindRom(set, rom.name, crc);
    if (found.found) break;
  }
  // The first file found answers; an empty one counts as none.
  if (!found.found || found.size == 0) {
    if (required) tally.failed = true;
    return;
  }
  // A file of the wrong size fails the machine even where none was needed.
  if (found.size != rom.size) {
    tally.failed = true;
    return;
  }
  if (!crc) {
    CountFound(tally, rom, shared, true, ancestors, 0);
  } else if (found.hasCrc) {
    CountFound(tally, rom, shared, found.crc == *crc, ancestors, found.crc);
  } else {
    tally.unsure.push_back({std::move(found.folderFile), &rom, shared, ancestors});
  }
}

void RomAudit::Audit(const MachineNeeds& machine, const std::vector<std::string_view>& path,
                     const std::vector<std::string_view>* ancestors, Tally& tally) {
  for (const RomNeed& rom : machine.roms) AuditRom(rom, path, ancestors, tally);
  for (const DiskNeed& disk : machine.disks) {
    const bool dumped = disk.status != DumpStatus::kNoDump && !disk.sha1.empty();
    const bool required = disk.status != DumpStatus::kNoDump && !disk.optional;
    const bool shared =
        !ancestors || SharedDisk(*ancestors, dumped ? disk.sha1 : std::string_view(), disk.name);
    if (required) {
      ++tally.required;
      if (shared) ++tally.sharedRequired;
    }
    const std::optional<std::string> actual = FindDisk(disk, path);
    if (!actual) {
      if (required) tally.failed = true;
    } else if (!dumped || *actual == disk.sha1) {
      ++tally.found;
      if (shared) ++tally.sharedFound;
    } else if (!shared && !(ancestors && !actual->empty() && SharedDisk(*ancestors, *actual, {}))) {
      // A wrong disk counts as the machine's own unless it is a copy of a parent's.
      ++tally.found;
    }
  }
}

bool RomAudit::Present(Tally& tally) {
  // Taken at their best, the unread files would count fully: if the set is absent even so, it
  // is absent; taken at their worst, they count for nothing.
  int bestFound = tally.found;
  int bestShared = tally.sharedFound;
  for (const Unsure& file : tally.unsure) {
    ++bestFound;
    if (file.shared) ++bestShared;
  }
  if (tally.Absent(bestFound, bestShared)) return false;
  for (const Unsure& file : tally.unsure) {
    if (!tally.Absent(tally.found, tally.sharedFound)) return true;
    const std::optional<std::uint32_t> actual = RomCollection::FileCrc(file.path);
    // A file that cannot be read is no file to the emulator.
    if (actual)
      CountFound(tally, *file.rom, file.shared, *actual == file.rom->crc, file.ancestors, *actual);
  }
  return !tally.Absent(tally.found, tally.sharedFound);
}

bool RomAudit::IsAvailable(std::string_view name) {
  const MachineNeeds* machine = Find(name);
  if (!machine) return false;
  const std::vector<std::string_view> chain = Chain(name);
  const std::vector<std::string_view> ancestors(chain.begin() + 1, chain.end());
  std::vector<std::string_view> devices = machine->deviceRefs;
  std::sort(devices.begin(), devices.end());
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  Tally tally;
  Audit(*machine, chain, &ancestors, tally);
  // A device's files lie in its own set, or with the machine's.
  for (std::string_view deviceName : devices) {
    const MachineNeeds* device = Find(deviceName);
    if (!device || device == machine) continue;
    std::vector<std::string_view> path = Chain(deviceName);
    path.insert(path.end(), chain.begin(), chain.end());
    Audit(*device, path, nullptr, tally);
    if (tally.failed) return false;
  }
  return !tally.failed && Present(tally);
}

}  // namespace fp
