// The audit against the emulator's own: collections of real sets, laid out merged, split and
// non-merged in zip, 7z and folders, clean and with faults, judged by both.
#include <expat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "emulator/emulator.h"
#include "emulator/rom_audit.h"
#include "emulator/rom_collection.h"
#include "platform/files.h"
#include "test_support.h"

namespace fp {
namespace {

namespace fs = std::filesystem;

// Small classic sets and what they bring: clones, BIOS sets with many options, devices with
// ROMs, CHDs, ROMs without a dump, optional and bad-dump ROMs, machines that need no files.
const char* const kMachines[] = {
    "puckman", "pacman",   "pacmanbl", "galaga",   "galagao",   "gallag",   "decocass", "ctsttape",
    "cnebula", "neogeo",   "joyjoy",   "kov3hd",   "kov3hd101", "cs1_spp",  "cs1_spp2", "pong",
    "dauphin", "spcpoker", "mspacman", "msheartb", "sys573",    "konam80s", "konam80j"};

// --- The listing's needs, read with expat -------------------------------------------------------

struct Listing {
  // Every text field of the machines below is filled through Store on this arena, and the name
  // lookups in Lay key on those fields.
  TextArena texts;
  std::vector<MachineNeeds> machines;
  // Names of machines marked isdevice="yes"; they are listed for their ROMs but never passed to
  // the emulator or the audit as machines to judge.
  std::set<std::string> devices;
};

// Expat start-element handler. A machine element opens a new MachineNeeds, and each later rom,
// disk, device_ref or biosset element is attached to the last machine opened. Elements met before
// any machine are ignored.
void StartElement(void* data, const XML_Char* element, const XML_Char** attributes) {
  auto& listing = *static_cast<Listing*>(data);
  std::map<std::string, std::string> a;
  // Expat passes a null-terminated array of alternating names and values, so i steps by two.
  for (int i = 0; attributes[i]; i += 2) a[attributes[i]] = attributes[i + 1];
  // operator[] yields an empty string for an absent attribute, so a machine without cloneof or
  // romof gets empty texts, which is what the empty() tests in Lay rely on.
  auto text = [&](const char* key) { return listing.texts.Store(a[key]); };
  const std::string name = element;
  if (name == "machine") {
    MachineNeeds& machine = listing.machines.emplace_back();
    machine.name = text("name");
    machine.cloneOf = text("cloneof");
    machine.romOf = text("romof");
    if (a["isdevice"] == "yes") listing.devices.insert(a["name"]);
    return;
  }
  if (listing.machines.empty()) return;
  MachineNeeds& machine = listing.machines.back();
  // Any status other than nodump or baddump, including none at all, counts as a good dump.
  auto status = [&] {
    return a["status"] == "nodump"    ? DumpStatus::kNoDump
           : a["status"] == "baddump" ? DumpStatus::kBadDump
                                      : DumpStatus::kGood;
  };
  if (name == "rom") {
    RomNeed rom;
    rom.name = text("name");
    rom.merge = text("merge");
    rom.bios = text("bios");
    // The size attribute is decimal; std::stoull throws if it is absent or not a number.
    rom.size = std::stoull(a["size"]);
    rom.hasCrc = !a["crc"].empty();
    // The CRC attribute is hexadecimal text, for example "0000ffff" gives 65535.
    if (rom.hasCrc) rom.crc = static_cast<std::uint32_t>(std::stoul(a["crc"], nullptr, 16));
    rom.status = status();
    rom.optional = a["optional"] == "yes";
    machine.roms.push_back(rom);
  } else if (name == "disk") {
    DiskNeed disk;
    disk.name = text("name");
    disk.sha1 = text("sha1");
    disk.merge = text("merge");
    disk.status = status();
    disk.optional = a["optional"] == "yes";
    machine.disks.push_back(disk);
  } else if (name == "device_ref") {
    machine.deviceRefs.push_back(text("name"));
  } else if (name == "biosset") {
    // Each BIOS option keeps its name, its description and whether it is marked as the default.
    machine.biosSets.push_back({text("name"), text("description"), a["default"] == "yes"});
  }
}

// The whole listing is parsed in one call marked final. The parser is freed before the check, so a
// failed parse does not leave it allocated.
void ReadListing(const std::string& xml, Listing& listing) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &listing);
  XML_SetStartElementHandler(parser, StartElement);
  const bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) != 0;
  XML_ParserFree(parser);
  ASSERT_TRUE(parsed) << "the emulator's listing does not parse";
}

// --- Collections --------------------------------------------------------------------------------

struct SetFile {
  // Path inside the set, which may start with a clone's folder name when a merged archive holds
  // the clone.
  std::string path;
  std::uint64_t size;
  // The CRC the forged content is given when the file is written.
  std::uint32_t crc;
};

// Sets map a set name to its files. Disks map the folder a CHD lies in to pairs of disk name and
// SHA1, kept apart because CHDs are always written as loose files.
struct Collection {
  std::map<std::string, std::vector<SetFile>> sets;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> disks;  // name, sha1
};

enum class Layout { kMerged, kSplit, kNonMerged };
const char* LayoutName(Layout layout) {
  return layout == Layout::kMerged ? "merged" : layout == Layout::kSplit ? "split" : "non-merged";
}

// Keeps the first file for each path and drops later ones, so a ROM that several sources bring
// into one set is written once, with the size and CRC of whichever came first.
void Add(std::vector<SetFile>& files, SetFile file) {
  for (const SetFile& held : files) {
    if (held.path == file.path) return;
  }
  files.push_back(std::move(file));
}

// Builds the files each set must hold for one layout. In the merged layout a clone's files go into
// its parent's set, under a folder of the clone's name inside an archive but with no prefix in a
// loose folder. In the split and merged layouts ROMs with a merge attribute are left out, since
// they belong to another set. Only the non-merged layout also copies in those ROMs and the ROMs of
// every referenced device.
Collection Lay(const Listing& listing, Layout layout, bool folders) {
  std::map<std::string_view, const MachineNeeds*> byName;
  // Keys are views of the listing's own texts, so the map is valid only while the listing lives.
  for (const MachineNeeds& machine : listing.machines) byName[machine.name] = &machine;
  Collection collection;
  for (const MachineNeeds& machine : listing.machines) {
    // A machine counts as a clone only if its parent is in the listing; otherwise it keeps a set
    // of its own.
    const bool clone = !machine.cloneOf.empty() && byName.count(machine.cloneOf) != 0;
    const std::string own(machine.name);
    // The set that holds the machine's own files, and their paths in it.
    const std::string set = layout == Layout::kMerged && clone ? std::string(machine.cloneOf) : own;
    // For a clone C of parent P, merged into zip or 7z: the set is P and its files are C/<rom>. In
    // a merged folder layout the paths are plain, so Add drops any clone file whose name the
    // parent's folder already holds.
    const std::string prefix = layout == Layout::kMerged && clone && !folders ? own + "/" : "";
    std::vector<SetFile>& files = collection.sets[set];
    for (const RomNeed& rom : machine.roms) {
      // ROMs with no CRC or with no known dump have nothing to forge and are left out.
      if (!rom.hasCrc || rom.status == DumpStatus::kNoDump) continue;
      if (!rom.merge.empty() && layout != Layout::kNonMerged) continue;
      Add(files, {prefix + std::string(rom.name), rom.size, rom.crc});
    }
    if (layout == Layout::kNonMerged) {
      // Each set holds its devices' ROMs too.
      for (std::string_view device : machine.deviceRefs) {
        auto found = byName.find(device);
        // A device the listing does not describe adds nothing.
        if (found == byName.end()) continue;
        for (const RomNeed& rom : found->second->roms) {
          if (rom.hasCrc && rom.status != DumpStatus::kNoDump) {
            // Device ROMs go in without a prefix; Add skips those whose names the set already
            // holds.
            Add(files, {std::string(rom.name), rom.size, rom.crc});
          }
        }
      }
    }
    for (const DiskNeed& disk : machine.disks) {
      if (disk.sha1.empty() || disk.status == DumpStatus::kNoDump) continue;
      // A shared disk lies in the parent's set under the parent's name for it.
      const bool shared = !disk.merge.empty() && layout != Layout::kNonMerged;
      // An unshared disk goes to the set that holds the machine's files, which for a merged clone
      // is the parent's.
      collection.disks[shared ? std::string(machine.cloneOf) : set].emplace_back(
          shared ? disk.merge : disk.name, disk.sha1);
    }
    // A set left with no files is dropped so no empty archive or folder is written; its disks stay
    // in collection.disks.
    if (files.empty()) collection.sets.erase(set);
  }
  return collection;
}

// The faults, each on sets of its own, and the machines each must fail in every layout.
void Damage(const Listing& listing, Collection& collection) {
  // Matches on the file name alone, so a copy under a clone's prefix in a merged archive is
  // dropped too.
  auto drop = [&](const std::string& set, const std::string& name) {
    auto& files = collection.sets[set];
    std::erase_if(files, [&](const SetFile& f) { return fs::path(f.path).filename() == name; });
  };
  // This ROM is removed from whichever set holds it in each layout, including the copies a
  // non-merged clone holds.
  for (auto& [set, files] : collection.sets) drop(set, "pacman.6j");  // a missing ROM
  for (SetFile& file : collection.sets["puckman"]) {
    // The path must match exactly, so only the unprefixed file in puckman's own set is halved.
    if (file.path == "pm1_chg1.5e") file.size /= 2;  // the wrong size
  }
  collection.sets.erase("cs1_spp");   // a missing parent
  collection.sets.erase("decocass");  // a missing BIOS set
  for (const MachineNeeds& machine : listing.machines) {
    if (machine.name != "neogeo") continue;
    // Only the files of the unibios32 option are dropped; the BIOS's other options stay whole.
    for (const RomNeed& rom : machine.roms) {
      if (rom.bios == "unibios32") drop("neogeo", std::string(rom.name));  // a BIOS option's ROM
    }
  }
  collection.sets.erase("namco54");              // a missing device set
  for (auto& [set, disks] : collection.disks) {  // a missing CHD
    // The CHD is removed from every folder that lists it, whatever the layout put it in.
    std::erase_if(disks, [](const auto& disk) { return disk.first == "kov3hd_m101"; });
  }
  // The set's ROMs are all replaced by one small file the listing does not ask for.
  collection.sets["dauphin"] = {{"readme.txt", 6, 0}};  // a set of junk only
  // A missing clone whose own ROMs have the names of its parent's: the parent's files of those
  // names are found, copies of the parent's.
  collection.sets.erase("msheartb");
  // Only archive layouts give the clone's files this prefix; in a merged folder layout the clone's
  // files have no prefix and nothing here matches.
  std::erase_if(collection.sets["mspacman"],
                [](const SetFile& f) { return f.path.rfind("msheartb/", 0) == 0; });
}

// Builds a 124-byte CHD header followed by four zero bytes, 128 bytes in all, with the given SHA1
// written in twice. The SHA1 must have at least 40 hex digits, or std::stoi throws.
std::string ChdHeader(const std::string& sha1) {
  // The explicit length of 8 keeps the embedded zero bytes, which a plain C string would end at.
  std::string header = std::string("MComprHD") + std::string("\0\0\0\x7c\0\0\0\x05", 8);
  header.resize(124, '\0');
  header[38] = 0x10;  // 4096 logical bytes in one 4096-byte hunk of 512-byte units
  header[47] = 124;
  header[58] = 0x10;
  header[62] = 0x02;
  // Each pair of hex digits becomes one byte: a SHA1 starting "a1b2" puts 0xa1 at offsets 64 and
  // 84 and 0xb2 at offsets 65 and 85.
  for (int i = 0; i < 20; ++i) {
    header[84 + i] = header[64 + i] =
        static_cast<char>(std::stoi(sha1.substr(2 * i, 2), nullptr, 16));
  }
  return header + std::string(4, '\0');
}

// Writes each set as a zip or 7z of forged ROMs, or as a folder of files. Loose files are sized in
// full but only their last four bytes are written. CHDs are written as loose files in a folder
// named after the set, whatever the format, so an archive format has a folder of the same name
// beside the archive.
void Write(const Collection& collection, const std::string& format, const fs::path& root) {
  for (const auto& [set, files] : collection.sets) {
    if (format == "folder") {
      for (const SetFile& file : files) {
        const fs::path path = root / set / file.path;
        fs::create_directories(path.parent_path());
        // Sparse: only the last four bytes are not zero.
        const std::string bytes = file.size >= 4
                                      ? test::ForgeRom(file.size, file.crc).substr(file.size - 4)
                                      : std::string(file.size, '\0');
        { std::ofstream(path, std::ios::binary); }
        // Extending the file fills it with zeros up to the full size.
        fs::resize_file(path, file.size);
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        // For a 4096-byte file the last four bytes go at offset 4092; a file under four bytes is
        // rewritten from offset 0.
        out.seekp(static_cast<std::streamoff>(file.size - bytes.size()));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
    } else {
      std::vector<test::ArchiveFile> entries;
      for (const SetFile& file : files)
        entries.push_back({file.path, test::ForgeRom(file.size, file.crc)});
      // The archive is named after the set, for example galaga.7z for the 7z format.
      test::WriteArchive((root / (set + "." + format)).string(), format, entries);
    }
  }
  for (const auto& [set, disks] : collection.disks) {
    fs::create_directories(root / set);
    for (const auto& [name, sha1] : disks)
      test::WriteFile((root / set / (name + ".chd")).string(), ChdHeader(sha1));
  }
}

// --- The emulator's verdicts --------------------------------------------------------------------

// Available as the emulator's audit sees it: "good" or "best available", or "bad" only for wrong
// checksums (a file found, with the right length, that the emulator runs with a warning).
std::set<std::string> MameAvailable(const std::string& output) {
  // Reads two kinds of line from -verifyroms output: per-file lines naming a set and a failing
  // file, and "romset" summary lines with the verdict. A set passes if its summary says good, best
  // available or bad, unless a per-file line showed a missing file or one of the wrong length.
  std::set<std::string> available;
  std::set<std::string> missing;  // sets with a file not found or of the wrong length
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // "NAME : ROM ...", the name padded to 12 characters: a longer one runs into the colon.
    const std::size_t colon = line.find(": ");
    // Summary lines are kept out of this branch even when they hold ": ".
    if (line.rfind("romset ", 0) != 0 && colon != std::string::npos) {
      std::string set = line.substr(0, std::min(colon, line.find(' ')));
      // A missing file does not count against a set when no good dump is known for it or when it
      // is optional.
      const bool fails = line.find("INCORRECT LENGTH") != std::string::npos ||
                         (line.find("NOT FOUND") != std::string::npos &&
                          line.find("NO GOOD DUMP KNOWN") == std::string::npos &&
                          line.find("BUT OPTIONAL") == std::string::npos);
      if (fails) missing.insert(set);
      continue;
    }
    // "romset NAME [PARENT] is VERDICT", the summary line sometimes run on after it.
    std::istringstream words(line);
    std::string word, name;
    // Takes the first two words; lines that do not start with "romset" are skipped.
    words >> word >> name;
    if (word != "romset") continue;
    // The verdict is searched for anywhere on the line, so a summary run on after a per-file line
    // still counts.
    if (line.find(" is good") != std::string::npos ||
        line.find(" is best available") != std::string::npos ||
        line.find(" is bad") != std::string::npos) {
      available.insert(name);
    }
  }
  // A failing per-file line outweighs the summary verdict.
  for (const std::string& set : missing) available.erase(set);
  return available;
}

// Lists the needs of the sample machines and their devices, then for each layout, format and fault
// choice lays a fresh collection and compares the emulator's verdicts with the audit's. That gives
// 3 × 3 × 2 = 18 collections, each in its own numbered folder.
TEST(RomAuditAgainstMame, EveryLayoutFormatAndFault) {
  FP_SKIP_WITHOUT_REAL_EMULATOR();
  const std::string mame = test::RealEmulator();
  test::TempFolder work;
  std::string names;
  for (const char* machine : kMachines) names += std::string(" ") + machine;
  Listing listing;
  // stderr is discarded so only the XML reaches the parser.
  ReadListing(test::RunCommand(mame + " -listxml" + names + " 2>/dev/null"), listing);
  // The listing must hold more machines than were asked for, because the devices the sample
  // machines refer to come with them.
  ASSERT_GT(listing.machines.size(), std::size(kMachines))
      << "the listing lacks the sets or devices";
  std::string judged;
  for (const MachineNeeds& machine : listing.machines) {
    // Devices are left out of the names passed to the emulator and of the audit's questions.
    if (listing.devices.count(std::string(machine.name)) == 0)
      judged += " " + std::string(machine.name);
  }

  int collections = 0;
  for (Layout layout : {Layout::kMerged, Layout::kSplit, Layout::kNonMerged}) {
    for (const std::string format : {"zip", "7z", "folder"}) {
      for (const bool faulty : {false, true}) {
        const std::string what =
            std::string(LayoutName(layout)) + " " + format + (faulty ? " with faults" : " clean");
        SCOPED_TRACE(what);
        const fs::path root = work.Path() / std::to_string(collections++);
        fs::create_directories(root);
        Collection collection = Lay(listing, layout, format == "folder");
        // Faults are laid on the same collection before writing, so clean and faulty collections
        // differ only by Damage.
        if (faulty) Damage(listing, collection);
        Write(collection, format, root);

        // Both streams are gathered because MameAvailable reads per-file lines and summaries
        // together.
        const std::set<std::string> expected = MameAvailable(
            test::RunCommand(mame + " -verifyroms -rompath " + root.string() + judged + " 2>&1"));
        // The sets read as they are asked for, read ahead on several threads, and every machine
        // judged many times over on several threads at once.
        std::vector<std::string> games;
        for (const MachineNeeds& machine : listing.machines) {
          if (listing.devices.count(std::string(machine.name)) == 0)
            games.emplace_back(machine.name);
        }
        for (const char* way : {"read as asked for", "read ahead", "judged at once"}) {
          RomCollection sets({root.string() + "/"});
          // The second and third ways read the sets ahead; the first reads them only when asked.
          if (way != std::string("read as asked for")) sets.ReadAhead();
          RomAudit audit(sets);
          // Every machine, devices included, is added so the games' references to devices can be
          // found.
          for (const MachineNeeds& machine : listing.machines) audit.AddMachine(machine);
          std::vector<std::string> asked;
          std::vector<bool> answers;
          if (way == std::string("judged at once")) {
            // With 64 rounds each game is asked 64 times in one call, and every answer is checked
            // against the emulator's verdict.
            for (int round = 0; round < 64; ++round)
              asked.insert(asked.end(), games.begin(), games.end());
            answers = audit.AreAvailable({asked.begin(), asked.end()});
          } else {
            asked = games;
            for (const std::string& name : asked) answers.push_back(audit.IsAvailable(name));
          }
          std::set<std::string> disagreements;
          for (std::size_t i = 0; i < asked.size(); ++i) {
            const bool mameSays = expected.count(asked[i]) != 0;
            // at() throws if the audit gave fewer answers than questions.
            if (answers.at(i) != mameSays) {
              disagreements.insert(asked[i] +
                                   (mameSays ? " (available to mame)" : " (not to mame)"));
            }
          }
          // Comparing with an empty set makes the failure message list each disagreeing machine.
          EXPECT_EQ(disagreements, std::set<std::string>()) << way;
        }
        // The emulator's verdicts show the faults, so that the comparison is not an empty one.
        for (const char* machine : kMachines) {
          // Only in a clean archive collection must every sample machine be available; clean
          // folders are not checked this way.
          if (!faulty && format != "folder") {
            EXPECT_EQ(expected.count(machine), 1u) << machine;
          }
        }
        // Each of these is hit by a fault in every layout, so none may be available.
        for (const char* machine : {"pacman", "puckman", "kov3hd101", "dauphin", "msheartb"}) {
          if (faulty) {
            EXPECT_EQ(expected.count(machine), 0u) << machine;
          }
        }
        // A non-merged set holds its BIOS's, parent's and devices' ROMs itself.
        for (const char* machine : {"ctsttape", "joyjoy", "cs1_spp2", "galaga"}) {
          if (faulty) {
            // Each of these passes only in the non-merged layout, where the set holds the files
            // the fault removed from another set.
            EXPECT_EQ(expected.count(machine) != 0, layout == Layout::kNonMerged) << machine;
          }
        }
      }
    }
  }
}

// --- Hand-made collections at the edges of the emulator's audit --------------------------------

// The files of a machine's set: every ROM with a dump, its CRC changed by `crc`, under `prefix`.
std::vector<SetFile> SetOf(const Listing& listing, std::string_view machine,
                           const std::function<std::uint32_t(const RomNeed&)>& crc = {},
                           const std::string& prefix = "") {
  // Gathers the machine's ROMs with a dump, under the prefix, with CRCs from crc when it is given;
  // a name not in the listing gives no files, and repeated names are kept once.
  std::vector<SetFile> files;
  for (const MachineNeeds& needs : listing.machines) {
    if (needs.name != machine) continue;
    for (const RomNeed& rom : needs.roms) {
      if (!rom.hasCrc || rom.status == DumpStatus::kNoDump) continue;
      Add(files, {prefix + std::string(rom.name), rom.size, crc ? crc(rom) : rom.crc});
    }
  }
  return files;
}

// The CRC of another ROM of `machine` of the same size, as a copy of that ROM would have.
std::function<std::uint32_t(const RomNeed&)> CrcOfAnother(const Listing& listing,
                                                          std::string_view machine) {
  // Captures the listing by reference and the machine name as a view, so both must outlive the
  // returned function. It returns the CRC of the first ROM without a merge attribute that has the
  // same size and a different CRC; with none, it flips the lowest bit, so 0x12345678 becomes
  // 0x12345679.
  return [&listing, machine](const RomNeed& rom) {
    for (const MachineNeeds& needs : listing.machines) {
      if (needs.name != machine) continue;
      for (const RomNeed& other : needs.roms) {
        if (other.merge.empty() && other.size == rom.size && other.crc != rom.crc) return other.crc;
      }
    }
    return rom.crc ^ 1u;
  };
}

// Returns the SHA1 of the first disk of the named machine; the fallback is only a 40-digit text
// that keeps ChdHeader able to parse it.
std::string DiskSha1(const Listing& listing, std::string_view machine) {
  for (const MachineNeeds& needs : listing.machines) {
    if (needs.name == machine && !needs.disks.empty()) return std::string(needs.disks[0].sha1);
  }
  return std::string(40, '0');
}

// Creates the archive's parent folder first, since cases write zips into folders that do not exist
// yet.
void WriteZip(const fs::path& path, const std::vector<SetFile>& files) {
  std::vector<test::ArchiveFile> entries;
  for (const SetFile& file : files)
    entries.push_back({file.path, test::ForgeRom(file.size, file.crc)});
  fs::create_directories(path.parent_path());
  test::WriteArchive(path.string(), "zip", entries);
}

// Writes every file with its full forged content, unlike the sparse files Write makes.
void WriteFolder(const fs::path& path, const std::vector<SetFile>& files) {
  fs::create_directories(path);
  for (const SetFile& file : files)
    test::WriteFile((path / file.path).string(), test::ForgeRom(file.size, file.crc));
}

// Each case lays hand-made files under its own root, runs the emulator on the case's rompath and
// machines, checks the verdicts the case expects, and then requires the audit to give the
// emulator's verdicts both one by one and all at once.
TEST(RomAuditAgainstMame, SharedFilesRomFoldersOwnZipsModesAndAliases) {
  FP_SKIP_WITHOUT_REAL_EMULATOR();
  const std::string mame = test::RealEmulator();
  Listing listing;
  ReadListing(
      test::RunCommand(mame + " -listxml natodef natodefa sf2 sf2ua gauntlet neogeo ng_mv1" +
                       " jojo jojor1 2>/dev/null"),
      listing);
  // XOR with a fixed nonzero mask makes every CRC differ from the listed one.
  const auto wrong = [](const RomNeed& rom) { return rom.crc ^ 0x5a5a5a5au; };
  auto set = [&](std::string_view machine, const std::function<std::uint32_t(const RomNeed&)>& crc,
                 const std::string& prefix) { return SetOf(listing, machine, crc, prefix); };
  // The parent's set right, and the clone's CHD with the given SHA1.
  auto layJojo = [&](const fs::path& root, const std::string& cloneSha1) {
    WriteZip(root / "roms/jojo.zip", set("jojo", {}, ""));
    fs::create_directories(root / "roms/jojo");
    test::WriteFile((root / "roms/jojo/cap-jjk-3.chd").string(),
                    ChdHeader(DiskSha1(listing, "jojo")));
    fs::create_directories(root / "roms/jojor1");
    test::WriteFile((root / "roms/jojor1/cap-jjk-2.chd").string(), ChdHeader(cloneSha1));
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> lay;
    const char* rompath;                   // folders under the case's root, ";" between them
    std::map<std::string, bool> mameSays;  // the verdicts that show the case
    bool unprivileged = false;             // judged by a user the modes keep out
  } cases[] = {
      {"a clone's files all wrong",
       [&](const fs::path& root) {
         // The clone's own ROMs all carry wrong CRCs while its parent's set is absent.
         WriteZip(root / "roms/natodefa.zip", set("natodefa", wrong, ""));
       },
       "roms",
       {{"natodefa", false}}},
      {"a BIOS's files all wrong",
       [&](const fs::path& root) { WriteFolder(root / "roms/neogeo", set("neogeo", wrong, "")); },
       "roms",
       {{"neogeo", true}, {"ng_mv1", false}}},
      {"a clone's folder holding the parent's content",
       [&](const fs::path& root) {
         WriteZip(root / "roms/sf2.zip", set("sf2", {}, ""));
         // Each of the clone's ROMs gets the CRC of another ROM of the parent of the same size.
         WriteFolder(root / "roms/sf2ua", set("sf2ua", CrcOfAnother(listing, "sf2"), ""));
       },
       "roms",
       {{"sf2", true}, {"sf2ua", false}}},
      {"a clone's CHD carrying the parent's SHA1",
       [&](const fs::path& root) { layJojo(root, DiskSha1(listing, "jojo")); },
       "roms",
       {{"jojo", true}, {"jojor1", false}}},
      {"a clone's CHD of a wrong SHA1 of its own",
       [&](const fs::path& root) { layJojo(root, std::string(40, '7')); },
       "roms",
       {{"jojo", true}, {"jojor1", true}}},
      {"a set across two ROM folders, a zip in one and a folder in the other",
       [&](const fs::path& root) {
         std::vector<SetFile> files = set("natodef", {}, "");
         // The first five files go into a zip in "one" and the rest into a folder in "two", so the
         // set must have more than five ROMs.
         const std::vector<SetFile> rest(files.begin() + 5, files.end());
         files.resize(5);
         WriteZip(root / "one/natodef.zip", files);
         WriteFolder(root / "two/natodef", rest);
       },
       "one;two",
       {{"natodef", true}, {"natodefa", true}}},
      {"a zip named after the ROM folder",
       [&](const fs::path& root) {
         fs::create_directories(root / "r2");
         // The zip sits beside the ROM folder and has the same name, with the set's files under a
         // gauntlet/ prefix inside it, while the folder itself is empty.
         WriteZip(root / "r2.zip", set("gauntlet", {}, "gauntlet/"));
       },
       "r2",
       {{"gauntlet", true}}},
      {"a file that cannot be opened, a folder that cannot be listed",
       [&](const fs::path& root) {
         WriteFolder(root / "roms/natodef", set("natodef", {}, ""));
         WriteFolder(root / "roms/natodefa", set("natodef", {}, ""));
         // The first ROM file loses all permissions, so it can be found but not opened.
         fs::permissions(root / "roms/natodef" / set("natodef", {}, "").front().path,
                         fs::perms::none);
         // Mode 0311 gives execute to everyone and write to the owner, with no read bit, so the
         // folder can be entered but not listed.
         fs::permissions(root / "roms/natodefa", static_cast<fs::perms>(0311));
       },
       "roms",
       {{"natodef", false}, {"natodefa", true}},
       true},
      {"two names of one folder, each with its own zip",
       [&](const fs::path& root) {
         WriteZip(root / "a/natodef.zip", set("natodef", {}, ""));
         // "link" is a second name for folder "a", and a zip named after the link holds the
         // clone's files under a natodefa/ prefix.
         fs::create_directory_symlink(root / "a", root / "link");
         WriteZip(root / "link.zip", set("natodefa", {}, "natodefa/"));
       },
       "a;link",
       {{"natodef", true}, {"natodefa", true}}},
  };
  test::TempFolder work;
  // Opens the work folder to every user so the case run under another user id can reach its files.
  fs::permissions(work.Path(), fs::perms::all);
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = work.Path() / std::to_string(index++);
    c.lay(root);
    std::vector<std::string> folders;
    std::string rompath;
    // Each folder gets a trailing separator and the folders are rejoined with ";" for the
    // emulator's -rompath.
    for (const std::string& folder : SplitRomPaths(c.rompath)) {
      folders.push_back((root / folder).string() + "/");
      rompath += (rompath.empty() ? "" : ";") + folders.back();
    }
    std::string names;
    // mameSays is a std::map, so the names come in key order here and in judge, and the digit
    // strings line up.
    for (const auto& [machine, available] : c.mameSays) names += " " + machine;
    // Only when the test runs as root is the emulator started under another user id, so the
    // permission modes apply to it.
    const std::string asUser = c.unprivileged && ::geteuid() == 0
                                   ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                                   : "";
    // The rompath is quoted because ";" would otherwise end the shell command.
    const std::set<std::string> mameAvailable = MameAvailable(test::RunCommand(
        asUser + mame + " -verifyroms -rompath '" + rompath + "'" + names + " 2>&1"));
    // One by one, and all at once.
    auto judge = [&] {
      std::string said;
      for (const bool atOnce : {false, true}) {
        RomCollection sets(folders);
        RomAudit audit(sets);
        for (const MachineNeeds& machine : listing.machines) audit.AddMachine(machine);
        std::vector<std::string> names;
        for (const auto& [machine, available] : c.mameSays) names.push_back(machine);
        std::vector<bool> answers;
        if (atOnce) {
          answers = audit.AreAvailable({names.begin(), names.end()});
          said += " ";
        } else {
          for (const std::string& name : names) answers.push_back(audit.IsAvailable(name));
        }
        for (const bool available : answers) said += available ? "1" : "0";
      }
      return said;
    };
    std::string expected;
    for (const auto& [machine, available] : c.mameSays) {
      EXPECT_EQ(mameAvailable.count(machine) != 0, available) << machine << ", to the emulator";
      // The expected digits come from the emulator's real verdicts, so the audit is still compared
      // with the emulator when the check above fails.
      expected += mameAvailable.count(machine) != 0 ? "1" : "0";
    }
    EXPECT_EQ(c.unprivileged ? test::AsUnprivileged(judge) : judge(), expected + " " + expected)
        << names;
    // Gives the owner full access to the folder again after the unprivileged case.
    if (c.unprivileged) fs::permissions(root / "roms/natodefa", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace fp
