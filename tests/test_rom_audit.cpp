#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "emulator/archive_directory.h"
#include "emulator/rom_audit.h"
#include "emulator/rom_collection.h"
#include "emulator/shared_work.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "test_support.h"

namespace fp {
namespace {

using test::ArchiveFile;
using test::ForgeRom;

DirectoryRead ReadDirectory(const std::string& format, const std::string& bytes, TextArena& names,
                            std::vector<ArchiveEntry>& entries) {
  MemorySource source(bytes);
  return format.rfind("zip", 0) == 0 ? ReadZipDirectory(source, names, entries)
                                     : ReadSevenZipDirectory(source, names, entries);
}

std::string Archive(const std::string& format, const std::vector<ArchiveFile>& files) {
  test::TempFolder folder;
  const std::string path = folder / "a";
  test::WriteArchive(path, format, files);
  return test::ReadFile(path);
}

// --- Archive directories ------------------------------------------------------------------------

// Every item once, on threads of the count asked for at most; a failure stops the handing out,
// every thread ends before it is raised, and a stop set from outside takes no more items.
TEST(ShareOut, EachItemOnceTheFirstFailureRaisedAndAStopHonoured) {
  for (const std::size_t threads : {1u, 3u, 8u}) {
    std::vector<std::atomic<int>> seen(1000);
    std::atomic<std::size_t> highestThread{0};
    ShareOut(seen.size(), threads, [&](std::size_t thread, std::size_t item) {
      ++seen[item];
      for (std::size_t high = highestThread; thread > high;) {
        highestThread.compare_exchange_weak(high, thread);
      }
    });
    for (const std::atomic<int>& count : seen) ASSERT_EQ(count, 1) << threads;
    EXPECT_LT(highestThread, threads);
  }
  // On one thread the items come in order, so that none is taken after the one that fails; on
  // several, which are taken besides depends on the threads' timing.
  for (const std::size_t threads : {1u, 4u}) {
    std::atomic<int> running{0};
    std::atomic<int> taken{0};
    try {
      ShareOut(100000, threads, [&](std::size_t, std::size_t item) {
        ++running;
        ++taken;
        if (item == 10) {
          --running;
          throw std::runtime_error("item 10");
        }
        --running;
      });
      ADD_FAILURE() << "no failure raised";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "item 10");
    }
    EXPECT_EQ(running, 0) << threads;  // every thread had ended
    if (threads == 1) {
      EXPECT_EQ(taken, 11);
    }
  }
  const std::atomic<bool> stop{true};
  ShareOut(
      10, 2, [](std::size_t, std::size_t) { ADD_FAILURE() << "an item taken"; }, &stop);
}

TEST(ArchiveDirectory, ReadsNamesSizesAndCrcsOfEveryFormat) {
  const std::vector<ArchiveFile> files = {
      {"pm1_prg1.6e", ForgeRom(2048, 0xf36e88ab)},
      {"clone/rom.bin", ForgeRom(5, 0x12345678)},
      {"folder/", ""},
      {"empty.bin", ""},
  };
  for (const std::string format : {"zip", "zip64", "7z", "7z-store"}) {
    SCOPED_TRACE(format);
    TextArena names;
    std::vector<ArchiveEntry> entries;
    const std::string archive = Archive(format, files);
    if (format == "7z") {
      // Its header is packed, as 7z archives' headers mostly are.
      const std::size_t header = 32 + static_cast<unsigned char>(archive[12]) +
                                 (static_cast<unsigned char>(archive[13]) << 8);
      ASSERT_LT(header, archive.size());
      EXPECT_EQ(archive[header], 0x17);
    }
    ASSERT_EQ(ReadDirectory(format, archive, names, entries), DirectoryRead::kRead);
    ASSERT_EQ(entries.size(), 3u);  // the folder is no file
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
    EXPECT_EQ(entries[0].name, "clone/rom.bin");
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].crc, 0x12345678u);
    EXPECT_EQ(entries[1].name, "empty.bin");
    EXPECT_EQ(entries[1].size, 0u);
    EXPECT_EQ(entries[1].crc, 0u);
    EXPECT_EQ(entries[2].name, "pm1_prg1.6e");
    EXPECT_EQ(entries[2].size, 2048u);
    EXPECT_EQ(entries[2].crc, 0xf36e88abu);
    for (const ArchiveEntry& entry : entries) EXPECT_TRUE(entry.hasCrc);
  }
}

TEST(ArchiveDirectory, ZipEndRecordIsFoundBeforeAComment) {
  std::string zip = Archive("zip", {{"a.bin", ForgeRom(100, 0xdeadbeef)}});
  const std::string comment(300, 'c');
  zip[zip.size() - 2] = static_cast<char>(comment.size() & 0xFF);
  zip[zip.size() - 1] = static_cast<char>(comment.size() >> 8);
  zip += comment;
  TextArena names;
  std::vector<ArchiveEntry> entries;
  ASSERT_EQ(ReadDirectory("zip", zip, names, entries), DirectoryRead::kRead);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].crc, 0xdeadbeefu);
}

TEST(ArchiveDirectory, ZipDirectoryIsReadAsTheEmulatorReadsIt) {
  // Entries are read for the directory's size up to the first damaged one, whatever count the
  // end record gives; an archive over several disks, or whose end record lies further than
  // 32 KiB from the end, is not opened.
  const std::string zip = Archive(
      "zip", {{"a.bin", ForgeRom(10, 1)}, {"b.bin", ForgeRom(20, 2)}, {"c.bin", ForgeRom(30, 3)}});
  const std::size_t end = zip.rfind("PK\5\6");
  ASSERT_NE(end, std::string::npos);
  // The zip with 16-bit fields of its end record set, and bytes appended.
  auto patched = [&](std::vector<std::pair<std::size_t, std::uint16_t>> fields,
                     std::size_t comment = 0) {
    std::string bytes = zip;
    for (const auto& [at, value] : fields) {
      bytes[end + at] = static_cast<char>(value & 0xFF);
      bytes[end + at + 1] = static_cast<char>(value >> 8);
    }
    return bytes + std::string(comment, 'c');
  };
  std::string damagedLast = zip;
  damagedLast[damagedLast.rfind("PK\1\2")] = 'X';
  const struct {
    const char* what;
    std::string bytes;
    DirectoryRead read;
    std::size_t entries;
  } cases[] = {
      {"count too low", patched({{8, 1}, {10, 1}}), DirectoryRead::kRead, 3},
      {"count too high", patched({{8, 200}, {10, 200}}), DirectoryRead::kRead, 3},
      {"counts of the disk and of all differ", patched({{8, 2}}), DirectoryRead::kUnreadable, 0},
      {"directory on another disk", patched({{6, 1}}), DirectoryRead::kUnreadable, 0},
      {"last entry damaged", damagedLast, DirectoryRead::kRead, 2},
      {"comment of 20000 bytes", patched({{20, 20000}}, 20000), DirectoryRead::kRead, 3},
      {"comment of 40000 bytes", patched({{20, 40000}}, 40000), DirectoryRead::kUnreadable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextArena names;
    std::vector<ArchiveEntry> entries;
    EXPECT_EQ(ReadDirectory("zip", c.bytes, names, entries), c.read);
    EXPECT_EQ(entries.size(), c.entries);
  }
}

TEST(ArchiveDirectory, SevenZipHeadersWithAWrongCrcAreNotOpened) {
  // The emulator checks the CRCs of the start header and of the header it points at: one byte
  // changed in either is an archive it does not open.
  for (const std::string format : {"7z", "7z-store"}) {
    SCOPED_TRACE(format);
    const std::string whole = Archive(format, {{"a.bin", ForgeRom(300, 1)}});
    const std::size_t header =
        32 + static_cast<unsigned char>(whole[12]) + (static_cast<unsigned char>(whole[13]) << 8);
    ASSERT_LT(header, whole.size());
    TextArena names;
    std::vector<ArchiveEntry> entries;
    ASSERT_EQ(ReadDirectory(format, whole, names, entries), DirectoryRead::kRead);
    for (std::size_t at = 8; at < whole.size(); at = at + 1 == 32 ? header : at + 1) {
      std::string damaged = whole;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
      EXPECT_EQ(ReadDirectory(format, damaged, names, entries), DirectoryRead::kUnreadable) << at;
    }
  }
  // A header packed and encrypted: its coder is AES, with the CRCs made right again.
  std::string archive = Archive(
      "7z", {{"a.bin", ForgeRom(300, 1)}, {"clone/b.bin", ForgeRom(5, 2)}, {"empty.bin", ""}});
  std::size_t header = 0;
  for (int i = 7; i >= 0; --i) header = header * 256 + static_cast<unsigned char>(archive[12 + i]);
  header += 32;
  ASSERT_EQ(archive[header], 0x17);
  // The coder's flags and id, LZMA or LZMA2, both with properties.
  std::size_t coder = archive.find(std::string("\x23\x03\x01\x01", 4), header);
  std::size_t idSize = 4;
  if (coder == std::string::npos) {
    coder = archive.find(std::string("\x21\x21", 2), header);
    idSize = 2;
  }
  ASSERT_NE(coder, std::string::npos);
  archive.replace(coder, idSize, "\x34\x06\xF1\x07\x01");
  auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>(value >> (8 * i));
  };
  put(20, static_cast<std::uint32_t>(archive.size() - header));
  put(28, Crc32(std::string_view(archive).substr(header)));
  put(8, Crc32(std::string_view(archive).substr(12, 20)));
  TextArena names;
  std::vector<ArchiveEntry> entries;
  EXPECT_EQ(ReadDirectory("7z", archive, names, entries), DirectoryRead::kUnreadable);
}

TEST(ArchiveDirectory, DamagedArchivesHoldNothing) {
  // Every cut of each archive, and each archive with bytes of its directory overwritten, is read
  // without a fault; what cannot be read holds nothing.
  const std::vector<ArchiveFile> files = {{"a.bin", ForgeRom(300, 1)}, {"b.bin", ForgeRom(40, 2)}};
  for (const std::string format : {"zip", "zip64", "7z", "7z-store"}) {
    SCOPED_TRACE(format);
    const std::string whole = Archive(format, files);
    TextArena names;
    std::vector<ArchiveEntry> entries;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      const DirectoryRead read = ReadDirectory(format, whole.substr(0, cut), names, entries);
      if (read != DirectoryRead::kRead) {
        EXPECT_TRUE(entries.empty()) << cut;
      }
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
      std::string damaged = whole;
      damaged[at] = static_cast<char>(~damaged[at]);
      const DirectoryRead read = ReadDirectory(format, damaged, names, entries);
      if (read != DirectoryRead::kRead) {
        EXPECT_TRUE(entries.empty()) << at;
      }
    }
  }
  TextArena names;
  std::vector<ArchiveEntry> entries;
  EXPECT_EQ(ReadDirectory("zip", "PK\5\6", names, entries), DirectoryRead::kUnreadable);
  EXPECT_EQ(ReadDirectory("7z", "7z\xBC\xAF\x27\x1C", names, entries), DirectoryRead::kUnreadable);
  EXPECT_EQ(ReadDirectory("7z", Archive("zip", files), names, entries), DirectoryRead::kUnreadable);
}

// --- The audit over a small collection -----------------------------------------------------------

// A ROM folder laid out by the tests, with needs written in the listing's terms.
class AuditTest : public ::testing::Test {
 protected:
  std::string Folder() const { return folder_.Path().string() + PathSeparator(); }

  void Zip(const std::string& set, const std::vector<ArchiveFile>& files,
           const std::string& format = "zip") {
    test::WriteArchive(folder_ / (set + (format == "7z" ? ".7z" : ".zip")), format, files);
  }
  void FolderSet(const std::string& set, const std::vector<ArchiveFile>& files) {
    std::filesystem::create_directories(folder_.Path() / set);
    for (const ArchiveFile& file : files)
      test::WriteFile(folder_ / (set + "/" + file.name), file.bytes);
  }

  static RomNeed Rom(std::string_view name, std::uint64_t size, std::uint32_t crc) {
    RomNeed rom;
    rom.name = name;
    rom.size = size;
    rom.crc = crc;
    rom.hasCrc = true;
    return rom;
  }
  static MachineNeeds Machine(std::string_view name, std::vector<RomNeed> roms,
                              std::string_view romOf = {}) {
    MachineNeeds machine;
    machine.name = name;
    machine.romOf = romOf;
    machine.cloneOf = romOf;
    machine.roms = std::move(roms);
    return machine;
  }

  test::TempFolder folder_;
};

TEST_F(AuditTest, SharedFilesFoundWrongCountAsNoneFound) {
  // When every ROM of a clone (or of a BIOS child) is its parent's, wrong files under those
  // names count as none of them found, and the emulator takes the set for absent; one right file
  // among them, or a parent's own set, is there with faults. Set folders' files are read for it.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::vector<ArchiveFile>>> zips;
    std::vector<std::pair<std::string, std::vector<ArchiveFile>>> folders;
    bool parent;
    bool clone;
  } cases[] = {
      {"the clone's zip, every file wrong",
       {{"c", {{"a", ForgeRom(16, 0xbad1)}, {"b", ForgeRom(16, 0xbad2)}}}},
       {},
       false,
       false},
      {"the clone's zip, one file right",
       {{"c", {{"a", ForgeRom(16, 0xa1)}, {"b", ForgeRom(16, 0xbad2)}}}},
       {},
       false,
       true},
      {"the parent's zip, every file wrong",
       {{"p", {{"a", ForgeRom(16, 0xbad1)}, {"b", ForgeRom(16, 0xbad2)}}}},
       {},
       true,
       false},
      {"the clone's folder, every file wrong",
       {},
       {{"c", {{"a", ForgeRom(16, 0xbad1)}, {"b", ForgeRom(16, 0xbad2)}}}},
       false,
       false},
      {"the clone's folder, one file right",
       {},
       {{"c", {{"a", ForgeRom(16, 0xbad1)}, {"b", ForgeRom(16, 0xb1)}}}},
       false,
       true},
      {"the BIOS's folder, its file wrong",
       {},
       {{"p", {{"a", ForgeRom(16, 0xbad1)}}}},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder root;
    for (const auto& [set, files] : c.zips) test::WriteArchive(root / (set + ".zip"), "zip", files);
    for (const auto& [set, files] : c.folders) {
      std::filesystem::create_directories(root.Path() / set);
      for (const ArchiveFile& file : files)
        test::WriteFile(root / (set + "/" + file.name), file.bytes);
    }
    RomCollection collection({root.Path().string() + PathSeparator()});
    RomAudit audit(collection);
    audit.AddMachine(Machine("p", {Rom("a", 16, 0xa1), Rom("b", 16, 0xb1)}));
    audit.AddMachine(Machine("c", {Rom("a", 16, 0xa1), Rom("b", 16, 0xb1)}, "p"));
    audit.AddMachine(Machine("child", {Rom("a", 16, 0xa1)}, "p"));
    EXPECT_EQ(audit.IsAvailable("p"), c.parent);
    EXPECT_EQ(audit.IsAvailable("c"), c.clone);
    if (c.folders.size() == 1 && c.folders[0].first == "p") {
      EXPECT_FALSE(audit.IsAvailable("child"));
    }
  }
}

TEST_F(AuditTest, ASetFolderOfTheParentsContentUnderTheClonesNamesIsNoClone) {
  // The clone's own ROM, in its folder or zip, with the size and CRC of a parent's ROM: a copy of
  // the parent's, so no file of the clone's own is found. Another wrong CRC is the clone's.
  Zip("sf2", {{"p1", ForgeRom(16, 0xf1)}, {"s", ForgeRom(16, 0x5)}});
  FolderSet("sf2ua", {{"u1", ForgeRom(16, 0xf1)}});
  Zip("sf2ub", {{"u1", ForgeRom(16, 0xf1)}});
  FolderSet("sf2uc", {{"u1", ForgeRom(16, 0x77)}});
  FolderSet("sf2ud", {{"u1", ForgeRom(16, 0xc1)}});
  RomCollection collection({Folder()});
  RomAudit audit(collection);
  audit.AddMachine(Machine("sf2", {Rom("p1", 16, 0xf1), Rom("s", 16, 0x5)}));
  for (const char* clone : {"sf2ua", "sf2ub", "sf2uc", "sf2ud"})
    audit.AddMachine(Machine(clone, {Rom("u1", 16, 0xc1), Rom("s", 16, 0x5)}, "sf2"));
  EXPECT_FALSE(audit.IsAvailable("sf2ua"));
  EXPECT_FALSE(audit.IsAvailable("sf2ub"));
  EXPECT_TRUE(audit.IsAvailable("sf2uc"));
  EXPECT_TRUE(audit.IsAvailable("sf2ud"));
}

TEST_F(AuditTest, AZipNamedAfterTheRomFolderHoldsSetsAsItsFolders) {
  // "r2.zip" beside the ROM folder "r2" holds "<set>/<rom>", found by name in any letter case or
  // by CRC under any name, even with the folder itself gone; an archive of the folder above it
  // is not searched. Each name of a folder has its own such zip.
  namespace fs = std::filesystem;
  fs::create_directories(folder_.Path() / "r2");
  fs::create_directory_symlink(folder_.Path() / "r2", folder_.Path() / "alias");
  test::WriteArchive(
      folder_ / "r2.zip", "zip",
      {{"Gauntlet/A.BIN", ForgeRom(16, 0xa)}, {"elsewhere/any.name", ForgeRom(16, 0xb)}});
  test::WriteArchive(folder_ / "alias.zip", "zip", {{"gauntlet2/a.bin", ForgeRom(16, 0xc)}});
  test::WriteArchive(folder_ / "gone.zip", "zip", {{"gauntlet/a.bin", ForgeRom(16, 0xa)}});
  test::TempFolder outside;
  fs::create_directories(outside.Path() / "up/r3");
  test::WriteArchive(outside / "up.zip", "zip", {{"r3/gauntlet/a.bin", ForgeRom(16, 0xa)}});
  const std::string sep(1, PathSeparator());
  const struct {
    std::vector<std::string> folders;
    const char* machine;
    bool available;
  } cases[] = {
      {{Folder() + "r2" + sep}, "gauntlet", true},
      {{Folder() + "r2" + sep}, "gauntletb", true},  // by CRC
      {{Folder() + "r2" + sep}, "gauntlet2", false},
      {{Folder() + "r2" + sep, Folder() + "alias" + sep}, "gauntlet2", true},
      {{Folder() + "gone" + sep}, "gauntlet", true},
      {{outside / "up/r3" + sep}, "gauntlet", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders.back() + " " + c.machine);
    RomCollection collection(c.folders);
    RomAudit audit(collection);
    audit.AddMachine(Machine("gauntlet", {Rom("a.bin", 16, 0xa)}));
    audit.AddMachine(Machine("gauntletb", {Rom("b.bin", 16, 0xb)}));
    audit.AddMachine(Machine("gauntlet2", {Rom("a.bin", 16, 0xc)}));
    EXPECT_EQ(audit.IsAvailable(c.machine), c.available);
  }
}

TEST_F(AuditTest, FilesThatCannotBeOpenedAndFoldersThatCannotBeListed) {
  // A ROM file the emulator may not open is not there, nor is a zip it may not open; a set
  // folder it may search but not list still gives up the files it is asked for. As an
  // unprivileged user, whom the modes keep out.
  namespace fs = std::filesystem;
  fs::permissions(folder_.Path(), fs::perms::all);
  FolderSet("shut", {{"a.bin", ForgeRom(16, 0xa)}});
  fs::permissions(folder_.Path() / "shut/a.bin", fs::perms::none);
  FolderSet("hidden", {{"a.bin", ForgeRom(16, 0xa)}});
  fs::permissions(folder_.Path() / "hidden", static_cast<fs::perms>(0311));
  Zip("shutzip", {{"a.bin", ForgeRom(16, 0xa)}});
  fs::permissions(folder_.Path() / "shutzip.zip", fs::perms::none);
  const std::string verdicts = test::AsUnprivileged([&] {
    RomCollection collection({Folder()});
    RomAudit audit(collection);
    std::string said;
    for (const char* set : {"shut", "hidden", "shutzip"}) {
      audit.AddMachine(Machine(set, {Rom("a.bin", 16, 0xa)}));
      said += audit.IsAvailable(set) ? "1" : "0";
    }
    return said;
  });
  fs::permissions(folder_.Path() / "hidden", fs::perms::owner_all);
  EXPECT_EQ(verdicts, "010");
}

TEST_F(AuditTest, ArchivesMatchByCrcUnderAnyNameAndFoldersByName) {
  // A merged set holds the clone's ROM under the clone's folder and another name; the parent's
  // own ROM is matched by name when its CRC is wrong.
  Zip("puckman", {{"pm1_prg1.6e", ForgeRom(64, 0x11111111)},
                  {"pacman/pacman.6e", ForgeRom(64, 0x22222222)},
                  {"PM1_PRG2.6K", ForgeRom(64, 0x0)}});
  FolderSet("galaga",
            {{"gg1_1b.3p", ForgeRom(32, 0x33333333)}, {"shared.bin", ForgeRom(32, 0x44444444)}});
  RomCollection collection({Folder()});
  RomAudit audit(collection);
  audit.AddMachine(
      Machine("puckman", {Rom("pm1_prg1.6e", 64, 0x11111111), Rom("pm1_prg2.6k", 64, 0x55555555)}));
  audit.AddMachine(Machine("pacman", {Rom("renamed.6e", 64, 0x22222222)}, "puckman"));
  audit.AddMachine(Machine("galaga", {Rom("gg1_1b.3p", 32, 0x99999999)}));
  audit.AddMachine(Machine("galagao", {Rom("other.name", 32, 0x44444444)}, "galaga"));
  EXPECT_TRUE(audit.IsAvailable("puckman"));   // the second ROM by name in any letter case
  EXPECT_TRUE(audit.IsAvailable("pacman"));    // by CRC in the parent's archive
  EXPECT_TRUE(audit.IsAvailable("galaga"));    // by name in a folder, whatever its CRC
  EXPECT_FALSE(audit.IsAvailable("galagao"));  // a folder holds no other name of it
  EXPECT_FALSE(audit.IsAvailable("unknown"));
}

TEST_F(AuditTest, WhatEachRomNeedsOfTheCollection) {
  Zip("game", {{"ok.bin", ForgeRom(16, 1)},
               {"short.bin", ForgeRom(8, 2)},
               {"opt.bin", ForgeRom(4, 9)},
               {"empty.bin", ""},
               {"sub/inner.bin", ForgeRom(16, 5)}});
  RomCollection collection({Folder()});
  struct Case {
    const char* what;
    RomNeed rom;
    bool available;
  };
  RomNeed optionalMissing = Rom("gone.bin", 16, 3);
  optionalMissing.optional = true;
  RomNeed optionalShort = Rom("opt.bin", 16, 9);
  optionalShort.optional = true;
  RomNeed noDump = Rom("gone.bin", 16, 0);
  noDump.hasCrc = false;
  noDump.status = DumpStatus::kNoDump;
  RomNeed badDump = Rom("ok.bin", 16, 0x77);
  badDump.status = DumpStatus::kBadDump;
  RomNeed optionalEmpty = Rom("empty.bin", 16, 8);
  optionalEmpty.optional = true;
  RomNeed noDumpEmpty = noDump;
  noDumpEmpty.name = "empty.bin";
  const std::vector<Case> cases = {
      {"found", Rom("ok.bin", 16, 1), true},
      {"found by CRC, wrong size", Rom("x.bin", 16, 2), false},
      {"missing", Rom("gone.bin", 16, 3), false},
      {"optional, missing", optionalMissing, true},
      {"optional, wrong size", optionalShort, false},
      {"no dump, missing", noDump, true},
      {"bad dump, found by name", badDump, true},
      // An empty file is no file, to the emulator: none is needed of these, the first is.
      {"an empty file", Rom("empty.bin", 16, 8), false},
      {"optional, an empty file", optionalEmpty, true},
      {"no dump, an empty file", noDumpEmpty, true},
      // By name in a folder of the archive when no entry has its CRC: found, its CRC wrong.
      {"wrong CRC, in a folder of the archive", Rom("inner.bin", 16, 0x66), true},
      {"wrong size, in a folder of the archive", Rom("inner.bin", 32, 0x66), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RomAudit audit(collection);
    audit.AddMachine(Machine("game", {c.rom}));
    EXPECT_EQ(audit.IsAvailable("game"), c.available);
  }
  RomAudit audit(collection);
  audit.AddMachine(Machine("pong", {}));
  EXPECT_TRUE(audit.IsAvailable("pong"));  // needs no files at all
}

TEST_F(AuditTest, ParentBiosAndDevicesAlongTheChain) {
  Zip("neogeo", {{"sp-s2.sp1", ForgeRom(32, 0xb10)}});
  Zip("mslug", {{"201-p1.p1", ForgeRom(32, 0xa)}});
  Zip("namco54", {{"54xx.bin", ForgeRom(16, 0x54)}});
  Zip("galaga", {{"gg1.bin", ForgeRom(16, 0x9a)}, {"51xx.bin", ForgeRom(16, 0x51)}});
  RomCollection collection({Folder()});
  RomAudit audit(collection);
  audit.AddMachine(Machine("neogeo", {Rom("sp-s2.sp1", 32, 0xb10)}));
  audit.AddMachine(
      Machine("mslug", {Rom("201-p1.p1", 32, 0xa), Rom("sp-s2.sp1", 32, 0xb10)}, "neogeo"));
  audit.AddMachine(
      Machine("mslugx", {Rom("201-p1.p1", 32, 0xa), Rom("sp-s2.sp1", 32, 0xb10)}, "mslug"));
  audit.AddMachine(Machine("mslug2", {Rom("241-p1.p1", 32, 0xc)}, "neogeo"));
  audit.AddMachine(Machine("namco54", {Rom("54xx.bin", 16, 0x54)}));
  audit.AddMachine(Machine("namco51", {Rom("51xx.bin", 16, 0x51)}));
  audit.AddMachine(Machine("namco06", {Rom("06xx.bin", 16, 0x06)}));
  MachineNeeds galaga = Machine("galaga", {Rom("gg1.bin", 16, 0x9a)});
  galaga.deviceRefs = {"z80", "namco51", "namco54", "namco54"};
  audit.AddMachine(galaga);
  MachineNeeds bosco = galaga;
  bosco.name = "bosco";
  bosco.romOf = bosco.cloneOf = "galaga";
  bosco.roms = {};
  audit.AddMachine(bosco);
  galaga.name = "xevious";
  galaga.deviceRefs.push_back("namco06");
  audit.AddMachine(galaga);
  // Looping "romof" ends.
  audit.AddMachine(Machine("loopa", {Rom("none", 1, 1)}, "loopb"));
  audit.AddMachine(Machine("loopb", {Rom("none", 1, 1)}, "loopa"));

  EXPECT_TRUE(audit.IsAvailable("mslug"));     // its BIOS ROM in the BIOS set
  EXPECT_TRUE(audit.IsAvailable("mslugx"));    // its parent's and the BIOS's, two steps up
  EXPECT_FALSE(audit.IsAvailable("mslug2"));   // its own set is missing
  EXPECT_TRUE(audit.IsAvailable("galaga"));    // one device in its set, one in the game's
  EXPECT_TRUE(audit.IsAvailable("bosco"));     // the device ROM in the parent's set
  EXPECT_FALSE(audit.IsAvailable("xevious"));  // a device ROM nowhere
  EXPECT_FALSE(audit.IsAvailable("loopa"));
}

TEST_F(AuditTest, ASetIsAbsentWhenOnlyCopiesOfItsParentsFilesAreFound) {
  // The clone's own ROM shares its name with one of the parent's: with the clone's set missing,
  // the parent's file of that name is found, a copy of the parent's own, and the emulator takes
  // the clone's set for absent. A wrong file of the clone's own set is the clone's.
  Zip("mspacman", {{"5e", ForgeRom(16, 0x5e)}, {"u5", ForgeRom(16, 0x05)}});
  FolderSet("mspacmnf", {{"5e", ForgeRom(16, 0x5e)}, {"u5", ForgeRom(16, 0x05)}});
  // A parent's folder that holds the clone's file under the shared name, as a merged folder may:
  // to the emulator, which reads it, that is the clone's file.
  FolderSet("mspacmnm", {{"5e", ForgeRom(16, 0xc10e)}, {"u5", ForgeRom(16, 0x05)}});
  Zip("mspacmab", {{"5e", ForgeRom(16, 0xbad)}});
  RomCollection collection({Folder()});
  RomAudit audit(collection);
  for (const char* parent : {"mspacman", "mspacmnf", "mspacmnm"})
    audit.AddMachine(Machine(parent, {Rom("5e", 16, 0x5e), Rom("u5", 16, 0x05)}));
  const struct {
    const char* parent;
    bool cloneAvailable;
  } cases[] = {{"mspacman", false}, {"mspacmnf", false}, {"mspacmnm", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    audit.AddMachine(Machine("msheartb", {Rom("5e", 16, 0xc10e), Rom("u5", 16, 0x05)}, c.parent));
    audit.AddMachine(Machine("mspacmab", {Rom("5e", 16, 0xc10e), Rom("u5", 16, 0x05)}, c.parent));
    audit.AddMachine(Machine("mspacii", {Rom("u5", 16, 0x05)}, c.parent));
    EXPECT_EQ(audit.IsAvailable("msheartb"), c.cloneAvailable);
    EXPECT_TRUE(audit.IsAvailable("mspacmab"));  // its own file, with a wrong CRC
    EXPECT_TRUE(audit.IsAvailable("mspacii"));   // nothing of its own to miss
  }
}

TEST_F(AuditTest, AWrongDeviceFileIsNoneOfTheMachinesOwn) {
  // A machine that needs only a device's ROM, found with a wrong CRC or size, is absent to the
  // emulator; with files of its own found, the wrong CRC is a warning. A set folder's file is
  // read for it.
  Zip("s_smp", {{"spc700.rom", ForgeRom(64, 0x44bb3a40)}});
  Zip("s_smpbad", {{"spc700.rom", ForgeRom(64, 0xbad)}});
  Zip("s_smpshort", {{"spc700.rom", ForgeRom(32, 0x44bb3a40)}});
  FolderSet("s_smpf", {{"spc700.rom", ForgeRom(64, 0x44bb3a40)}});
  FolderSet("s_smpfbad", {{"spc700.rom", ForgeRom(64, 0xbad)}});
  Zip("sgame", {{"game.bin", ForgeRom(16, 0x9a)}});
  RomCollection collection({Folder()});
  RomAudit audit(collection);
  const struct {
    const char* device;
    bool snes;
    bool sgame;
  } cases[] = {{"s_smp", true, true},
               {"s_smpbad", false, true},
               {"s_smpshort", false, false},
               {"s_smpf", true, true},
               {"s_smpfbad", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    audit.AddMachine(Machine(c.device, {Rom("spc700.rom", 64, 0x44bb3a40)}));
    MachineNeeds snes = Machine("snes", {});
    snes.deviceRefs = {c.device};
    audit.AddMachine(snes);
    MachineNeeds sgame = Machine("sgame", {Rom("game.bin", 16, 0x9a)});
    sgame.deviceRefs = {c.device};
    audit.AddMachine(sgame);
    EXPECT_EQ(audit.IsAvailable("snes"), c.snes);
    EXPECT_EQ(audit.IsAvailable("sgame"), c.sgame);
  }
}

TEST_F(AuditTest, DisksLieInTheSetsFolderAsChdFiles) {
  // A CHD header of 4096 bytes in one hunk, the map right after it, with the SHA1 of its data.
  auto header = [](char sha1) {
    std::string h = std::string("MComprHD") + std::string("\0\0\0\x7c\0\0\0\x05", 8);
    h.resize(124, '\0');
    h[32 + 6] = 0x10;  // 4096 logical bytes
    h[40 + 7] = 124;   // the map right after the header
    h[56 + 2] = 0x10;  // 4096-byte hunks
    h[60 + 2] = 0x02;  // 512-byte units
    for (int i = 0; i < 20; ++i) h[84 + i] = sha1;
    return h + std::string(4, '\0');
  };
  const std::string sha1A(40, 'a');  // of bytes 0xaa
  const std::string sha1B(40, 'b');
  const std::string sha1C(40, 'c');
  FolderSet("kov3hd", {{"kov3hd_m105.chd", header('\xaa')}});
  FolderSet("kov3hd101", {{"kov3hd_m101.chd", "not a CHD"}});
  FolderSet("kov3hd102", {{"kov3hd_m102.chd", header('\xaa').substr(0, 124)}});
  Zip("kov3hd103", {{"kov3hd_m103.chd", header('\xaa')}});
  // A clone's own disk that is a copy of the parent's, and one that is just wrong.
  FolderSet("jojor1", {{"cap-jjk-2.chd", header('\xaa')}});
  FolderSet("jojor2", {{"cap-jjk-2.chd", header('\xcc')}});
  RomCollection collection({Folder()});
  RomAudit audit(collection);
  auto withDisk = [](std::string_view name, std::string_view disk, std::string_view parent,
                     std::string_view sha1 = {}) {
    MachineNeeds machine = Machine(name, {}, parent);
    DiskNeed need;
    need.name = disk;
    need.sha1 = sha1;
    machine.disks.push_back(need);
    return machine;
  };
  audit.AddMachine(withDisk("kov3hd", "kov3hd_m105", {}, sha1A));
  audit.AddMachine(withDisk("kov3hd101", "kov3hd_m101", "kov3hd"));
  audit.AddMachine(withDisk("kov3hd102", "kov3hd_m102", "kov3hd"));
  audit.AddMachine(withDisk("kov3hd103", "kov3hd_m103", "kov3hd"));
  audit.AddMachine(withDisk("kov3hd104", "kov3hd_m105", "kov3hd", sha1A));  // the parent's disk
  // The parent's disk under the clone's name for it, found by its SHA1 in the parent's set.
  audit.AddMachine(withDisk("kov3hd105", "kov3hd_m1xx", "kov3hd", sha1A));
  audit.AddMachine(withDisk("kov3hd106", "kov3hd_m1xx", "kov3hd", sha1B));
  for (const char* clone : {"jojor1", "jojor2"})
    audit.AddMachine(withDisk(clone, "cap-jjk-2", "kov3hd", sha1B));
  MachineNeeds undumped = withDisk("cs1_spp", "cs_1_spp", {});
  undumped.disks[0].status = DumpStatus::kNoDump;
  audit.AddMachine(undumped);
  EXPECT_TRUE(audit.IsAvailable("kov3hd"));
  EXPECT_FALSE(audit.IsAvailable("kov3hd101"));  // no CHD header
  EXPECT_FALSE(audit.IsAvailable("kov3hd102"));  // its block map is cut off
  EXPECT_FALSE(audit.IsAvailable("kov3hd103"));  // not in an archive
  EXPECT_TRUE(audit.IsAvailable("kov3hd104"));
  EXPECT_TRUE(audit.IsAvailable("kov3hd105"));
  EXPECT_FALSE(audit.IsAvailable("kov3hd106"));
  EXPECT_FALSE(audit.IsAvailable("jojor1"));  // a copy of the parent's disk is none of its own
  EXPECT_TRUE(audit.IsAvailable("jojor2"));   // its own, wrong
  EXPECT_TRUE(audit.IsAvailable("cs1_spp"));
}

TEST_F(AuditTest, TheFirstFileFoundAnswersAndEachArchiveIsReadOnce) {
  // The set's folder comes before its archive in the same ROM folder; a later ROM folder comes
  // after both.
  // The same whether the sets are read as asked for or ahead, while the machines are added.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "read as asked for");
    FolderSet("game", {{"a.bin", ForgeRom(8, 1)}});
    Zip("game", {{"a.bin", ForgeRom(16, 1)}, {"b.bin", ForgeRom(16, 2)}});
    test::TempFolder second;
    test::WriteArchive(second / "game.zip", "zip", {{"c.bin", ForgeRom(16, 3)}});
    RomCollection collection({Folder(), second.Path().string() + PathSeparator(), Folder()});
    if (ahead) collection.ReadAhead();
    RomAudit audit(collection);
    audit.AddMachine(Machine("game", {Rom("b.bin", 16, 2), Rom("c.bin", 16, 3)}));
    audit.AddMachine(Machine("clone", {Rom("a.bin", 16, 1)}, "game"));
    EXPECT_TRUE(audit.IsAvailable("game"));
    EXPECT_FALSE(audit.IsAvailable("clone"));  // the folder's short file comes first
    // What was read stays read: the archives are not opened again.
    std::filesystem::remove(folder_ / "game.zip");
    std::filesystem::remove(second / "game.zip");
    EXPECT_TRUE(audit.IsAvailable("game"));
  }
}

TEST_F(AuditTest, FoldersGuessedAheadCountOnlyWhenTheyAreTheOnesGiven) {
  // The set in two ROM folders, with another file in each.
  Zip("game", {{"a.bin", ForgeRom(16, 1)}});
  test::TempFolder other;
  test::WriteArchive(other / "game.zip", "zip", {{"b.bin", ForgeRom(16, 2)}});
  const std::string here = Folder();
  const std::string there = other.Path().string() + PathSeparator();
  struct Case {
    std::vector<std::string> given;
    std::optional<std::vector<std::string>> guess;
    bool available;  // the machine needs the file of `here`
    bool byGuess;    // the answer from the guess alone
  };
  const std::vector<Case> cases = {{{here}, {{here}}, true, true},
                                   {{here}, {{there}}, true, false},
                                   {{there}, {{here}}, false, true},
                                   {{there, here}, {{here}}, true, true},
                                   {{there}, std::nullopt, false, false}};
  for (const Case& c : cases) {
    for (const bool fromGuess : {false, true}) {
      SCOPED_TRACE(std::to_string(c.given.size()) + " folders given, " +
                   (c.guess ? "guessed" : "no guess") + (fromGuess ? ", answered from it" : ""));
      RomCollection collection([&] { return c.given; }, c.guess);
      collection.ReadAhead();
      if (fromGuess) {
        EXPECT_EQ(collection.AnswerFromGuess(), c.guess.has_value());
      }
      RomAudit audit(collection);
      audit.AddMachine(Machine("game", {Rom("a.bin", 16, 1)}));
      if (fromGuess && c.guess) {
        EXPECT_EQ(audit.IsAvailable("game"), c.byGuess);
        EXPECT_EQ(collection.Settled(), c.given == *c.guess);
      }
      EXPECT_EQ(audit.IsAvailable("game"), c.available);
    }
  }
  // Folders that cannot be given are no answer, whatever was guessed.
  RomCollection failing([]() -> std::vector<std::string> { throw RunError("no settings"); },
                        std::vector<std::string>{here});
  failing.ReadAhead();
  RomAudit audit(failing);
  audit.AddMachine(Machine("game", {Rom("a.bin", 16, 1)}));
  EXPECT_THROW(audit.IsAvailable("game"), RunError);
}

}  // namespace
}  // namespace fp
