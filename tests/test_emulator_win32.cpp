// The emulator rules on Windows: real executables, the system's profile reader, CreateProcessA.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/rom_audit.h"
#include "emulator/rom_collection.h"
#include "emulator/rom_folders.h"
#include "gamelists/gamelists.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "run/build_run.h"
#include "run_support.h"
#include "test_support.h"

namespace fp {
namespace {

namespace fs = std::filesystem;

using test::FailureOf;

// A DOS program: an MZ header whose relocation table starts at 28, so no new-style header.
std::string DosStub() {
  std::string bytes(64, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[24] = 0x1C;
  return bytes;
}

TEST(Win32Emulator, ProbeTellsARealProgramFromADosStub) {
  EXPECT_EQ(ProbeExecutableKind(FP_SAMPLE_EMULATOR), ExecutableKind::kWin32);
  test::TempFolder folder;
  test::WriteFile(folder / "mame.exe", DosStub());
  EXPECT_EQ(ProbeExecutableKind(folder / "mame.exe"), ExecutableKind::kDos);
}

TEST(Win32Emulator, ProfileReaderOfTheSystem) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "[directory]\r\nrompath=roms\r\n", "roms"},
      {"letter case and blanks", "[DIRECTORY]\n  RomPath  =  my roms  \n", "my roms"},
      {"double quotes", "[directory]\nrompath=\"roms;x y\"", "roms;x y"},
      {"first key answers", "[directory]\nrompath=a\nrompath=b\n", "a"},
      {"other section", "[config]\nrompath=x\n[directory]\ninp=inp\n", "ROMS"},
      {"long value", "[directory]\nrompath=" + std::string(3000, 'r'), std::string(2047, 'r')},
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    test::WriteFile(folder / "mame.cfg", c.text);
    EXPECT_EQ(ReadProfileString(folder / "mame.cfg", "directory", "rompath", "ROMS"), c.expected)
        << c.what;
  }
  // A bare name is the file in the current folder, not one in the Windows folder.
  test::WriteFile(folder / "mame.cfg", "[directory]\nrompath=here\n");
  test::CurrentFolderGuard guard(folder.Path());
  EXPECT_EQ(ReadProfileString("mame.cfg", "directory", "rompath", "ROMS"), "here");
  EXPECT_EQ(ReadProfileString("missing.cfg", "directory", "rompath", "ROMS"), "ROMS");
}

// Two sets written by "7z a", whose headers are packed as it packs them by default: "whole"
// holds both ROMs a machine needs, "lacking" the first and another file. The audit must unpack
// the headers to tell them apart, as the emulator's own audit does.
TEST(Win32Emulator, TheAuditReadsPackedSevenZipHeaders) {
  RomCollection collection({test::Fixture("packed-7z") + "\\"});
  RomAudit audit(collection);
  for (std::string_view set : {"whole", "lacking"}) {
    MachineNeeds machine;
    machine.name = set;
    for (const auto& [name, size, crc] :
         {std::tuple("prog.a", 65, 0x1889D979u), std::tuple("prog.b", 64, 0xA424FEEAu)}) {
      RomNeed rom;
      rom.name = name;
      rom.size = static_cast<std::uint64_t>(size);
      rom.crc = crc;
      rom.hasCrc = true;
      machine.roms.push_back(rom);
    }
    audit.AddMachine(std::move(machine));
  }
  EXPECT_TRUE(audit.IsAvailable("whole"));
  EXPECT_FALSE(audit.IsAvailable("lacking"));
}

TEST(Win32Emulator, DosBuildReadsMameCfgAndFindsItsRoms) {
  test::TempFolder folder;
  test::WriteFile(folder / "mame.exe", DosStub());
  const std::string real = test::SharedData("settings/mame.cfg");
  test::WriteFile(folder / "mame.cfg",
                  real.empty() ? "[directory]\nrompath=roms\n" : test::ReadFile(real));
  fs::create_directory(folder.Path() / "roms");
  test::WriteFile(folder / "roms\\PacMan.zip", "");
  const LineList romPaths = LoadRomPaths(folder / "mame.exe");
  EXPECT_EQ(romPaths, LineList{"roms"});
  RomAvailability availability(romPaths, folder / "mame.exe", CurrentFolder());
  EXPECT_TRUE(availability.IsRomAvailable("pacman"));  // file names ignore letter case
  EXPECT_FALSE(availability.IsRomAvailable("galaga"));
  // Without mame.cfg the folder is ROMS beside the emulator.
  fs::remove(folder.Path() / "mame.cfg");
  EXPECT_EQ(LoadRomPaths(folder / "mame.exe"), LineList{"ROMS"});
}

class Win32CaptureTest : public ::testing::Test {
 protected:
  std::string Target() const { return folder_ / "ListInfo.tmp"; }
  // The folder's entries once the temporary files are gone: a file deleted while the console
  // made for the emulator still holds it goes when that console closes, a moment later (many
  // seconds when Wine runs under an emulator).
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (int attempt = 0; attempt < 600; ++attempt) {
      names.clear();
      for (const auto& entry : fs::directory_iterator(folder_.Path())) {
        names.push_back(entry.path().filename().string());
      }
      if (names.size() == 1) break;
      ::Sleep(100);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempFolder folder_;
};

TEST_F(Win32CaptureTest, ListingsExitCodesAndStandardError) {
  CaptureListing(FP_SAMPLE_EMULATOR, "-listinfo", Target());
  const LineList listing = SplitLines(test::ReadFile(Target()));
  ASSERT_GT(listing.size(), 2u);
  EXPECT_EQ(listing[1], "\tname gobblet");
  EXPECT_EQ(std::count(listing.begin(), listing.end(), "game ("), 40);
  const std::string before = test::ReadFile(Target());

  // A refused option keeps the earlier listing and names the exit code and the first error line.
  EXPECT_EQ(FailureOf([&] { CaptureListing(FP_SAMPLE_EMULATOR, "-listxml", Target()); }),
            "The emulator stopped with exit code 6: Error: unknown option: -listxml");
  EXPECT_EQ(test::ReadFile(Target()), before);
  EXPECT_EQ(Entries(), std::vector<std::string>{"ListInfo.tmp"});

  const std::string missing = folder_ / "missing.exe";
  EXPECT_EQ(FailureOf([&] { CaptureListing(missing, "-listinfo", Target()); }),
            "Cannot start the emulator " + missing);
  EXPECT_EQ(Entries(), std::vector<std::string>{"ListInfo.tmp"});
}

TEST_F(Win32CaptureTest, AnOddPathIsNeverSplit) {
  // A command interpreter would split this path and run what follows "&".
  const fs::path odd = folder_.Path() / "odd & name; (x)";
  fs::create_directory(odd);
  fs::copy_file(FP_SAMPLE_EMULATOR, odd / "mame.exe");
  const std::string target = (odd / "List Details.tmp").string();
  CaptureListing((odd / "mame.exe").string(), "-listdetails", target);
  EXPECT_EQ(SplitLines(test::ReadFile(target)).at(2).substr(0, 19), "gobblet  gobblet.c ");
}

using test::FakeView;

// A run of the sample emulator's folder with a given program as mame.exe.
using Win32EmulatorRun = test::SampleRunTest;

TEST_F(Win32EmulatorRun, TheSampleAsMameExeFindsItsRomsThroughMameIni) {
  LayOutEmulator(FP_SAMPLE_EMULATOR, "mame.exe");
  ASSERT_EQ(ProbeExecutableKind(emulator_ / "mame.exe"), ExecutableKind::kWin32);
  FakeView view(emulator_ / "mame.exe", work_ / "Catver.ini", true);
  RunState state;
  RunSummary summary;
  ASSERT_EQ(BuildRun(state, view, &summary), RunOutcome::kDone);
  // Filtered: the archives of roms\ (relative, DEEPSUB.ZIP included since names ignore letter
  // case here) and of "more roms" (absolute, quoted).
  const std::vector<std::string> available = test::FiledNames(work_ / "All.atf");
  EXPECT_EQ(available,
            (std::vector<std::string>{"blokfall", "brawlcty", "bugblast", "cartgolf", "crtvolly",
                                      "deepsub",  "gemswap",  "gobblet",  "gobbletj", "hoopstar",
                                      "ironfist", "kickmstr", "leaplad",  "quizking", "ropeclmb",
                                      "skyraid",  "starlncr", "tunnelrt", "turbolap", "twinfire"}));
  EXPECT_EQ(summary.filed[kAll].second, available.size());
}

// A present-day emulator refuses -listinfo: its XML listing, read by the system's XML reader, and
// the ROM folders it names in -showconfig make the same gamelists as on Linux, but for the set
// DEEPSUB.ZIP, which counts for deepsub as names ignore letter case here, and for the text, which
// is in the ANSI code page (Windows-1252 under Wine).
TEST_F(Win32EmulatorRun, TheModernSampleAsMameExeFilesItsXmlListing) {
  LayOutEmulator(FP_SAMPLE_MODERN_EMULATOR, "mame.exe");
  FakeView view(emulator_ / "mame.exe", work_ / "Catver.ini", false);
  RunState state;
  ASSERT_EQ(BuildRun(state, view), RunOutcome::kDone);
  EXPECT_TRUE(FileExists(work_ / "ListXml.tmp"));
  for (int id = 0; id < kGamelistCount; ++id) {
    std::string expected;
    for (std::string line :
         SplitLines(test::ReadFile(test::Fixture(std::string("modern/") + GamelistFileName(id))))) {
      if (line.find("|deepsub|") == line.find('|', 1)) {
        line.replace(line.find("|No|mame|"), 9, "|Yes|mame|");
      }
      const std::string utf8 = "\xE2\x80\x93 \xC3\x89";  // "– É"
      if (const std::size_t at = line.find(utf8); at != std::string::npos) {
        line.replace(at, utf8.size(), "\x96 \xC9");
      }
      expected += line + "\r\n";
    }
    EXPECT_EQ(test::ReadFile(work_ / GamelistFileName(id)), expected) << GamelistFileName(id);
  }
}

}  // namespace
}  // namespace fp
