#include "emulator/rom_audit.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "emulator/shared_work.h"

namespace fp {
namespace {

// The games judged at once, at most; each thread takes a share of a few hundred at least.
constexpr std::size_t kJudgingThreads = 4;
constexpr std::size_t kGamesPerThread = 256;

// No "romof" chain in a listing is near this long; a longer one is a loop.
constexpr std::size_t kMaxChain = 16;
constexpr std::size_t kMaxNameSize = (std::size_t{1} << 29) - 1;

}  // namespace

RomAudit::RomAudit(RomCollection& collection)
    : collection_(collection), byText_(std::pmr::new_delete_resource()) {}

RomAudit::NameId RomAudit::Intern(std::string_view name) {
  if (name.empty()) return kNoName;
  if (const NameId* known = byText_.Find(name)) return *known;
  const auto id = static_cast<NameId>(names_.size());
  names_.push_back({name});
  byText_.InsertOrAssign(name, id);
  return id;
}

template <class T>
std::span<const T> RomAudit::Keep(const std::vector<T>& items) {
  if (items.empty()) return {};
  T* kept = static_cast<T*>(arrays_.allocate(items.size() * sizeof(T), alignof(T)));
  std::uninitialized_copy(items.begin(), items.end(), kept);
  return {kept, items.size()};
}

void RomAudit::AddMachine(const MachineNeeds& needs) {
  Machine machine;
  const NameId name = Intern(needs.name);
  machine.romOf = Intern(needs.romOf);
  std::vector<Rom> roms;
  roms.reserve(needs.roms.size());
  for (const RomNeed& rom : needs.roms) {
    roms.push_back({rom.name.data(), rom.size, rom.crc,
                    static_cast<std::uint32_t>(std::min(rom.name.size(), kMaxNameSize)), rom.hasCrc,
                    rom.status != DumpStatus::kNoDump, rom.optional});
  }
  machine.roms = Keep(roms);
  std::vector<Disk> disks;
  for (const DiskNeed& disk : needs.disks) {
    disks.push_back({disk.name, disk.sha1, disk.status != DumpStatus::kNoDump, disk.optional});
  }
  machine.disks = Keep(disks);
  // A machine lists a device for each place it is used; the judgement needs each once.
  std::vector<NameId> devices;
  for (std::string_view device : needs.deviceRefs) {
    if (!device.empty()) devices.push_back(Intern(device));
  }
  std::sort(devices.begin(), devices.end());
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  machine.devices = Keep(devices);
  if (name == kNoName) return;
  std::uint32_t& at = names_[name].machine;
  if (at == kNoMachine) {
    at = static_cast<std::uint32_t>(machines_.size());
    machines_.push_back(machine);
  } else {
    machines_[at] = machine;
  }
}

const RomAudit::Machine* RomAudit::Find(NameId name) const {
  if (name == kNoName || names_[name].machine == kNoMachine) return nullptr;
  return &machines_[names_[name].machine];
}

RomAudit::Chain RomAudit::ChainOf(NameId name) const {
  Chain chain;
  while (name != kNoName && chain.size() < kMaxChain &&
         std::find(chain.begin(), chain.end(), name) == chain.end()) {
    chain.push_back(name);
    const Machine* machine = Find(name);
    if (!machine) break;
    name = machine->romOf;
  }
  return chain;
}

bool RomAudit::SharedRom(const Chain& ancestors, std::uint64_t size,
                         std::optional<std::uint32_t> crc, std::string_view name) const {
  auto holds = [&](const Machine& machine) {
    return std::any_of(machine.roms.begin(), machine.roms.end(), [&](const Rom& rom) {
      if (rom.size != size) return false;
      return crc ? rom.hasCrc && rom.dumped && rom.crc == *crc : rom.Name() == name;
    });
  };
  for (NameId ancestor : ancestors) {
    const Machine* machine = Find(ancestor);
    if (!machine) continue;
    if (holds(*machine)) return true;
    // The emulator looks through every device of the parent's machine too.
    for (NameId device : machine->devices) {
      const Machine* held = Find(device);
      if (held && held != machine && holds(*held)) return true;
    }
  }
  return false;
}

bool RomAudit::SharedDisk(const Chain& ancestors, std::string_view sha1,
                          std::string_view name) const {
  for (NameId ancestor : ancestors) {
    const Machine* machine = Find(ancestor);
    if (!machine) continue;
    for (const Disk& other : machine->disks) {
      if (!sha1.empty() ? other.sha1 == sha1 : other.name == name) return true;
    }
  }
  return false;
}

std::optional<std::string> RomAudit::FindDisk(const Disk& disk, const Chain& path) {
  for (NameId set : path) {
    if (std::optional<std::string> sha1 = collection_.FindDisk(Text(set), disk.name)) return sha1;
  }
  // A clone's disk that is its parent's under another name lies in the parent's set by that.
  if (disk.sha1.empty()) return std::nullopt;
  for (std::size_t from = 0; from < path.size(); ++from) {
    const Machine* machine = Find(path[from]);
    if (!machine) continue;
    for (const Disk& other : machine->disks) {
      if (other.name == disk.name || other.sha1 != disk.sha1) continue;
      for (std::size_t set = from; set < path.size(); ++set) {
        if (std::optional<std::string> sha1 = collection_.FindDisk(Text(path[set]), other.name))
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

void RomAudit::CountFound(Tally& tally, const Rom& rom, bool shared, bool right,
                          const Chain* ancestors, std::uint32_t actual) const {
  if (right) {
    ++tally.found;
    if (shared) ++tally.sharedFound;
    return;
  }
  // A wrong file counts only for a file of the machine's own, and only when it is no copy of a
  // parent's file.
  if (!shared && !(ancestors && SharedRom(*ancestors, rom.size, actual, rom.Name()))) ++tally.found;
}

void RomAudit::AuditRom(const Rom& rom, const Chain& path, const Chain* ancestors, Tally& tally) {
  const std::optional<std::uint32_t> crc =
      rom.hasCrc && rom.dumped ? std::optional(rom.crc) : std::nullopt;
  const bool required = rom.dumped && !rom.optional;
  // A device's files are its own to share; the machine's are shared when a parent has them.
  const bool shared = !ancestors || SharedRom(*ancestors, rom.size, crc, rom.Name());
  if (required) {
    ++tally.required;
    if (shared) ++tally.sharedRequired;
  }
  RomLookup found;
  for (NameId set : path) {
    found = collection_.FindRom(Text(set), rom.Name(), crc);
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

void RomAudit::Audit(const Machine& machine, const Chain& path, const Chain* ancestors,
                     Tally& tally) {
  for (const Rom& rom : machine.roms) AuditRom(rom, path, ancestors, tally);
  for (const Disk& disk : machine.disks) {
    const bool dumped = disk.dumped && !disk.sha1.empty();
    const bool required = disk.dumped && !disk.optional;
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
  const NameId* id = byText_.Find(name);
  const Machine* machine = id ? Find(*id) : nullptr;
  if (!machine) return false;
  const Chain chain = ChainOf(*id);
  const Chain ancestors(chain.begin() + 1, chain.end());
  Tally tally;
  Audit(*machine, chain, &ancestors, tally);
  // A device's files lie in its own set, or with the machine's.
  for (NameId deviceName : machine->devices) {
    const Machine* device = Find(deviceName);
    if (!device || device == machine) continue;
    Chain path = ChainOf(deviceName);
    path.insert(path.end(), chain.begin(), chain.end());
    Audit(*device, path, nullptr, tally);
    if (tally.failed) return false;
  }
  return !tally.failed && Present(tally);
}

std::vector<bool> RomAudit::AreAvailable(const std::vector<std::string_view>& names) {
  if (names.empty()) return {};
  {
    // Every set the judgement may look in is a machine's name: with those ready, the collection
    // and the machines are only read.
    std::vector<std::string_view> sets;
    sets.reserve(names_.size());
    for (const Name& name : names_) sets.push_back(name.text);
    collection_.ReadyToShare(sets);
  }
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::clamp<std::size_t>(names.size() / kGamesPerThread, 1, std::min(cores, kJudgingThreads));
  std::vector<char> judged(names.size());
  ShareOut(names.size(), threads,
           [&](std::size_t, std::size_t at) { judged[at] = IsAvailable(names[at]) ? 1 : 0; });
  return {judged.begin(), judged.end()};
}

}  // namespace fp
