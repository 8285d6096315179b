#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

}  // namespace fp
