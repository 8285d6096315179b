/*
 * Checks, with googletest, how the front end handles an emulator program: telling an executable's
 * kind from its header bytes, finding its ROM folders in the settings file that kind calls for,
 * answering whether a game's archive exists in those folders, capturing the emulator's listings
 * into files, and following scripts that hand over to another program. Small helpers build inputs:
 * PutWord and Mz lay out MZ headers byte by byte, FolderEntries lists a folder for comparison, and
 * EnvironmentGuard sets a variable and restores it on destruction. Most tests loop over a table of
 * cases and tag each expectation with the case's description, so a failure names its row. Capture
 * tests run shell scripts written into a temporary folder in the emulator's place, and the last
 * group drives whole runs through BuildRun with the sample emulator laid out by the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "emulator/emulator.h"
#include "emulator/error_line.h"
#include "emulator/listing_identity.h"
#include "emulator/rom_folders.h"
#include "emulator/streamed_capture.h"
#include "gamelists/gamelists.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "run/build_run.h"
#include "run_support.h"
#include "test_support.h"

namespace fp {
namespace {

namespace fs = std::filesystem;

using test::FailureOf;
using test::MakeExecutable;
using test::WriteScript;

// Returns the bare names of the entries directly inside `folder`, sorted, so a folder's contents
// can be compared with an expected list whatever order directory_iterator yields them in; it does
// not recurse.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- Executable kind -----------------------------------------------------------------------

void PutWord(std::string& bytes, std::size_t offset, std::uint32_t value, int size) {
  // Writes `value` little-endian in `size` bytes at `offset`, growing the string with NULs first
  // if it is too short; e.g. value 0x80, size 4, offset 60 on a 2-byte string resizes it to 64
  // bytes and writes 80 00 00 00 into bytes 60 to 63.
  if (bytes.size() < offset + size) bytes.resize(offset + size, '\0');
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An MZ header with the given relocation offset (at 24) and new-header offset (at 60), and
// `signature` written at `signatureAt`.
std::string Mz(std::uint16_t relocations, std::uint32_t headerOffset, const std::string& signature,
               std::size_t signatureAt) {
  // The 4-byte value at 60 is always written, so every header built here is at least 64 bytes
  // long.
  std::string bytes = "MZ";
  PutWord(bytes, 24, relocations, 2);
  PutWord(bytes, 60, headerOffset, 4);
  // An empty signature writes nothing; otherwise the string grows to hold it and overwrites
  // whatever bytes were there, so a signature placed over 24 or 60 would change those fields.
  if (!signature.empty()) {
    if (bytes.size() < signatureAt + signature.size()) bytes.resize(signatureAt + signature.size());
    bytes.replace(signatureAt, signature.size(), signature);
  }
  return bytes;
}

// One row of the kind table: a description printed on failure, the file's bytes, the kind
// ProbeExecutableKind must report and the name ExecutableKindName must give for it.
struct KindCase {
  const char* what;
  std::string bytes;
  ExecutableKind kind;
  const char* name;
};

// Feeds each case's chunks to a fresh FirstErrorLine and expects the first line holding anything
// but blanks and NULs, trimmed at both ends, even when that line is split across Add calls or has
// no final line break.
TEST(FirstErrorLine, FirstNonBlankLineTrimmedAndCut) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string line;
  };
  // Three NUL bytes, built with the count constructor because a string literal would stop at the
  // first NUL.
  const std::string nuls(3, '\0');
  const std::vector<Case> cases = {
      {"blank lines first", {"\n  \r\n", "  Error: one \r\n", "two\n"}, "Error: one"},
      {"no line break at the end", {"abc"}, "abc"},
      {"a line across chunks", {"ab", "c\nd"}, "abc"},
      {"NULs count as blanks", {nuls + "\n" + nuls + " x" + nuls}, "x"},
      {"nothing but blanks", {" \n\t\n", nuls}, ""},
  };
  for (const Case& c : cases) {
    FirstErrorLine first;
    for (const std::string& chunk : c.chunks) first.Add(chunk.data(), chunk.size());
    EXPECT_EQ(first.Line(), c.line) << c.what;
  }

  // Blanks and NULs by the hundred megabytes in front of the line are passed over one chunk at a
  // time, never kept.
  FirstErrorLine late;
  // 64 << 10 is 65,536 bytes per chunk, alternating NUL and space; 1600 chunks make 104,857,600
  // bytes, none of which may end the search.
  std::string blanks(64 << 10, ' ');
  for (std::size_t i = 0; i < blanks.size(); i += 2) blanks[i] = '\0';
  for (int i = 0; i < 1600; ++i) late.Add(blanks.data(), blanks.size());
  // Done stays false while only blanks have arrived, since no line has begun.
  EXPECT_FALSE(late.Done());
  // 15 is the literal's length; the line ends at the first newline, so Done turns true and `next`
  // is never part of the result.
  late.Add("late line\nnext\n", 15);
  EXPECT_TRUE(late.Done());
  EXPECT_EQ(late.Line(), "late line");

  // A line longer than the bound is cut there, blanks and NULs inside it included.
  for (char filler : {'a', ' ', '\0'}) {
    FirstErrorLine longLine;
    longLine.Add("x", 1);
    // Twice the bound, so the cut falls inside this one chunk and Done must be true with no line
    // break seen.
    const std::string rest(FirstErrorLine::kMaxErrorLine * 2, filler);
    longLine.Add(rest.data(), rest.size());
    EXPECT_TRUE(longLine.Done());
    const std::string expected =
        filler == 'a' ? "x" + rest.substr(0, FirstErrorLine::kMaxErrorLine - 1) : "x";
    EXPECT_EQ(longLine.Line(), expected) << static_cast<int>(filler);
  }
}

// Each case overwrites the same file and checks both the kind and its printed name; the rows hold
// the probe to these rules: a file cut before the header fields is DOS, a relocation offset below
// 0x40 is DOS whatever follows, only a PE signature with two NULs (Win32) or NE (Win16) at the
// new-header offset counts, and an offset of 0x10080 is read as 0x80, its low 16 bits.
TEST(ProbeExecutableKind, TellsTheKindFromTheHeaders) {
  // The four-byte PE signature; the length argument keeps its two NULs in the string.
  const std::string pe("PE\0\0", 4);
  const std::vector<KindCase> cases = {
      {"empty file", "", ExecutableKind::kNoFmt, "NoFmt"},
      {"one byte", "M", ExecutableKind::kNoFmt, "NoFmt"},
      {"other magic", "ZM" + std::string(100, '\0'), ExecutableKind::kNoFmt, "NoFmt"},
      {"MZ and nothing more", "MZ", ExecutableKind::kDos, "DOS"},
      {"ends inside the value at 24", "MZ" + std::string(23, '\0'), ExecutableKind::kDos, "DOS"},
      {"below 0x40 despite a PE header", Mz(0x3F, 0x80, pe, 0x80), ExecutableKind::kDos, "DOS"},
      {"ends before offset 60", Mz(0x40, 0, "", 0).substr(0, 40), ExecutableKind::kDos, "DOS"},
      {"PE at 0x40", Mz(0x40, 0x80, pe, 0x80), ExecutableKind::kWin32, "Win32"},
      {"NE", Mz(0x40, 0x80, "NE", 0x80), ExecutableKind::kWin16, "Win16"},
      {"LE is another kind", Mz(0x40, 0x80, "LE", 0x80), ExecutableKind::kDos, "DOS"},
      {"header offset past the end", Mz(0x40, 0x400, "", 0), ExecutableKind::kDos, "DOS"},
      {"header cut after one byte", Mz(0x40, 0x80, "P", 0x80), ExecutableKind::kDos, "DOS"},
      {"header beyond 64 KiB: low half read", Mz(0x40, 0x10080, pe, 0x10080) + "",
       ExecutableKind::kDos, "DOS"},
      {"header beyond 64 KiB: PE at the low half",
       Mz(0x40, 0x10080, pe, 0x80) + std::string(0x10000, '\0'), ExecutableKind::kWin32, "Win32"},
      {"ELF",
       std::string("\x7F"
                   "ELF\x02\x01\x01",
                   7),
       ExecutableKind::kHost, "Host"},
      {"ELF cut short",
       std::string("\x7F"
                   "EL",
                   3),
       ExecutableKind::kNoFmt, "NoFmt"},
      {"script", "#!/bin/sh\necho\n", ExecutableKind::kHost, "Host"},
  };
  // One temporary folder serves every case, since each round rewrites the same `emulator` file.
  test::TempFolder folder;
  for (const KindCase& c : cases) {
    const std::string path = folder / "emulator";
    test::WriteFile(path, c.bytes);
    const ExecutableKind kind = ProbeExecutableKind(path);
    EXPECT_EQ(kind, c.kind) << c.what;
    EXPECT_STREQ(ExecutableKindName(kind), c.name) << c.what;
  }
  // An empty path, a missing file and a folder all give no format rather than failing.
  EXPECT_EQ(ProbeExecutableKind(""), ExecutableKind::kNoFmt);
  EXPECT_EQ(ProbeExecutableKind(folder / "missing"), ExecutableKind::kNoFmt);
  EXPECT_EQ(ProbeExecutableKind(folder.Path().string()), ExecutableKind::kNoFmt);
}

// --- ROM folder values ---------------------------------------------------------------------

TEST(SplitRomPaths, SplitsOnSemicolonsAndMendsPaddingAndQuotes) {
  // A trailing semicolon adds no entry but a leading or doubled one adds an empty one; leading
  // blanks and a trailing tab or CR around entries are dropped; a value wrapped whole in double
  // quotes is unquoted before splitting and each entry may be quoted on its own, but quotes that
  // do not wrap a whole entry stay; an empty quoted value gives no entries, while a blank-only
  // value gives one empty entry.
  const std::vector<std::pair<std::string, LineList>> cases = {
      {"", {}},
      {"roms", {"roms"}},
      {"a;b", {"a", "b"}},
      {"a;", {"a"}},
      {";a", {"", "a"}},
      {"a;;b", {"a", "", "b"}},
      {";", {""}},
      {"                   roms", {"roms"}},
      {"   roms;D:\\My Roms", {"roms", "D:\\My Roms"}},
      {"\"roms;D:\\My Roms\"", {"roms", "D:\\My Roms"}},
      {"   \"roms;/srv/my roms\"  ", {"roms", "/srv/my roms"}},
      {"\"roms\" ; \"D:\\My Roms\"", {"roms", "D:\\My Roms"}},
      {"\"a\"b\";c", {"\"a\"b\"", "c"}},
      {"\"\"", {}},
      {"roms\t;\tmore\r", {"roms", "more"}},
      {"  ", {""}},
  };
  for (const auto& [value, folders] : cases) {
    // Brackets around the value make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(SplitRomPaths(value), folders) << "value [" << value << "]";
  }
}

// One row for ReadProfileString: the file's text and the string expected back, where ROMS is the
// default passed in each call below.
struct ProfileCase {
  const char* what;
  std::string text;
  std::string expected;
};

// Section and key names match in any letter case, blanks, CR and a byte-order mark are ignored, a
// value in matching quotes loses them, the first key of the first matching section answers, a line
// starting with # or ; or a key without = is passed over, and a 3000-character value comes back
// cut to 2047 characters.
TEST(ReadProfileString, FollowsTheSystemProfileReader) {
  const std::vector<ProfileCase> cases = {
      {"plain", "[directory]\nrompath=roms\n", "roms"},
      {"letter case", "[DIRECTORY]\nRomPath=roms", "roms"},
      {"blanks around", "  [directory]  \n\t rompath  =  my roms  \n", "my roms"},
      {"CR LF and a byte-order mark", "\xEF\xBB\xBF[directory]\r\nrompath=roms\r\n", "roms"},
      {"double quotes", "[directory]\nrompath=\"roms;x y\"", "roms;x y"},
      {"single quotes", "[directory]\nrompath='roms'", "roms"},
      {"unmatched quote", "[directory]\nrompath=\"roms", "\"roms"},
      {"empty value", "[directory]\nrompath=\n", ""},
      {"first key answers", "[directory]\nrompath=a\nrompath=b\n", "a"},
      {"key without =", "[directory]\nrompath\nrompath=b\n", "ROMS"},
      {"only the first section", "[directory]\nx=1\n[directory]\nrompath=late\n", "ROMS"},
      {"other section", "[config]\nrompath=x\n[directory]\ninp=inp\n", "ROMS"},
      {"before any section", "rompath=x\n[directory]\n", "ROMS"},
      {"commented out", "[directory]\n#rompath=x\n;rompath=y\n", "ROMS"},
      {"bracket line without ]", "[directory]\n[oops\nrompath=roms\n", "roms"},
      {"long value", "[directory]\nrompath=" + std::string(3000, 'r'), std::string(2047, 'r')},
  };
  test::TempFolder folder;
  const std::string path = folder / "mame.cfg";
  for (const ProfileCase& c : cases) {
    test::WriteFile(path, c.text);
    EXPECT_EQ(ReadProfileString(path, "directory", "rompath", "ROMS"), c.expected) << c.what;
  }
  // A missing file gives the default.
  EXPECT_EQ(ReadProfileString(folder / "missing.cfg", "directory", "rompath", "ROMS"), "ROMS");
}

// Reads settings files from the shared test data and skips the test when they are absent; the
// second file shows a section other than directory is found as well.
TEST(ReadProfileString, ReadsRealDosSettings) {
  const std::string plain = test::SharedData("settings/mame.cfg");
  const std::string longer = test::SharedData("settings/mame-frontend-section.cfg");
  if (plain.empty() || longer.empty()) GTEST_SKIP() << test::SharedDataAbsent("settings");
  EXPECT_EQ(ReadProfileString(plain, "directory", "rompath", "ROMS"), "roms");
  EXPECT_EQ(ReadProfileString(longer, "directory", "rompath", "ROMS"), "roms");
  EXPECT_EQ(ReadProfileString(longer, "Frontend", "k_start", "none"), "13");
}

// --- Settings file by kind -----------------------------------------------------------------

struct SettingsCase {
  const char* what;
  std::string executable;  // file name
  std::string bytes;       // its contents
  // The DOS rows use mame.cfg, the others the executable's name with its last extension, if any,
  // swapped for .ini, as mame.v2.exe gives mame.v2.ini and mame gives mame.ini.
  std::string settingsName;
  std::optional<std::string> settings;  // nullopt: no settings file
  // The ROM folders LoadRomPaths must return; ROMS is what a DOS build falls back to.
  LineList expected;
};

TEST(LoadRomPaths, ReadsTheSettingsFileTheKindCallsFor) {
  // A relocation offset of 0x1C, below 0x40, so the probe takes this header for DOS.
  const std::string dos = Mz(0x1C, 0, "", 0);
  const std::string win32 = Mz(0x40, 0x80, std::string("PE\0\0", 4), 0x80);
  const std::string win16 = Mz(0x40, 0x80, "NE", 0x80);
  const std::string script = "#!/bin/sh\n";
  const std::vector<SettingsCase> cases = {
      {"DOS",
       "mame.exe",
       dos,
       "mame.cfg",
       "[directory]\nrompath=roms;/srv/roms\n",
       {"roms", "/srv/roms"}},
      {"DOS without mame.cfg", "mame.exe", dos, "mame.cfg", std::nullopt, {"ROMS"}},
      {"DOS without the key", "mame.exe", dos, "mame.cfg", "[directory]\ninp=inp\n", {"ROMS"}},
      {"DOS ignores mame.ini", "mame.exe", dos, "mame.ini", "rompath x\n", {"ROMS"}},
      {"Win32",
       "mame.exe",
       win32,
       "mame.ini",
       "# rompath commented\nROMPATH upper\nrompath                   roms;more\nrompath x\n",
       {"roms", "more"}},
      {"Win32, CR LF and quotes",
       "mame.exe",
       win32,
       "mame.ini",
       "rompath \"roms;C:\\My Roms\"\r\nsamplepath samples\r\n",
       {"roms", "C:\\My Roms"}},
      {"Win32, last dot replaced", "mame.v2.exe", win32, "mame.v2.ini", "rompath roms\n", {"roms"}},
      {"Win32 without rompath: the last line",
       "mame.exe",
       win32,
       "mame.ini",
       "inipath ini\nsamplepath samples\n",
       {"ath samples"}},
      {"Win32, bare key", "mame.exe", win32, "mame.ini", "rompath\n", {}},
      {"Win32, empty settings", "mame.exe", win32, "mame.ini", "", {}},
      {"host script, name without a dot", "mame", script, "mame.ini", "rompath  roms\n", {"roms"}},
      {"Win16 reads nothing", "mame.exe", win16, "mame.ini", "rompath roms\n", {}},
      {"NoFmt reads nothing",
       "mame.exe",
       "not a program",
       "mame.cfg",
       "[directory]\nrompath=roms\n",
       {}},
  };
  // A fresh folder per case keeps a settings file written for one row from being read by a later
  // one.
  for (const SettingsCase& c : cases) {
    test::TempFolder folder;
    test::WriteFile(folder / c.executable, c.bytes);
    if (c.settings) test::WriteFile(folder / c.settingsName, *c.settings);
    EXPECT_EQ(LoadRomPaths(folder / c.executable), c.expected) << c.what;
  }
  // An empty executable path gives an empty list, not the ROMS default.
  EXPECT_EQ(LoadRomPaths(""), LineList{});
}

// Checks that neither a vast settings file nor a vast line is held in memory when the folders are
// read.
TEST(LoadRomPaths, HugeSettingsAreReadInBoundedMemory) {
  test::TempFolder folder;
  // A DOS build's settings that go on for 64 GiB (of nothing, on disk) after the line that
  // answers: reading ends at that line.
  test::WriteFile(folder / "mame.exe", Mz(0x1C, 0, "", 0));
  test::WriteFile(folder / "mame.cfg", "[directory]\nrompath=roms;more\n");
  // 64 << 30 is 68,719,476,736 bytes after the answering line; the test only finishes in
  // reasonable time if reading stops at that line.
  fs::resize_file(folder / "mame.cfg", std::uintmax_t{64} << 30);
  EXPECT_EQ(LoadRomPaths(folder / "mame.exe"), (LineList{"roms", "more"}));

  // A Win32 build's rompath line of 50 MB of ";": the folders that end within the first
  // kMaxSettingsLine bytes count.
  test::WriteFile(folder / "mame.exe", Mz(0x40, 0x80, std::string("PE\0\0", 4), 0x80));
  // 50 << 20 is 52,428,800 semicolons after `rompath roms`, then a line break far past the bound.
  test::WriteFile(folder / "mame.ini", "rompath roms" + std::string(50 << 20, ';') + "\n");
  const LineList folders = LoadRomPaths(folder / "mame.exe");
  // With the line cut at N = kMaxSettingsLine bytes, the value after `rompath ` is roms plus N -
  // 12 semicolons: the first ends roms, each later one ends an empty folder and the trailing one
  // adds nothing, giving N - 12 entries of which N - 13 are empty.
  ASSERT_EQ(folders.size(), kMaxSettingsLine - 12);
  EXPECT_EQ(folders.front(), "roms");
  EXPECT_EQ(std::count(folders.begin(), folders.end(), ""), kMaxSettingsLine - 13);
}

TEST(LoadRomPaths, MissingWin32SettingsEndTheRun) {
  test::TempFolder folder;
  test::WriteFile(folder / "mame.exe", Mz(0x40, 0x80, std::string("PE\0\0", 4), 0x80));
  test::WriteFile(folder / "mame.cfg", "[directory]\nrompath=roms\n");
  // A Win32 build whose .ini is absent fails with File not found, even though a mame.cfg lies
  // beside it.
  EXPECT_EQ(FailureOf([&] { LoadRomPaths(folder / "mame.exe"); }), "File not found");
  WriteScript(folder / "tool", "exit 0\n");
  // A host script with no settings file beside it fails the same way.
  EXPECT_EQ(FailureOf([&] { LoadRomPaths(folder / "tool"); }), "File not found");
}

// --- Availability --------------------------------------------------------------------------

class AvailabilityTest : public ::testing::Test {
 protected:
  // Lays out one tree for all availability tests: archives in emu/roms, a folder named b.zip, a
  // case variant NAME.ZIP, a near miss e.zip.bak, a file named just .zip, a nested sub/x.zip,
  // archives in abs and work/roms, a link c.zip to a real file and a link d.zip to a path never
  // created.
  AvailabilityTest() {
    for (const char* sub : {"emu/roms/sub", "emu/roms/b.zip", "abs", "work/roms", "elsewhere"}) {
      fs::create_directories(root_.Path() / sub);
    }
    for (const char* file : {"emu/roms/a.zip", "emu/roms/NAME.ZIP", "emu/roms/e.zip.bak",
                             "emu/roms/sub/x.zip", "abs/g.zip", "work/roms/h.zip", "elsewhere/real",
                             "emu/roms/.zip", "emu/roms/Mixed.zip"}) {
      test::WriteFile(root_ / file, "");
    }
    fs::create_symlink(root_.Path() / "elsewhere/real", root_.Path() / "emu/roms/c.zip");
    fs::create_symlink(root_.Path() / "elsewhere/none", root_.Path() / "emu/roms/d.zip");
  }

  // What testing each file in turn answers: the resolution the run promises, with no listing.
  bool Oracle(const LineList& romPaths, const std::string& base, const std::string& name) {
    // Resolves each folder against `base`, joins name.zip and asks FileExists; IsRomAvailable must
    // agree with this for every name, whatever lookups it makes ahead.
    return std::any_of(romPaths.begin(), romPaths.end(), [&](const std::string& folder) {
      return FileExists(AbsolutePath(folder + "/" + name + ".zip", base));
    });
  }

  test::TempFolder root_;
  // Names for edge cases: letter case (name, NAME, Mixed, mixed), a folder, a dangling link, a
  // path with a slash, an empty name matching the file called .zip, and names with no file at all.
  const std::vector<std::string> names_ = {"a", "name",  "NAME", "b", "c",   "d",     "e",    "g",
                                           "h", "sub/x", "x",    "",  "zzz", "Mixed", "mixed"};
};

TEST_F(AvailabilityTest, AnswersAsTestingEachFileWould) {
  const std::string work = root_ / "work";
  // A relative folder, an absolute one, a missing one, roms again spelt with ./ and a trailing
  // slash, a duplicate and an empty entry; answers must match the oracle all the same.
  const LineList romPaths = {"roms", root_ / "abs", "missing", "./roms/", "roms", ""};
  // Relative folders resolve against emu, the folder of the emulator path; work is the working
  // folder.
  RomAvailability availability(romPaths, root_ / "emu/mame", work);
  std::vector<std::string> found;
  for (const std::string& name : names_) {
    EXPECT_EQ(availability.IsRomAvailable(name), Oracle(romPaths, root_ / "emu", name))
        << "[" << name << "]";
    if (availability.IsRomAvailable(name)) found.push_back(name);
  }
  // Case-sensitive names, regular files only (a folder or a dangling link does not count).
  EXPECT_EQ(found, (std::vector<std::string>{"a", "c", "g", "sub/x", "", "Mixed"}));
}

// An emulator in emu finds a, c and the empty name in emu/roms, while a vanished emulator folder,
// no emulator or a bare name fall back to the working folder and find only h in work/roms.
TEST_F(AvailabilityTest, RelativeFoldersFallBackToTheWorkingFolder) {
  const std::string work = root_ / "work";
  const LineList romPaths = {"roms"};
  struct Case {
    std::string emulator;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {root_ / "emu/mame", {"a", "c", ""}},
      {root_ / "gone/mame", {"h"}},  // the emulator's folder is gone
      {"", {"h"}},                   // no emulator chosen
      {"mame", {"h"}},               // a bare name has no folder part
  };
  for (const Case& c : cases) {
    RomAvailability availability(romPaths, c.emulator, work);
    std::vector<std::string> found;
    for (const char* name : {"a", "NAME", "c", "", "h"}) {
      if (availability.IsRomAvailable(name)) found.push_back(name);
    }
    EXPECT_EQ(found, c.found) << "[" << c.emulator << "]";
  }
  // A relative emulator path is taken from the working folder.
  test::CurrentFolderGuard guard(root_.Path());
  RomAvailability relative(romPaths, "emu/mame", root_.Path().string());
  EXPECT_TRUE(relative.IsRomAvailable("a"));
  // With no ROM folders nothing is available, even a file that exists.
  EXPECT_FALSE(RomAvailability({}, root_ / "emu/mame", work).IsRomAvailable("a"));
}

// With RomSets::kAnyArchive a name counts when name.zip or name.7z is a regular file or when name
// is a folder, a link to one included; a plain file called name does not count, nor does a folder
// called w.7z for the name w, while the default object still finds only regular .zip files.
TEST_F(AvailabilityTest, ArchivesOfEitherKindAndFoldersForAPresentDayEmulator) {
  for (const char* sub : {"emu/roms/fold", "emu/roms/w.7z", "elsewhere/folder"}) {
    fs::create_directories(root_.Path() / sub);
  }
  for (const char* file : {"emu/roms/q.7z", "abs/r.7z", "emu/roms/plain"}) {
    test::WriteFile(root_ / file, "");
  }
  fs::create_symlink(root_.Path() / "elsewhere/folder", root_.Path() / "emu/roms/lnk");
  const LineList romPaths = {"roms", root_ / "abs"};
  const std::vector<std::string> names = {"a",     "q",   "r", "fold",  "lnk",   "w", "w.7z",
                                          "plain", "sub", "b", "b.zip", "sub/x", "",  "zzz"};
  RomAvailability modern(romPaths, root_ / "emu/mame", root_ / "work", RomSets::kAnyArchive);
  RomAvailability old(romPaths, root_ / "emu/mame", root_ / "work");
  std::vector<std::string> found;
  std::vector<std::string> foundByOld;
  for (const std::string& name : names) {
    if (modern.IsRomAvailable(name)) found.push_back(name);
    if (old.IsRomAvailable(name)) foundByOld.push_back(name);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"a", "q", "r", "fold", "lnk", "w.7z", "sub", "b.zip",
                                             "sub/x", ""}));
  EXPECT_EQ(foundByOld, (std::vector<std::string>{"a", "sub/x", ""}));
}

// --- Settings of a present-day emulator ----------------------------------------------------

// Sets an environment variable for the lifetime of the object.
class EnvironmentGuard {
 public:
  // Saves the current value, if any, before changing it; a null `value` removes the variable
  // instead of setting it.
  EnvironmentGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts the saved value back, or removes the variable if it had none, so later tests in the
  // process see the environment as it was.
  ~EnvironmentGuard() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was unset on entry, which is not the same as set to an empty string.
  std::optional<std::string> old_;
};

// Leading blanks and tabs are allowed before rompath, only the lowercase key followed by a blank
// counts and the last such line wins; # starts a comment outside quotes, a trailing CR is dropped,
// $VAR and ${VAR} expand (an unset one to nothing), ~ expands only alone or before / at an entry's
// start, a lone $ or an unclosed ${ stays, and an empty entry inside the list becomes . while a
// trailing one is dropped.
TEST(RomPathsFromSettings, ReadsTheRompathLineAsTheEmulatorDoes) {
  // HOME, one set variable and one unset variable are fixed for this test so the expansions have
  // known results.
  EnvironmentGuard home("HOME", "/home/player");
  EnvironmentGuard var("FP_TEST_ROMS", "/srv/roms");
  EnvironmentGuard unset("FP_TEST_UNSET", nullptr);
  const std::vector<std::pair<LineList, LineList>> cases = {
      {{"rompath                   roms"}, {"roms"}},
      {{"rompath                   $HOME/mame/roms;/usr/share/games/mame/roms"},
       {"/home/player/mame/roms", "/usr/share/games/mame/roms"}},
      {{"rompath  \"roms;/x/more roms\"   # the comment"}, {"roms", "/x/more roms"}},
      {{"rompath \"a#b;c\" # c"}, {"a#b", "c"}},
      {{"\trompath\t~/roms;~;~other/roms;x/~"},
       {"/home/player/roms", "/home/player", "~other/roms", "x/~"}},
      {{"rompath ${FP_TEST_ROMS}/a;$FP_TEST_ROMS-b;$FP_TEST_UNSET/c;$FP_TEST_UNSET"},
       {"/srv/roms/a", "/srv/roms-b", "/c", "."}},
      {{"rompath $;a$/b;${FP_TEST_ROMS"}, {"$", "a$/b", "${FP_TEST_ROMS"}},
      {{"rompath a;;b;"}, {"a", ".", "b"}},
      {{"rompath \"\""}, {"."}},
      {{"rompath first", "# rompath comment", "rompathx other", "  rompath", "rompath last\r"},
       {"last"}},
      {{"ROMPATH upper", "samplepath samples"}, {}},
  };
  for (const auto& [settings, folders] : cases) {
    EXPECT_EQ(RomPathsFromSettings(settings), folders) << "[" << settings.front() << "]";
  }
}

// --- Captures ------------------------------------------------------------------------------

class CaptureTest : public ::testing::Test {
 protected:
  // The target most capture tests write; each test gets its own temporary folder.
  std::string Target() const { return folder_ / "ListInfo.tmp"; }

  // The target holds `content` and nothing else was left in the folder but `others`.
  void ExpectFolder(const std::string& content, std::vector<std::string> others) {
    EXPECT_EQ(test::ReadFile(Target()), content);
    // The target is always expected among the entries, so a failed capture must leave it in place
    // and any leftover temporary file makes the sorted list differ.
    others.push_back("ListInfo.tmp");
    std::sort(others.begin(), others.end());
    EXPECT_EQ(FolderEntries(folder_.Path()), others);
  }

  test::TempFolder folder_;
};

// Runs the built sample emulator for both listings: the earlier content of the target is replaced,
// the listing holds 40 game entries starting with gobblet plus one resource entry, and only the
// two targets remain in the folder.
TEST_F(CaptureTest, SampleEmulatorWritesBothListings) {
  const std::string details = folder_ / "ListDetails.tmp";
  test::WriteFile(Target(), "an earlier listing\n");
  CaptureListing(FP_SAMPLE_EMULATOR, "-listinfo", Target());
  CaptureListing(FP_SAMPLE_EMULATOR, "-listdetails", details);
  const LineList listing = SplitLines(test::ReadFile(Target()));
  ASSERT_GT(listing.size(), 2u);
  EXPECT_EQ(listing[0], "game (");
  EXPECT_EQ(listing[1], "\tname gobblet");
  EXPECT_EQ(std::count(listing.begin(), listing.end(), "game ("), 40);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), "resource ("), 1);
  const LineList table = SplitLines(test::ReadFile(details));
  ASSERT_GT(table.size(), 2u);
  // The first 19 characters of the table's third line hold the name and its source file in fixed
  // columns.
  EXPECT_EQ(table[2].substr(0, 19), "gobblet  gobblet.c ");
  EXPECT_EQ(FolderEntries(folder_.Path()),
            (std::vector<std::string>{"ListDetails.tmp", "ListInfo.tmp"}));
}

// The message carries the exit code, then the first non-blank line of standard error trimmed of
// its CR when there is one; a killed process reports 128 + 9 = 137 with the signal number; in each
// case the earlier listing stays and the partial output leaves no file behind.
TEST_F(CaptureTest, AFailedEmulatorLeavesTheEarlierListing) {
  struct Case {
    const char* what;
    std::string script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"refuses the option",
       "echo partial\necho >&2\nprintf 'Error: unknown option: %s\\r\\nmore\\n' \"$1\" >&2\n"
       "exit 6\n",
       "The emulator stopped with exit code 6: Error: unknown option: -listinfo"},
      {"fails silently", "echo partial\nexit 3\n", "The emulator stopped with exit code 3"},
      {"is killed", "kill -9 $$\n", "The emulator stopped with exit code 137 (signal 9)"},
  };
  for (const Case& c : cases) {
    test::WriteFile(Target(), "an earlier listing\n");
    WriteScript(folder_ / "emulator", c.script);
    EXPECT_EQ(FailureOf([&] { CaptureListing(folder_ / "emulator", "-listinfo", Target()); }),
              c.message)
        << c.what;
    ExpectFolder("an earlier listing\n", {"emulator"});
  }
}

TEST_F(CaptureTest, AProgramTheEmulatorLeftRunningDoesNotHoldTheCaptureNorOutliveIt) {
  // A helper that keeps the emulator's standard error open and writes into a file of its own
  // until it is ended; the emulator ends only once the helper runs. The capture ends with the
  // emulator, and the helper with it, whether it stayed in the emulator's group or was started
  // in a session of its own by a child that has ended (which the group's end does not reach).
  const std::string helper = folder_ / "helper";
  const std::string grown = folder_ / "grown";
  const std::string write = "echo x >> '" + grown + "'";
  // The helper appends to `grown` once, records its own process id in `helper`, then keeps
  // appending every 10 ms until it is killed.
  WriteScript(folder_ / "helper.sh", write + "\necho $$ > '" + helper + "'\nwhile :; do " + write +
                                         "; sleep 0.01; done\n");
  const std::string start = "'" + (folder_ / "helper.sh") + "' &";
  // First the helper runs in the background within the emulator's group, then through setsid,
  // whose shell starts it in a new session and ends at once.
  for (const std::string& started : {start, "setsid sh -c \"" + start + "\" &"}) {
    SCOPED_TRACE(started);
    // The emulator waits until the helper has written its id, prints one listing line and one line
    // on standard error, and exits 0 while the helper still holds the descriptors it inherited.
    WriteScript(folder_ / "emulator", started + "\nwhile [ ! -s '" + helper +
                                          "' ]; do sleep 0.01; done\necho 'game ('\n"
                                          "echo starting >&2\nexit 0\n");
    CaptureListing(folder_ / "emulator", "-listinfo", Target());
    ExpectFolder("game (\n", {"emulator", "grown", "helper", "helper.sh"});
    // The id the helper wrote with $$.
    const pid_t pid = std::stoi(test::ReadFile(helper));
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    // Gone, or a zombie whose new parent has yet to collect it.
    auto gone = [&] {
      try {
        // In /proc/<pid>/stat a zombie shows ") Z" after the command name; a missing file makes
        // ReadFile throw, meaning the process is gone.
        return test::ReadFile(stat).find(") Z") != std::string::npos;
      } catch (const std::runtime_error&) {
        return true;
      }
    };
    // Polls up to 200 times at 5 ms, one second in all.
    for (int i = 0; i < 200 && !gone(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone());
    const std::uintmax_t written = fs::file_size(grown);
    // 60 ms is six of the helper's 10 ms intervals, so an unchanged size means it has stopped
    // writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(fs::file_size(grown), written) << "the helper still writes";
    // A helper that survived is killed so it does not run on after the test; both files are
    // removed before the second way of starting.
    if (!gone()) ::kill(pid, SIGKILL);
    fs::remove(helper);
    fs::remove(grown);
  }
}

TEST_F(CaptureTest, AStreamedOutputReadInThousandsOfPiecesIsJudgedBySamplesOfThemAll) {
  // The emulator writes a listing at once and waits; the test reads it as the reading would, in
  // more pieces than samples are kept, then has the emulator end, after writing the listing again
  // with other bytes everywhere but at its end, or not.
  std::string first = "<mame>\n";
  // 60,000 entries named a100000 to a159999, 26 bytes each, make about 1.5 MB, some 3,100 pieces
  // of 500 bytes.
  for (int i = 100000; i < 160000; ++i) first += "<machine name=\"a" + std::to_string(i) + "\"/>\n";
  first += "</mame>\n";
  std::string second = first;
  // Turns each quoted a into b, changing one byte in every entry while keeping the length.
  for (std::size_t at = 0; (at = second.find("\"a", at)) != std::string::npos; ++at) {
    second[at + 1] = 'b';
  }
  // Copies the first listing's last 40 bytes back over the end, so both end alike and only samples
  // taken earlier in the file can tell them apart.
  second.replace(second.size() - 40, 40, first.substr(first.size() - 40));
  test::WriteFile(folder_ / "first", first);
  test::WriteFile(folder_ / "second", second);
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "written again" : "as it was");
    // Removed each round so the emulator waits again after printing the first listing.
    fs::remove(folder_ / "go");
    // In the rewritten round, reopening standard output by its /proc path with > truncates the
    // file it names, and the second listing is then written from its start.
    WriteScript(
        folder_ / "emulator",
        "cat '" + (folder_ / "first") + "'\nwhile [ ! -e '" + (folder_ / "go") +
            "' ]; do sleep 0.01; done\n" +
            (rewritten ? "exec >/proc/self/fd/1\ncat '" + (folder_ / "second") + "'\n" : "") +
            "exit 0\n");
    // The emulator is started here; ReadingPath must name a file the test can read while it runs.
    StreamedCapture capture(folder_ / "emulator", "-listxml", folder_ / "ListXml.tmp", 0);
    ASSERT_FALSE(capture.ReadingPath().empty());
    InputFile file;
    ASSERT_TRUE(capture.Open(file));
    std::string read;
    // A zero-byte read means the reader has caught up; WaitForEnd(10) must then report the
    // emulator still running, since it is waiting for go.
    while (read.size() < first.size()) {
      char piece[500];
      int error = 0;
      const std::ptrdiff_t n = file.Read(piece, sizeof piece, error);
      ASSERT_GE(n, 0);
      read.append(piece, static_cast<std::size_t>(n));
      if (n > 0) {
        // Each piece is reported with the total read so far, so samples can be tied to offsets in
        // the file.
        capture.Reached(read.size(), std::string_view(piece, static_cast<std::size_t>(n)));
      } else {
        EXPECT_FALSE(capture.WaitForEnd(10));
      }
    }
    EXPECT_EQ(read, first);
    EXPECT_FALSE(capture.WaitForEnd(10));  // caught up: every sample holds
    // Lets the emulator write again or simply end.
    test::WriteFile(folder_ / "go", "");
    // Seen while the emulator ends, or once it has.
    EXPECT_EQ(FailureOf([&] {
                while (!capture.WaitForEnd(10)) {
                }
                capture.Finish();
              }),
              rewritten ? "Cannot read XML file " + (folder_ / "ListXml.tmp") +
                              ": the listing shrank while it was read"
                        : "");
  }
}

// CaptureRomPaths runs the emulator and parses what it prints: a 30 MB line before the rompath
// line must be passed over, and the rompath line is cut at kMaxSettingsLine bytes.
TEST_F(CaptureTest, SettingsPrintedByTheEmulatorAreReadInBoundedMemory) {
  // A line of 30 MB, then the rompath line that counts, with 20 MB of ";" after its folders.
  WriteScript(folder_ / "emulator",
              "head -c 30000000 /dev/zero | tr '\\0' x\necho\nprintf 'rompath roms;more'\n"
              "head -c 20000000 /dev/zero | tr '\\0' ';'\necho\n");
  const LineList folders = CaptureRomPaths(folder_ / "emulator", folder_ / "ShowConfig.tmp");
  // Cut at N bytes, the value is roms;more plus N - 17 semicolons: the first ends more, each of
  // the other N - 18 ends an empty folder shown as ., and the trailing one adds nothing, for N -
  // 16 entries.
  ASSERT_EQ(folders.size(), kMaxSettingsLine - 16);
  EXPECT_EQ(folders[0], "roms");
  EXPECT_EQ(folders[1], "more");
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "."), kMaxSettingsLine - 18);
}

// A missing file, a file that is not executable, one with no interpreter line and a folder all
// give the same message naming the path, and the earlier listing is kept.
TEST_F(CaptureTest, AnEmulatorThatCannotStart) {
  test::WriteFile(Target(), "an earlier listing\n");
  test::WriteFile(folder_ / "plain", "#!/bin/sh\necho hello\n");  // not executable
  test::WriteFile(folder_ / "noshebang", "echo hello\n");  // executable, but no interpreter line
  MakeExecutable(folder_ / "noshebang");
  for (const std::string& emulator :
       {folder_ / "missing", folder_ / "plain", folder_ / "noshebang", folder_.Path().string()}) {
    EXPECT_EQ(FailureOf([&] { CaptureListing(emulator, "-listinfo", Target()); }),
              "Cannot start the emulator " + emulator);
  }
  ExpectFolder("an earlier listing\n", {"noshebang", "plain"});
  const std::string nowhere = folder_ / "gone/ListInfo.tmp";
  // A target in a folder that does not exist fails with its own message.
  EXPECT_EQ(FailureOf([&] { CaptureListing(FP_SAMPLE_EMULATOR, "-listinfo", nowhere); }),
            "Cannot create file " + nowhere);
}

// The emulator's folder name holds characters a shell would act on; the script reports its
// argument count, first argument and first input line, then writes 2000 lines of 38 bytes, about
// 76,000 bytes, to standard error, more than a typical 64 KiB pipe buffer, so the capture has to
// drain that stream for the script to finish.
TEST_F(CaptureTest, RunsTheEmulatorItselfWithNothingOnItsInput) {
  // A shell would split this path and run what follows "&" and ";".
  const fs::path odd = folder_.Path() / "odd & name; $(touch hacked)";
  fs::create_directory(odd);
  const std::string emulator = (odd / "mame").string();
  WriteScript(emulator,
              "read line || line=none\n"
              "printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$line\"\n"
              "i=0; while [ $i -lt 2000 ]; do echo 'a long warning line to fill the pipe' >&2;"
              " i=$((i+1)); done\n");
  const std::string target = (odd / "List Info.tmp").string();
  CaptureListing(emulator, "-listinfo", target);
  // One argument passed as is, and no input line, since read finds nothing on the emulator's
  // input.
  EXPECT_EQ(test::ReadFile(target), "1|-listinfo|none\n");
  // The file the embedded touch would create exists in neither place, so no shell read the path.
  EXPECT_FALSE(fs::exists(folder_.Path() / "hacked"));
  EXPECT_FALSE(fs::exists(odd / "hacked"));
}

// --- What runs when the emulator is started ----------------------------------------------------

TEST(FilesThatRun, AScriptIsFollowedOnlyWhereItsOneCommandHandsOverToAKnownProgram) {
  // FilesThatRun reports whether the file is a script, its stamp and the chain of programs it
  // hands over to; the rows make known true only for a real program or a script whose one command
  // execs a fixed, runnable path with exactly "$@", quoted where it has blanks or found on PATH
  // when bare, and false for anything else.
  test::TempFolder folder;
  const std::string program = folder / "program";
  fs::copy_file(FP_SAMPLE_EMULATOR, program);
  const std::string spaced = folder / "a program";
  fs::copy_file(FP_SAMPLE_EMULATOR, spaced);
  const std::string chained = folder / "chained";
  // A script that itself hands over to program, for the two-step chain.
  test::WriteScript(chained, "exec '" + program + "' \"$@\"\n");
  // A bare name is looked for on PATH as the shell would look for it.
  const fs::path bin = folder.Path() / "bin";
  fs::create_directory(bin);
  fs::copy_file(FP_SAMPLE_EMULATOR, bin / "onpath");
  test::WriteFile((bin / "unrunnable").string(), "");
  // PATH is saved here and put back after the cases; the /nowhere entry ahead of bin checks that a
  // missing folder on PATH is passed over.
  const std::string savedPath = EnvironmentValue("PATH");
  ::setenv("PATH", ("/nowhere:" + bin.string()).c_str(), 1);
  struct Case {
    const char* what;
    std::string script;                  // the whole file; empty: the sample itself
    std::vector<std::string> handsOver;  // nothing with `known` false: cannot be known
    bool known;
  };
  const std::string exec = "exec '" + program + "' \"$@\"\n";
  const std::vector<Case> cases = {
      {"a program, not a script", "", {}, true},
      {"exec of an absolute path", "#!/bin/sh\n" + exec, {program}, true},
      {"with comments, blank lines and options",
       "#! /bin/bash -eu\n# hands over\n\n  " + exec + "\n",
       {program},
       true},
      {"through env", "#!/usr/bin/env sh\n" + exec, {program}, true},
      {"in double quotes and plain",
       "#!/bin/sh\nexec \"" + folder.Path().string() + "\"/program \"$@\"\n",
       {program},
       true},
      {"a name with a blank, quoted", "#!/bin/sh\nexec '" + spaced + "' \"$@\"\n", {spaced}, true},
      {"a name with a blank, unquoted", "#!/bin/sh\nexec " + spaced + " \"$@\"\n", {}, false},
      {"to a script that hands over in turn",
       "#!/bin/sh\nexec " + chained + " \"$@\"\n",
       {chained, program},
       true},
      {"a bare name on PATH", "#!/bin/sh\nexec onpath \"$@\"\n", {(bin / "onpath").string()}, true},
      {"a bare name whose file on PATH cannot run",
       "#!/bin/sh\nexec unrunnable \"$@\"\n",
       {},
       false},
      {"a name relative to the current folder", "#!/bin/sh\nexec ./program \"$@\"\n", {}, false},
      {"a program named by an expansion",
       "#!/bin/sh\nexec \"$(dirname \"$0\")/program\" \"$@\"\n",
       {},
       false},
      {"a variable", "#!/bin/sh\nexec $HOME/program \"$@\"\n", {}, false},
      {"a command before it", "#!/bin/sh\necho hello\n" + exec, {}, false},
      {"two commands on its line", "#!/bin/sh\ntrue; " + exec, {}, false},
      {"arguments of its own", "#!/bin/sh\nexec '" + program + "' -rompath x \"$@\"\n", {}, false},
      {"not all the arguments", "#!/bin/sh\nexec '" + program + "' \"$1\"\n", {}, false},
      {"a missing program", "#!/bin/sh\nexec '" + program + "x' \"$@\"\n", {}, false},
      {"another interpreter", "#!/usr/bin/python3\n" + exec, {}, false},
      {"a shell option that reads more", "#!/bin/bash -i\n" + exec, {}, false},
      {"a NUL byte", "#!/bin/sh\n" + exec + std::string(1, '\0') + "echo\n", {}, false},
      {"too long to be only a hand-over", "#!/bin/sh\n" + exec + std::string(5000, '#'), {}, false},
      {"a script that hands over to itself",
       "#!/bin/sh\nexec '" + (folder / "emulator") + "' \"$@\"\n",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The emulator file is rebuilt each round, copied from the sample when the script is empty.
    const std::string emulator = folder / "emulator";
    fs::remove(emulator);
    if (c.script.empty()) {
      fs::copy_file(FP_SAMPLE_EMULATOR, emulator);
    } else {
      test::WriteFile(emulator, c.script);
    }
    const EmulatorFiles files = FilesThatRun(emulator);
    EXPECT_EQ(files.known, c.known);
    EXPECT_EQ(files.script, !c.script.empty());
    FileStamp stamp;
    // The emulator's own stamp must match the file on disk whether or not the chain is known.
    ASSERT_TRUE(StampOfFile(emulator, stamp));
    EXPECT_EQ(files.emulator, stamp);
    // An unknown result has no chain to compare.
    if (!c.known) continue;
    std::vector<std::string> handsOver;
    // Each program in the chain, in hand-over order, with a stamp matching its file on disk.
    for (const ProgramFile& file : files.runs) {
      handsOver.push_back(file.path);
      ASSERT_TRUE(StampOfFile(file.path, stamp));
      EXPECT_EQ(file.stamp, stamp);
    }
    EXPECT_EQ(handsOver, c.handsOver);
  }
  ::setenv("PATH", savedPath.c_str(), 1);
}

// --- Whole runs with an emulator -----------------------------------------------------------

using test::FakeView;

// Adds the sample emulator, laid out under the name mame, to the sample run fixture, so emulator_
// / "mame" runs it.
class EmulatorRunTest : public test::SampleRunTest {
 protected:
  EmulatorRunTest() { LayOutEmulator(FP_SAMPLE_EMULATOR, "mame"); }

  // Runs the build through a fake view with the given emulator and the Catver.ini in the work
  // folder, and returns the failure message.
  std::string FailureWith(const std::string& emulator) {
    FakeView view(emulator, work_ / "Catver.ini");
    return RunFailure(view);
  }
};

// A full run with the sample emulator: All.atf gets one 36-field line per listed game, and both
// captured listings stay in the work folder.
TEST_F(EmulatorRunTest, SampleEmulatorRunFindsItsRomsInBothFolders) {
  FakeView view(emulator_ / "mame", work_ / "Catver.ini");
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  const LineList all = SplitLines(test::ReadFile(work_ / "All.atf"));
  EXPECT_EQ(all.size(), 40u);
  for (const std::string& line : all) ASSERT_EQ(test::FieldsOf(line).size(), 36u) << line;
  // Every archive of roms/ (relative) and "more roms" (absolute, quoted), and not DEEPSUB.ZIP.
  EXPECT_EQ(test::FiledNames(work_ / "All.atf", true),
            (std::vector<std::string>{"blokfall", "brawlcty", "bugblast", "cartgolf", "crtvolly",
                                      "gemswap", "gobblet", "gobbletj", "hoopstar", "ironfist",
                                      "kickmstr", "leaplad", "quizking", "ropeclmb", "skyraid",
                                      "starlncr", "tunnelrt", "turbolap", "twinfire"}));
  EXPECT_TRUE(FileExists(work_ / "ListInfo.tmp"));
  EXPECT_TRUE(FileExists(work_ / "ListDetails.tmp"));
}

TEST_F(EmulatorRunTest, RomFoldersAreTheOnesTheSettingsNameAfterTheListingsAreWritten) {
  // The folders are listed ahead while the emulator runs; this one changes its settings then.
  const std::string switcher = emulator_ / "switcher";
  test::WriteFile(emulator_ / "switcher.ini", "rompath                   roms\n");
  // The switcher rewrites its own ini to name a missing folder while producing the listing, then
  // runs the sample emulator with the same arguments.
  WriteScript(switcher,
              "here=$(dirname \"$0\")\n"
              "[ \"$1\" = -listinfo ] && echo 'rompath nowhere' >\"$here/switcher.ini\"\n"
              "exec \"$here/mame\" \"$@\"\n");
  FakeView view(switcher, work_ / "Catver.ini");
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  const std::string all = test::ReadFile(work_ / "All.atf");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 40);
  // The absence of |Yes|mame| shows the folder named after the listings, which holds nothing, was
  // the one searched.
  EXPECT_EQ(all.find("|Yes|mame|"), std::string::npos);
}

// An emulator that refuses the option, a missing one and one that fails only on the second capture
// each fail the run with their own message, and the gamelists keep their earlier content.
TEST_F(EmulatorRunTest, AFailingEmulatorLeavesEveryGamelistAsItWas) {
  WriteGamelists("|kept|\r\n");
  test::WriteFile(work_ / "ListInfo.tmp", "old listing\n");
  test::WriteFile(work_ / "ListDetails.tmp", "old details\n");
  const std::string refusing = emulator_ / "modern";
  WriteScript(refusing, "echo \"Error: unknown option: $1\" >&2\nexit 6\n");
  EXPECT_EQ(FailureWith(refusing),
            "The emulator stopped with exit code 6: Error: unknown option: -listinfo");
  EXPECT_EQ(FailureWith(emulator_ / "nothing-here"),
            "Cannot start the emulator " + (emulator_ / "nothing-here"));
  // The details capture fails after the listing capture succeeded.
  const std::string half = emulator_ / "half";
  WriteScript(half, "[ \"$1\" = -listinfo ] && { echo 'game ('; exit 0; }\nexit 2\n");
  EXPECT_EQ(FailureWith(half), "The emulator stopped with exit code 2");
  ExpectGamelists("|kept|\r\n");
  // The listing capture that succeeded has replaced its file, while the failed details capture
  // leaves the old one in place.
  EXPECT_EQ(test::ReadFile(work_ / "ListInfo.tmp"), "game (\n");
  EXPECT_EQ(test::ReadFile(work_ / "ListDetails.tmp"), "old details\n");
}

}  // namespace
}  // namespace fp
