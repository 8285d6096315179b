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

bool RomAudit::HasFiles(const MachineNeeds& machine, const std::vector<std::string_view>& path) {
  for (const RomNeed& rom : machine.roms) {
    const std::optional<std::uint32_t> crc =
        rom.hasCrc && rom.status != DumpStatus::kNoDump ? std::optional(rom.crc) : std::nullopt;
    RomLookup found;
    for (std::string_view set : path) {
      found = collection_.FindRom(set, rom.name, crc, rom.size);
      if (found.found) break;
    }
    // A file of the wrong size fails the machine even where none was needed.
    if (found.found && found.size != rom.size) return false;
    if (!found.found && rom.status != DumpStatus::kNoDump && !rom.optional) return false;
  }
  for (const DiskNeed& disk : machine.disks) {
    if (disk.status == DumpStatus::kNoDump || disk.optional) continue;
    if (std::none_of(path.begin(), path.end(),
                     [&](std::string_view set) { return collection_.HasDisk(set, disk.name); })) {
      return false;
    }
  }
  return true;
}

bool RomAudit::IsAvailable(std::string_view name) {
  const MachineNeeds* machine = Find(name);
  if (!machine) return false;
  const std::vector<std::string_view> chain = Chain(name);
  if (!HasFiles(*machine, chain)) return false;
  // A device's files lie in its own set, or with the machine's.
  std::vector<std::string_view> devices = machine->deviceRefs;
  std::sort(devices.begin(), devices.end());
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  for (std::string_view deviceName : devices) {
    const MachineNeeds* device = Find(deviceName);
    if (!device || device == machine || (device->roms.empty() && device->disks.empty())) continue;
    std::vector<std::string_view> path = Chain(deviceName);
    path.insert(path.end(), chain.begin(), chain.end());
    if (!HasFiles(*device, path)) return false;
  }
  return true;
}

}  // namespace fp
