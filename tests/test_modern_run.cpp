// Runs against emulators that have only the XML listing: the sample's present-day build, scripted
// emulators for the failures, and the real emulator when this machine has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "archive_builder.h"
#include "gamelists/gamelists.h"
#include "listing/xml_digest.h"
#include "listing/xml_game_source.h"
#include "platform/files.h"
#include "run/build_run.h"
#include "run_support.h"
#include "test_support.h"
#include "text/text.h"

namespace fp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Label = RunView::Label;

using test::FakeView;

using test::FieldsOf;

using test::WriteScript;

class ModernRunTest : public test::SampleRunTest {
 protected:
  ModernRunTest() { LayOutEmulator(FP_SAMPLE_MODERN_EMULATOR, "mame"); }

  // What the noting emulator was asked since this was last called, sorted: a run asks some of
  // its questions at once.
  std::vector<std::string> TakeQuestionsAsked() {
    std::vector<std::string> asked = SplitLines(test::ReadFile(emulator_ / "asked"));
    fs::remove(emulator_ / "asked");
    std::sort(asked.begin(), asked.end());
    return asked;
  }
};

TEST_F(ModernRunTest, SampleEmulatorRunWritesTheGoldenGamelists) {
  FakeView view(emulator_ / "mame", work_ / "Catver.ini");
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  test::ExpectGamelistsAsIn(work_.Path(), test::Fixture("modern"));
  EXPECT_EQ(view.StatusTexts(),
            (std::vector<std::string>{"Select Catver.ini", "Click Start to create the Gamelists",
                                      "Creating Database", "Creating Listinfo file",
                                      "Creating Listxml file", "Creating Gamelists",
                                      "Saving Gamelists", "Done!"}));
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.notices,
            (std::vector<std::string>{"present-day emulator: reading its XML listing"}));
  const std::uint64_t size = fs::file_size(work_.Path() / "ListXml.tmp");
  EXPECT_EQ(view.maximum, size);
  EXPECT_EQ(view.position, size);
  EXPECT_TRUE(FileExists(work_ / "ShowConfig.tmp"));
  EXPECT_FALSE(FileExists(work_ / "ListInfo.tmp"));
  EXPECT_FALSE(FileExists(work_ / "ListDetails.tmp"));
  EXPECT_FALSE(state_.romPaths.has_value());

  // Availability follows the folders the emulator names: archives of both kinds and set folders,
  // in the relative folder and in the absolute one with a blank in its name.
  EXPECT_EQ(
      test::FiledNames(work_ / "All.atf", true),
      (std::vector<std::string>{
          "blokfall", "brawlcty", "bugblast", "cartgolf", "crtvolly", "gemswap",  "gobblet",
          "gobbletj", "hoopstar", "ironfist", "kickmstr", "leaplad",  "luckyspn", "quizking",
          "ropeclmb", "skyraid",  "starlncr", "tankduel", "tunnelrt", "turbolap", "twinfire"}));
}

TEST_F(ModernRunTest, AllMachinesFilesWhatArcadeGamesLeaveOutSaveDevicesAndBiosSets) {
  // The sample's machines beyond its arcade games, by the kind they are left out as.
  const std::vector<std::pair<std::string, MachineKind>> others = {
      {"fruitbox", MachineKind::kMechanical},
      {"melodyjb", MachineKind::kNoScreen},
      {"orbicon", MachineKind::kHomeSystem},
      {"pcomp64", MachineKind::kHomeSystem},
      {"pocketpb", MachineKind::kHomeSystem}};
  auto filed = [&] {
    std::set<std::string> names;
    for (const std::string& line : SplitLines(test::ReadFile(work_ / "All.atf"))) {
      names.insert(FieldsOf(line).at(1));
    }
    return names;
  };
  FakeView arcadeView(emulator_ / "mame", std::nullopt);
  RunSummary arcade;
  ASSERT_EQ(BuildRun(state_, arcadeView, &arcade), RunOutcome::kDone);
  const std::set<std::string> arcadeGames = filed();
  MachineKindCounts leftOut{};
  leftOut[static_cast<std::size_t>(MachineKind::kDevice)] = 2;
  leftOut[static_cast<std::size_t>(MachineKind::kBios)] = 1;
  for (const auto& [name, kind] : others) {
    EXPECT_EQ(arcadeGames.count(name), 0u) << name;
    ++leftOut[static_cast<std::size_t>(kind)];
  }
  EXPECT_TRUE(arcade.xmlListing);
  EXPECT_EQ(arcade.leftOut, leftOut);

  FakeView allView(emulator_ / "mame", std::nullopt);
  RunSummary all;
  ASSERT_EQ(BuildRun(state_, allView, &all, {.machines = MachineSelection::kAllMachines}),
            RunOutcome::kDone);
  std::set<std::string> expected = arcadeGames;
  for (const auto& [name, kind] : others) expected.insert(name);
  EXPECT_EQ(filed(), expected);
  MachineKindCounts devicesAndBios{};
  devicesAndBios[static_cast<std::size_t>(MachineKind::kDevice)] = 2;
  devicesAndBios[static_cast<std::size_t>(MachineKind::kBios)] = 1;
  EXPECT_EQ(all.leftOut, devicesAndBios);
  // A handheld's LCD screen gives its size like any other.
  for (const std::string& line : SplitLines(test::ReadFile(work_ / "All.atf"))) {
    if (FieldsOf(line).at(1) == "pocketpb") {
      EXPECT_EQ(FieldsOf(line).at(15), "1252x1080") << line;
    }
  }
}

TEST_F(ModernRunTest, TheFilterKeepsTheGamesWhoseRomsTheAuditFinds) {
  // The sample's sets hold each machine's three ROMs; some are laid out anew here, with the
  // checksums the sample emulator makes up for them.
  auto checksum = [](const std::string& text) {
    unsigned hash = 2166136261u;
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
  };
  auto roms = [&](const std::string& machine, std::uint64_t lastSize = 4096) {
    std::vector<test::ArchiveFile> files;
    for (int i = 0; i < 3; ++i) {
      const std::string name = machine + "." + std::to_string(i + 1) + "a";
      files.push_back({name, test::ForgeRom(i < 2 ? 8192 : lastSize, checksum(name))});
    }
    return files;
  };
  const fs::path folder = emulator_.Path() / "roms";
  // A merged set: the clone's ROMs in the parent's archive, under the clone's folder.
  std::vector<test::ArchiveFile> merged = roms("gobblet");
  for (test::ArchiveFile& rom : roms("gobbletj"))
    merged.push_back({"gobbletj/" + rom.name, rom.bytes});
  test::WriteArchive((folder / "gobblet.zip").string(), "zip", merged);
  fs::remove(emulator_.Path() / "more roms/gobbletj.zip");
  // A missing ROM, a ROM of the wrong size, a set of junk.
  std::vector<test::ArchiveFile> two = roms("tunnelrt");
  two.pop_back();
  test::WriteArchive((folder / "tunnelrt.zip").string(), "zip", two);
  test::WriteArchive((folder / "twinfire.zip").string(), "zip", roms("twinfire", 2048));
  test::WriteArchive((folder / "skyraid.zip").string(), "zip", {{"readme.txt", "junk"}});

  FakeView view(emulator_ / "mame", std::nullopt, true);
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  std::vector<std::string> filed;
  for (const std::string& line : SplitLines(test::ReadFile(work_ / "All.atf"))) {
    EXPECT_EQ(FieldsOf(line).at(8), "Yes") << line;
    filed.push_back(FieldsOf(line).at(1));
  }
  std::sort(filed.begin(), filed.end());
  EXPECT_EQ(filed, (std::vector<std::string>{
                       "blokfall", "brawlcty", "bugblast", "cartgolf", "crtvolly", "gemswap",
                       "gobblet", "gobbletj", "hoopstar", "ironfist", "kickmstr", "leaplad",
                       "luckyspn", "quizking", "ropeclmb", "starlncr", "tankduel", "turbolap"}));
}

TEST_F(ModernRunTest, RomFoldersComeFromTheSettingsTheEmulatorShows) {
  // The emulator prints the folders as configured; the run expands what they refer to.
  // A set folder in one, an archive in the other, each with the machine's three ROMs.
  fs::create_directories(work_.Path() / "home/mame/roms/caveboy");
  for (const char* rom : {"caveboy.1a", "caveboy.2a"}) {
    test::WriteFile(work_ / ("home/mame/roms/caveboy/" + std::string(rom)),
                    std::string(8192, '\0'));
  }
  test::WriteFile(work_ / "home/mame/roms/caveboy/caveboy.3a", std::string(4096, '\0'));
  fs::create_directories(work_.Path() / "shared");
  fs::copy_file(fs::path(FP_SAMPLE_FOLDER) / "emulator/roms/gemswap.zip",
                work_.Path() / "shared/gemswap.zip");
  test::WriteFile(emulator_ / "mame.ini",
                  "rompath  \"~/mame/roms;${FP_TEST_SHARED}\"  # set by the tests\n");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", (work_ / "home").c_str(), 1);
  ::setenv("FP_TEST_SHARED", (work_ / "shared").c_str(), 1);
  FakeView view(emulator_ / "mame", std::nullopt);
  view.filter = true;
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("FP_TEST_SHARED");
  std::vector<std::string> filed;
  for (const std::string& line : SplitLines(test::ReadFile(work_ / "All.atf"))) {
    filed.push_back(FieldsOf(line).at(1));
  }
  std::sort(filed.begin(), filed.end());
  EXPECT_EQ(filed, (std::vector<std::string>{"caveboy", "gemswap"}));
}

TEST_F(ModernRunTest, FailuresOfTheXmlPathEndTheRunAndLeaveTheGamelists) {
  struct Case {
    const char* what;
    std::string script;
    std::string message;
    std::string listing;  // what "ListXml.tmp" holds afterwards
  };
  const std::string refuse = "echo \"Error: unknown option: $1\" >&2\nexit 6\n";
  const std::string settings = "[ \"$1\" = -showconfig ] && { echo 'rompath roms'; exit 0; }\n";
  const std::string listing = work_ / "ListXml.tmp";
  // A whole listing of one arcade game, in two halves with a pause between them, so that the run
  // has read the first while the emulator still writes.
  const std::string half =
      "<mame>\n<machine name=\"a\"><display type=\"raster\"/><input coins=\"1\"/></machine>\n";
  const std::string halves = "printf '" + half + "'; sleep 0.3; printf '</mame>\\n'";
  // Another listing, longer than the first half.
  const std::string other = "<mame>\n<machine name=\"b\"><description>" + std::string(200, 'b') +
                            "</description></machine>\n</mame>\n";
  auto listxml = [&](const std::string& body) {
    return "[ \"$1\" = -listxml ] && { " + body + "; }\n" + settings + refuse;
  };
  // Two listings of some MiB, read in several pieces: as long as each other and alike at their
  // ends, other everywhere else.
  const std::string first = emulator_ / "first";
  const std::string second = emulator_ / "second";
  for (const auto& [path, name] : {std::pair{first, "a"}, std::pair{second, "b"}}) {
    std::string machines = "<mame>\n";
    for (int i = 100000; i < 200000; ++i) {
      machines += "<machine name=\"" + std::string(name) + std::to_string(i) + "\"/>\n";
    }
    test::WriteFile(path, machines + "<machine name=\"last\"/>\n</mame>\n");
  }
  const std::vector<Case> cases = {
      {"an emulator killed half way through its listing fails as itself",
       listxml("printf '" + half + "'; sleep 0.3; kill -KILL $$"),
       "The emulator stopped with exit code 137 (signal 9)", "<earlier/>\n"},
      {"one that exits with a failure after a whole listing",
       listxml(halves + "; echo 'fatal: out of memory' >&2; exit 3"),
       "The emulator stopped with exit code 3: fatal: out of memory", "<earlier/>\n"},
      {"no XML listing either: the refusal of -listinfo counts",
       listxml("echo 'broken' >&2; exit 3"),
       "The emulator stopped with exit code 6: Error: unknown option: -listinfo", "<earlier/>\n"},
      {"a crash is no refusal: no XML listing is asked for",
       "[ \"$1\" = -listinfo ] && kill -SEGV $$\necho '<mame/>'\n",
       "The emulator stopped with exit code 139 (signal 11)", "<earlier/>\n"},
      {"a listing cut short by an emulator that still exits 0 (a full disk)",
       listxml("printf '" + half + "'; exit 0"),
       "Cannot read XML file " + listing +
           ": the listing is cut short, it ends before its closing element",
       half},
      {"a listing found malformed while the emulator writes on: it is stopped at once",
       listxml("printf '<mame>\\n<machine name=\"a\">\\n</mame>\\n'; while :; do echo '<m/>'; "
               "sleep 0.05; done"),
       "Cannot read XML file " + listing +
           ": mismatched tag at line 3 (the emulator was stopped there; ListXml.tmp stays as it "
           "was)",
       "<earlier/>\n"},
      {"a listing that shrinks while it is read and is written again",
       listxml("printf '" + half + "'; sleep 2; exec >/proc/self/fd/1; printf '" + other +
               "'; sleep 30"),
       "Cannot read XML file " + listing + ": the listing shrank while it was read",
       "<earlier/>\n"},
      {"a listing written again after the reading took it in several pieces, as long and "
       "alike at its end",
       listxml("cat '" + first + "'; sleep 1; exec >/proc/self/fd/1; cat '" + second +
               "'; sleep 30"),
       "Cannot read XML file " + listing + ": the listing shrank while it was read",
       "<earlier/>\n"},
      {"settings that cannot be shown",
       "[ \"$1\" = -listxml ] && { echo '<mame/>'; exit 0; }\n[ \"$1\" = -showconfig ] && sleep "
       "0.5\n" +
           refuse,
       "The emulator stopped with exit code 6: Error: unknown option: -showconfig", "<mame/>\n"},
  };
  for (const Case& c : cases) {
    WriteGamelists("|kept|\r\n");
    test::WriteFile(listing, "<earlier/>\n");
    WriteScript(emulator_ / "script", c.script);
    FakeView view(emulator_ / "script", std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunFailure(view), c.message) << c.what;
    // Nothing waits for an emulator that writes on, or for what it started.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
    EXPECT_NE(std::system(("pgrep -f '" + (emulator_ / "scrip[t]") + "' >/dev/null").c_str()), 0)
        << c.what;
    ExpectGamelists("|kept|\r\n");
    EXPECT_EQ(test::ReadFile(listing), c.listing) << c.what;
    EXPECT_FALSE(FileExists(work_ / "ListInfo.tmp")) << c.what;
    EXPECT_FALSE(FileExists(work_ / "ListXml.id")) << c.what;
    for (const auto& entry : fs::directory_iterator(work_.Path())) {
      EXPECT_NE(entry.path().extension(), ".part") << c.what << ": " << entry.path();
      EXPECT_NE(entry.path().extension(), ".read") << c.what << ": " << entry.path();
    }
  }
}

TEST_F(ModernRunTest, AnIdentityThatCannotBeWrittenIsAWarningAndTheRunGoesOn) {
  // A folder has taken the identity file's name.
  fs::create_directory(work_.Path() / "ListXml.id");
  for (int run = 0; run < 2; ++run) {
    FakeView view(emulator_ / "mame", work_ / "Catver.ini");
    RunSummary summary;
    ASSERT_EQ(BuildRun(state_, view, &summary), RunOutcome::kDone) << run;
    // Each run has the emulator write its listing, as none can be known to be of its build.
    EXPECT_EQ(summary.listing, ListingOrigin::kCaptured) << run;
    EXPECT_EQ(
        view.warnings,
        (std::vector<std::string>{"warning: " + work_ / "ListXml.id" +
                                  ": Cannot create file ListXml.id; the emulator will write its "
                                  "listing again next time"}));
    EXPECT_EQ(test::ReadFile(work_ / "All.atf"), test::ReadFile(test::Fixture("modern/All.atf")));
  }
}

// The reading ends as soon as the emulator has, while its listing is still on its way into place:
// the digest must still stand for the listing put in place, not for the one that stood there.
TEST_F(ModernRunTest, TheDigestOfACapturedListingIsOfTheListingPutInPlace) {
  test::WriteFile(work_ / "ListXml.tmp", "<?xml version=\"1.0\"?>\n<mame>\n</mame>\n");
  for (int run = 0; run < 3; ++run) {
    FakeView view(emulator_ / "mame", work_ / "Catver.ini");
    RunSummary summary;
    ASSERT_EQ(BuildRun(state_, view, &summary, {.refreshListing = true}), RunOutcome::kDone);
    EXPECT_EQ(summary.listing, ListingOrigin::kCaptured);
    EXPECT_NE(CheckXmlDigest(work_ / kListXmlDigestFile, work_ / "ListXml.tmp"), nullptr) << run;
    EXPECT_EQ(view.notices,
              (std::vector<std::string>{"present-day emulator: reading its XML listing"}));
    EXPECT_TRUE(view.warnings.empty());
    // The next listing is other than this one, as the one before was.
    fs::last_write_time(work_.Path() / "ListXml.tmp",
                        fs::last_write_time(work_.Path() / "ListXml.tmp") - 1h);
  }
}

TEST_F(ModernRunTest, TheListingIsReadWhileTheEmulatorWritesItWithProgressByThePreviousOnesSize) {
  // The sample's listing, its first half written at once and the rest after a pause: two seconds,
  // so that a loaded machine still has the reading wait there several times.
  const std::string listing = emulator_ / "listing.xml";
  ASSERT_EQ(std::system(("'" + (emulator_ / "mame") + "' -listxml > '" + listing + "'").c_str()),
            0);
  const std::uint64_t size = fs::file_size(listing);
  WriteScript(emulator_ / "slow", "[ \"$1\" = -listxml ] && { head -c " + std::to_string(size / 2) +
                                      " '" + listing + "'; sleep 2; tail -c +" +
                                      std::to_string(size / 2 + 1) + " '" + listing +
                                      "'; exit 0; }\nexec '" + (emulator_ / "mame") + "' \"$@\"\n");
  // The listing of a run before, of the same size.
  fs::copy_file(listing, work_.Path() / "ListXml.tmp");
  struct Watching : FakeView {
    using FakeView::FakeView;
    void SetProgress(std::uint64_t p, std::uint64_t m) override {
      FakeView::SetProgress(p, m);
      seen.emplace_back(p, m);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  } view(emulator_ / "slow", work_ / "Catver.ini");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  // Half way, against the size of the listing before, for as long as the emulator paused; the
  // window painted again meanwhile.
  const auto halfWay = std::count_if(view.seen.begin(), view.seen.end(), [&](const auto& shown) {
    return shown.second == size && shown.first >= size / 4 && shown.first <= size / 2;
  });
  EXPECT_GE(halfWay, 5);
  EXPECT_GE(view.repaints, 3);
  EXPECT_EQ(view.seen.back(), std::make_pair(size, size));
  test::ExpectGamelistsAsIn(work_.Path(), test::Fixture("modern"));
}

TEST_F(ModernRunTest, ASecondRunOfTheSameBuildReadsTheListingItWroteAndAnyChangeCapturesAgain) {
  // The sample behind a script that hands over to a program that notes every option it is given
  // and answers "-version" from a file, so that the build's answer can change, or stay the same
  // while the program changes.
  const std::string log = emulator_ / "asked";
  const std::string version = emulator_ / "version";
  const std::string noting = emulator_ / "noting";
  fs::copy_file(FP_NOTING_EMULATOR, noting);
  test::WriteFile(version, "0.999 (sample)\n");
  const std::string wrapped = emulator_ / "wrapped";
  WriteScript(wrapped, "# the sample, noted\n\nexec '" + noting + "' \"$@\"\n");
  auto run = [&](const std::string& emulator, bool refresh = false) {
    fs::remove(log);
    FakeView view(emulator, work_ / "Catver.ini");
    RunSummary summary;
    EXPECT_EQ(BuildRun(state_, view, &summary, {.refreshListing = refresh}), RunOutcome::kDone);
    EXPECT_FALSE(summary.unknownScript);
    std::vector<std::string> asked = SplitLines(test::ReadFile(log));
    std::sort(asked.begin(), asked.end());
    return std::make_tuple(asked, summary.listing, view.StatusTexts());
  };
  const std::vector<std::string> captures = {"-listinfo", "-listxml", "-showconfig", "-version"};
  const std::vector<std::string> reuses = {"-showconfig", "-version"};
  auto expectGolden = [&](const char* what) {
    SCOPED_TRACE(what);
    test::ExpectGamelistsAsIn(work_.Path(), test::Fixture("modern"));
  };

  auto [asked, origin, status] = run(wrapped);
  EXPECT_EQ(asked, captures);
  EXPECT_EQ(origin, ListingOrigin::kCaptured);
  ASSERT_TRUE(FileExists(work_ / "ListXml.id"));
  std::tie(asked, origin, status) = run(wrapped);
  EXPECT_EQ(asked, reuses);
  EXPECT_EQ(origin, ListingOrigin::kReused);
  EXPECT_EQ(status,
            (std::vector<std::string>{"Select Catver.ini", "Click Start to create the Gamelists",
                                      "Creating Database", "Reusing Listxml file",
                                      "Creating Gamelists", "Saving Gamelists", "Done!"}));
  expectGolden("reused");

  struct Change {
    const char* what;
    std::function<void()> make;
    bool refresh;
    std::string emulator;
  };
  auto olderByAnHour = [](const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) - 1h);
  };
  const std::string copy = emulator_ / "copy";
  const std::string linked = emulator_ / "linked";
  const std::vector<Change> changes = {
      {"the emulator's file changes", [&] { olderByAnHour(wrapped); }, false, wrapped},
      {"the program it hands over to changes, its version answer alike",
       [&] { olderByAnHour(noting); }, false, wrapped},
      {"its version answer changes", [&] { test::WriteFile(version, "0.999 (rebuilt)\n"); }, false,
       wrapped},
      {"the listing is not the one it wrote", [&] { olderByAnHour(work_ / "ListXml.tmp"); }, false,
       wrapped},
      {"the identity file is gone", [&] { fs::remove(work_.Path() / "ListXml.id"); }, false,
       wrapped},
      {"the identity file is torn",
       [&] {
         std::string text = test::ReadFile(work_ / "ListXml.id");
         test::WriteFile(work_ / "ListXml.id", text.substr(0, text.size() / 2));
       },
       false, wrapped},
      {"a refresh is asked for", [] {}, true, wrapped},
      {"another file of the same build", [&] { fs::copy_file(wrapped, copy); }, false, copy},
      {"a link to that file", [&] { fs::create_symlink(copy, linked); }, false, linked},
      {"the link pointed at another file of the same build",
       [&] {
         fs::remove(linked);
         fs::create_symlink(wrapped, linked);
       },
       false, linked},
  };
  for (const Change& change : changes) {
    change.make();
    std::tie(asked, origin, status) = run(change.emulator, change.refresh);
    EXPECT_EQ(asked, captures) << change.what;
    EXPECT_EQ(origin, ListingOrigin::kCaptured) << change.what;
    expectGolden(change.what);
    // ... and the next run with the emulator as it is now reads that listing again.
    std::tie(asked, origin, status) = run(change.emulator);
    EXPECT_EQ(asked, reuses) << change.what;
  }
}

// A second run files its games from the digest while the emulator answers "-version"; when the
// answer is another build's, what it filed is thrown away and the run is one with no listing to
// reuse: the same questions, what the view is shown, and the gamelists of the new listing.
TEST_F(ModernRunTest, AnotherVersionAnswerThrowsAwayWhatWasFiledFromTheDigest) {
  const std::string noting = emulator_ / "noting";
  fs::copy_file(FP_NOTING_EMULATOR, noting);
  test::WriteFile(emulator_ / "version", "0.999 (sample)\n");
  const std::string wrapped = emulator_ / "wrapped";
  WriteScript(wrapped, "# the sample, noted\n\nexec '" + noting + "' \"$@\"\n");
  struct Seen {
    std::vector<std::pair<Label, std::string>> labels;
    std::vector<std::string> notices, warnings, asked;
    std::uint64_t position, maximum;
    ListingOrigin origin;
  };
  auto run = [&](bool refresh) {
    FakeView view(wrapped, work_ / "Catver.ini");
    RunSummary summary;
    EXPECT_EQ(BuildRun(state_, view, &summary, {.refreshListing = refresh}), RunOutcome::kDone);
    return Seen{view.labels,   view.notices, view.warnings,  TakeQuestionsAsked(),
                view.position, view.maximum, summary.listing};
  };
  ASSERT_EQ(run(false).origin, ListingOrigin::kCaptured);
  ASSERT_EQ(run(false).origin, ListingOrigin::kReused);
  ASSERT_NE(CheckXmlDigest(work_ / kListXmlDigestFile, work_ / "ListXml.tmp"), nullptr);

  // A rebuilt emulator behind the same files: another version answer, another listing.
  fs::rename(emulator_.Path() / "mame", emulator_.Path() / "sample");
  WriteScript(emulator_ / "mame", "[ \"$1\" = -listxml ] && { '" + (emulator_ / "sample") +
                                      "' -listxml | sed 's/Gobblet Chase/Gobblet Rush/'; exit; }\n"
                                      "exec '" +
                                      (emulator_ / "sample") + "' \"$@\"\n");
  test::WriteFile(emulator_ / "version", "0.999 (rebuilt)\n");
  const Seen speculated = run(false);
  const std::string rebuilt = test::ReadFile(work_ / "All.atf");
  EXPECT_NE(rebuilt.find("|Gobblet Rush|"), std::string::npos);
  EXPECT_EQ(rebuilt.find("|Gobblet Chase|"), std::string::npos);
  const Seen afresh = run(true);
  EXPECT_EQ(speculated.origin, ListingOrigin::kCaptured);
  EXPECT_EQ(speculated.asked, afresh.asked);
  EXPECT_EQ(speculated.labels, afresh.labels);
  EXPECT_EQ(speculated.notices, afresh.notices);
  EXPECT_EQ(speculated.warnings, afresh.warnings);
  EXPECT_EQ(std::make_pair(speculated.position, speculated.maximum),
            std::make_pair(afresh.position, afresh.maximum));
  EXPECT_EQ(test::ReadFile(work_ / "All.atf"), rebuilt);
  // The listing and digest of the new build are those kept for the next run, whose ROM folders
  // are read, while the emulator answers, as the settings shown before name them, and again when
  // they were not its answer.
  for (const bool sameFolders : {true, false}) {
    if (!sameFolders) test::WriteFile(work_ / "ShowConfig.tmp", "rompath " + (work_ / "none"));
    const Seen next = run(false);
    EXPECT_EQ(next.origin, ListingOrigin::kReused);
    EXPECT_EQ(test::ReadFile(work_ / "All.atf"), rebuilt) << sameFolders;
  }

  // The same build, whose settings cannot be shown: its failure ends the run, as it ends one that
  // reads the listing whole, though the games were filed meanwhile.
  fs::remove(emulator_.Path() / "mame");
  WriteScript(emulator_ / "mame",
              "[ \"$1\" = -showconfig ] && { echo 'Error: no settings' >&2; "
              "exit 6; }\nexec '" +
                  (emulator_ / "sample") + "' \"$@\"\n");
  for (const bool digest : {true, false}) {
    if (!digest) fs::remove(work_.Path() / kListXmlDigestFile);
    FakeView view(wrapped, work_ / "Catver.ini");
    EXPECT_EQ(RunFailure(view), "The emulator stopped with exit code 6: Error: no settings");
    EXPECT_EQ(test::ReadFile(work_ / "All.atf"), rebuilt);
  }
}

// A folder whose identity names the emulator has its "-listxml" begun beside "-listinfo"; an
// emulator that answers "-listinfo" after all is read by lines, and the XML listing stays as it
// was.
TEST_F(ModernRunTest, AnEmulatorThatAnswersListinfoAfterAllIsReadByLinesWhateverTheIdentitySays) {
  const std::string noting = emulator_ / "noting";
  fs::copy_file(FP_NOTING_EMULATOR, noting);
  test::WriteFile(emulator_ / "version", "0.999 (sample)\n");
  auto run = [&] {
    FakeView view(noting, work_ / "Catver.ini");
    RunSummary summary;
    EXPECT_EQ(BuildRun(state_, view, &summary, {.refreshListing = true}), RunOutcome::kDone);
    return std::make_pair(summary.xmlListing, TakeQuestionsAsked());
  };
  ASSERT_TRUE(run().first);
  const std::string listing = test::ReadFile(work_ / "ListXml.tmp");
  const std::string identity = test::ReadFile(work_ / "ListXml.id");
  // What the noting program hands over to now knows the line listing, and writes its XML late;
  // the noting program itself is the same file, its settings where a line listing's are read.
  fs::copy_file(emulator_.Path() / "mame.ini", emulator_.Path() / "noting.ini");
  fs::remove(emulator_ / "mame");
  WriteScript(emulator_ / "mame",
              "case \"$1\" in\n"
              "-listinfo) printf 'game (\\n\\tname solo\\n\\tdescription \"Solo\"\\n)\\n' ;;\n"
              "-listdetails) ;;\n"
              "-listxml) sleep 1; printf '<mame>\\n</mame>\\n' ;;\n"
              "*) exit 6 ;;\nesac\n");
  auto [xml, asked] = run();
  EXPECT_FALSE(xml);
  // "-listxml" may be ended before it is noted.
  std::erase(asked, "-listxml");
  EXPECT_EQ(asked, (std::vector<std::string>{"-listdetails", "-listinfo"}));
  EXPECT_EQ(test::FiledNames(work_ / "All.atf"), std::vector<std::string>{"solo"});
  EXPECT_EQ(test::ReadFile(work_ / "ListXml.tmp"), listing);
  EXPECT_EQ(test::ReadFile(work_ / "ListXml.id"), identity);
}

TEST_F(ModernRunTest, AScriptWhoseProgramCannotBeKnownHasItsListingWrittenInEveryRun) {
  // The script answers "-version" itself, the same whatever it hands over to, so the program
  // behind it can change unseen.
  const std::string target = emulator_ / "target";
  fs::copy_file(emulator_ / "mame", target);
  WriteScript(emulator_ / "script",
              "[ \"$1\" = -version ] && { echo '0.999 (sample)'; exit 0; }\n"
              "exec '" +
                  target + "' \"$@\"\n");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    FakeView view(emulator_ / "script", work_ / "Catver.ini");
    RunSummary summary;
    ASSERT_EQ(BuildRun(state_, view, &summary), RunOutcome::kDone);
    EXPECT_EQ(summary.listing, ListingOrigin::kCaptured);
    EXPECT_TRUE(summary.unknownScript);
    const std::vector<std::string> status = view.StatusTexts();
    EXPECT_NE(std::find(status.begin(), status.end(),
                        "Creating Listxml file: the emulator is a script, so a kept listing "
                        "cannot be trusted"),
              status.end());
    EXPECT_FALSE(FileExists(work_ / "ListXml.id"));
    test::ExpectGamelistsAsIn(work_.Path(), test::Fixture("modern"));
  }
}

TEST_F(ModernRunTest, WithoutAnEmulatorTheXmlListingIsReadOnlyWhenTheTextListingIsAbsent) {
  const std::string xml =
      "<mame><machine name=\"fromxml\"><description>From XML</description><display "
      "type=\"raster\"/><input players=\"1\" coins=\"1\"/></machine></mame>\n";
  const std::string text = "game (\n\tname fromtext\n\tdescription \"From text\"\n)\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string allGames;  // the names filed, or "tempfiles" when the run shows that message
  };
  const std::vector<Case> cases = {
      {"both listings and the details",
       {{"ListXml.tmp", xml}, {"ListInfo.tmp", text}, {"ListDetails.tmp", ""}},
       "fromtext"},
      {"the XML listing alone", {{"ListXml.tmp", xml}}, "fromxml"},
      {"the text listing without details",
       {{"ListXml.tmp", xml}, {"ListInfo.tmp", text}},
       "tempfiles"},
      {"none", {}, "tempfiles"},
  };
  for (const Case& c : cases) {
    for (const char* file : {"ListXml.tmp", "ListInfo.tmp", "ListDetails.tmp"}) {
      fs::remove(work_.Path() / file);
    }
    WriteGamelists("");
    for (const auto& [file, content] : c.files) test::WriteFile(work_ / file, content);
    FakeView view(std::nullopt, std::nullopt);
    ASSERT_NO_THROW(BuildRun(state_, view)) << c.what;
    std::string filed;
    for (const std::string& line : SplitLines(test::ReadFile(work_ / "All.atf"))) {
      filed += FieldsOf(line).at(1);
    }
    if (!view.messages.empty()) filed = "tempfiles";
    EXPECT_EQ(filed, c.allGames) << c.what;
    EXPECT_FALSE(FileExists(work_ / "ShowConfig.tmp")) << c.what;
  }
}

// --- The real emulator ---------------------------------------------------------------------

// The machines of a real listing by what their start tags say, read line by line.
struct ListedMachines {
  std::set<std::string> runnable;  // neither a device nor a BIOS set, and able to run
  std::set<std::string> clones;
  std::set<std::string> needingFiles;  // with a ROM or disk of their own that has a dump
  std::size_t all = 0;
  std::size_t devices = 0;
  std::size_t bios = 0;
  std::size_t mechanical = 0;  // among the runnable ones
};

ListedMachines ReadListedMachines(const std::string& path) {
  ListedMachines listed;
  TextFileReader reader(path);
  std::string machine;
  for (std::string line; reader.ReadLine(line);) {
    if ((line.rfind("\t\t<rom ", 0) == 0 || line.rfind("\t\t<disk ", 0) == 0) &&
        line.find(" status=\"nodump\"") == std::string::npos &&
        line.find(" optional=\"yes\"") == std::string::npos) {
      listed.needingFiles.insert(machine);
    }
    if (line.rfind("\t<machine name=\"", 0) != 0) continue;
    machine = line.substr(16, line.find('"', 16) - 16);
    ++listed.all;
    auto has = [&](const char* attribute) { return line.find(attribute) != std::string::npos; };
    if (has(" isdevice=\"yes\"") || has(" runnable=\"no\"")) {
      ++listed.devices;
    } else if (has(" isbios=\"yes\"")) {
      ++listed.bios;
    } else {
      std::string name = line.substr(16, line.find('"', 16) - 16);
      if (has(" ismechanical=\"yes\"")) ++listed.mechanical;
      if (has(" cloneof=\"")) listed.clones.insert(name);
      listed.runnable.insert(std::move(name));
    }
  }
  return listed;
}

std::set<std::string> FiledNames(const std::string& gamelist) {
  std::set<std::string> names;
  for (const std::string& line : SplitLines(test::ReadFile(gamelist))) {
    names.insert(FieldsOf(line).at(1));
  }
  return names;
}

TEST(RealEmulator, FilesArcadeGamesAndFindsTheSetsWhereItsSettingsPoint) {
  FP_SKIP_WITHOUT_REAL_EMULATOR();
  test::TempFolder work;
  test::CurrentFolderGuard guard(work.Path());
  test::WriteFile(work / "tarvolinfav.txt", "|pacman|\r\n|nes|\r\n");
  // Its settings name $HOME/mame/roms among its ROM folders. Set folders hold the ROMs of three
  // games and of the devices they use, by name and size (the checksums are not asked for), and
  // an empty archive holds nothing.
  const std::string sets = work / "home/mame/roms";
  const std::string listing = work / "sets.xml";
  ASSERT_EQ(std::system((test::RealEmulator() + " -listxml pacman puckman galaga > '" + listing +
                         "' 2>/dev/null")
                            .c_str()),
            0);
  std::string machine;
  TextFileReader reader(listing);
  for (std::string line; reader.ReadLine(line);) {
    auto value = [&](const char* attribute) {
      const std::size_t at = line.find(std::string(" ") + attribute + "=\"");
      if (at == std::string::npos) return std::string();
      const std::size_t begin = at + std::strlen(attribute) + 3;
      return line.substr(begin, line.find('"', begin) - begin);
    };
    if (line.find("<machine ") != std::string::npos) machine = value("name");
    if (line.find("<rom ") == std::string::npos || value("status") == "nodump") continue;
    fs::create_directories(fs::path(sets) / machine);
    const fs::path rom = fs::path(sets) / machine / value("name");
    test::WriteFile(rom.string(), "");
    fs::resize_file(rom, std::stoull(value("size")));
  }
  test::WriteFile(work / "home/mame/roms/nes.zip", "");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", (work / "home").c_str(), 1);
  FakeView view(test::RealEmulator(), std::nullopt);
  RunState state;
  RunSummary summary;
  const RunOutcome outcome = BuildRun(state, view, &summary);
  ::setenv("HOME", home.c_str(), 1);
  ASSERT_EQ(outcome, RunOutcome::kDone);

  const ListedMachines listed = ReadListedMachines(work / "ListXml.tmp");
  ASSERT_GT(listed.runnable.size(), 20000u);
  const std::set<std::string> filed = FiledNames(work / "All.atf");
  // Every machine is filed or counted under one reason; the start tags alone decide three.
  std::size_t leftOut = 0;
  for (std::size_t count : summary.leftOut) leftOut += count;
  EXPECT_EQ(filed.size() + leftOut, listed.all);
  EXPECT_EQ(summary.leftOut[static_cast<std::size_t>(MachineKind::kDevice)], listed.devices);
  EXPECT_EQ(summary.leftOut[static_cast<std::size_t>(MachineKind::kBios)], listed.bios);
  EXPECT_EQ(summary.leftOut[static_cast<std::size_t>(MachineKind::kMechanical)], listed.mechanical);
  EXPECT_GT(summary.leftOut[static_cast<std::size_t>(MachineKind::kNoScreen)], 1000u);
  EXPECT_GT(summary.leftOut[static_cast<std::size_t>(MachineKind::kHomeSystem)], 1000u);
  // Games with and without coins, and machines that are none.
  for (const char* game : {"pacman", "puckman", "galaga", "pong", "sf2", "asteroid"}) {
    EXPECT_EQ(filed.count(game), 1u) << game;
  }
  for (const char* other : {"nes", "c64", "apple2", "3do", "tgaiden3", "dx9", "18w", "24cdjuke"}) {
    EXPECT_EQ(filed.count(other), 0u) << other;
  }

  std::vector<std::string> available;
  for (const std::string& line : SplitLines(test::ReadFile(work / "All.atf"))) {
    const std::vector<std::string> fields = FieldsOf(line);
    ASSERT_EQ(fields.size(), 36u) << line;
    EXPECT_EQ(fields[4] != "None", listed.clones.count(fields[1]) > 0) << line;
    if (fields[8] == "Yes") available.push_back(fields[1]);
  }
  // The three games, and games that need no files at all; none that needs a ROM it lacks.
  for (const char* game : {"galaga", "pacman", "puckman", "pong"}) {
    EXPECT_NE(std::find(available.begin(), available.end(), game), available.end()) << game;
  }
  for (const std::string& game : available) {
    if (game != "galaga" && game != "pacman" && game != "puckman") {
      EXPECT_EQ(listed.needingFiles.count(game), 0u) << game;
    }
  }
  EXPECT_EQ(summary.filed[kAll].second, filed.size());
  EXPECT_EQ(summary.filed[kFavorites].second, 1u);
}

TEST(RealEmulator, AllMachinesFilesEveryRunnableMachineOfItsListing) {
  FP_SKIP_WITHOUT_REAL_EMULATOR();
  test::TempFolder work;
  test::CurrentFolderGuard guard(work.Path());
  test::WriteFile(work / "tarvolinfav.txt", "|pacman|\r\n");
  FakeView view(test::RealEmulator(), std::nullopt);
  RunState state;
  RunSummary summary;
  ASSERT_EQ(BuildRun(state, view, &summary, {.machines = MachineSelection::kAllMachines}),
            RunOutcome::kDone);

  const ListedMachines listed = ReadListedMachines(work / "ListXml.tmp");
  EXPECT_EQ(FiledNames(work / "All.atf"), listed.runnable);
  // Parent lists hold no clone; every clone is in All and in the "_all" list of its group.
  std::size_t clonesInGroups = 0;
  for (int id = 0; id < kFavorites; ++id) {
    const bool parentsOnly = id == kOriginals || (id < kAll && id % 2 == 0);
    for (const std::string& line : SplitLines(test::ReadFile(work / GamelistFileName(id)))) {
      const bool clone = FieldsOf(line).at(4) != "None";
      if (parentsOnly) {
        EXPECT_FALSE(clone) << GamelistFileName(id) << ": " << line;
      }
      if (clone && id < kAll) ++clonesInGroups;
    }
  }
  EXPECT_EQ(clonesInGroups, listed.clones.size());
  EXPECT_EQ(summary.filed[kAll].second, listed.runnable.size());
  MachineKindCounts devicesAndBios{};
  devicesAndBios[static_cast<std::size_t>(MachineKind::kDevice)] = listed.devices;
  devicesAndBios[static_cast<std::size_t>(MachineKind::kBios)] = listed.bios;
  EXPECT_EQ(summary.leftOut, devicesAndBios);
}

}  // namespace
}  // namespace fp
