// Runs against emulators that have only the XML listing: the sample's present-day build, scripted
// emulators for the failures, and the real emulator when this machine has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "gamelists/gamelists.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "run/build_run.h"
#include "test_support.h"
#include "text/text.h"

namespace fp {
namespace {

namespace fs = std::filesystem;
using Label = RunView::Label;

class ScriptedView : public RunView {
 public:
  ScriptedView(std::optional<std::string> emulator, std::optional<std::string> catver)
      : emulator_(std::move(emulator)), catver_(std::move(catver)) {}
  void SetLabelText(Label label, const std::string& text) override {
    if (label == Label::kStatus) statusTexts.push_back(text);
  }
  void RepaintWindow() override {}
  bool IsFilterTicked() override { return filter; }
  std::optional<std::string> ChooseEmulator() override { return emulator_; }
  std::optional<std::string> ChooseCategoryFile() override { return catver_; }
  void SetProgress(std::uint64_t p, std::uint64_t m) override {
    position = p;
    maximum = m;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  bool filter = false;
  std::vector<std::string> statusTexts;
  std::vector<std::string> messages;
  std::uint64_t position = 0;
  std::uint64_t maximum = 0;

 private:
  std::optional<std::string> emulator_;
  std::optional<std::string> catver_;
};

// The fields of a gamelist line, without the leading "|".
std::vector<std::string> FieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t begin = 1;
  for (std::size_t bar; (bar = line.find('|', begin)) != std::string::npos; begin = bar + 1) {
    fields.push_back(line.substr(begin, bar - begin));
  }
  return fields;
}

void WriteScript(const std::string& path, const std::string& body) {
  test::WriteFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

class ModernRunTest : public ::testing::Test {
 protected:
  ModernRunTest() : guard_(work_.Path()) {
    const fs::path sample(FP_SAMPLE_FOLDER);
    fs::copy(sample / "emulator", emulator_.Path(), fs::copy_options::recursive);
    fs::copy_file(FP_SAMPLE_MODERN_EMULATOR, emulator_.Path() / "mame");
    std::string settings = test::ReadFile((sample / "emulator/mame.ini").string());
    const std::string token = "@EMULATOR_FOLDER@";
    settings.replace(settings.find(token), token.size(), emulator_.Path().string());
    test::WriteFile(emulator_ / "mame.ini", settings);
    fs::copy_file(sample / "tarvolinfav.txt", work_.Path() / "tarvolinfav.txt");
    fs::copy_file(sample / "Catver.ini", work_.Path() / "Catver.ini");
  }

  std::string RunFailure(ScriptedView& view) {
    try {
      BuildRun(state_, view);
    } catch (const RunError& e) {
      return e.Message();
    }
    return "no failure";
  }

  void WriteGamelists(const std::string& content) {
    for (int id = 0; id < kGamelistCount; ++id) {
      test::WriteFile(work_ / GamelistFileName(id), content);
    }
  }
  void ExpectGamelists(const std::string& content) {
    for (int id = 0; id < kGamelistCount; ++id) {
      EXPECT_EQ(test::ReadFile(work_ / GamelistFileName(id)), content) << GamelistFileName(id);
    }
  }

  test::TempFolder emulator_;
  test::TempFolder work_;
  test::CurrentFolderGuard guard_;
  RunState state_;
};

TEST_F(ModernRunTest, SampleEmulatorRunWritesTheGoldenGamelists) {
  ScriptedView view(emulator_ / "mame", work_ / "Catver.ini");
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  for (int id = 0; id < kGamelistCount; ++id) {
    EXPECT_EQ(test::ReadFile(work_ / GamelistFileName(id)),
              test::ReadFile(test::Fixture(std::string("modern/") + GamelistFileName(id))))
        << GamelistFileName(id);
  }
  EXPECT_EQ(view.statusTexts,
            (std::vector<std::string>{"Select Catver.ini", "Click Start to create the Gamelists",
                                      "Creating Database", "Creating Listinfo file",
                                      "Creating Listxml file", "Creating Gamelists",
                                      "Saving Gamelists", "Done!"}));
  EXPECT_TRUE(view.messages.empty());
  const std::uint64_t size = fs::file_size(work_.Path() / "ListXml.tmp");
  EXPECT_EQ(view.maximum, size);
  EXPECT_EQ(view.position, size);
  EXPECT_TRUE(FileExists(work_ / "ShowConfig.tmp"));
  EXPECT_FALSE(FileExists(work_ / "ListInfo.tmp"));
  EXPECT_FALSE(FileExists(work_ / "ListDetails.tmp"));
  EXPECT_FALSE(state_.romPaths.has_value());

  // Availability follows the folders the emulator names: archives of both kinds and set folders,
  // in the relative folder and in the absolute one with a blank in its name.
  std::vector<std::string> available;
  for (const std::string& line : SplitLines(test::ReadFile(work_ / "All.atf"))) {
    if (FieldsOf(line).at(8) == "Yes") available.push_back(FieldsOf(line).at(1));
  }
  std::sort(available.begin(), available.end());
  EXPECT_EQ(available, (std::vector<std::string>{
                           "blokfall", "brawlcty", "bugblast", "cartgolf", "crtvolly", "gemswap",
                           "gobblet",  "gobbletj", "hoopstar", "ironfist", "kickmstr", "leaplad",
                           "luckyspn", "pocketpb", "quizking", "ropeclmb", "skyraid",  "starlncr",
                           "tankduel", "tunnelrt", "turbolap", "twinfire"}));
}

TEST_F(ModernRunTest, RomFoldersComeFromTheSettingsTheEmulatorShows) {
  // The emulator prints the folders as configured; the run expands what they refer to.
  fs::create_directories(work_.Path() / "home/mame/roms");
  fs::create_directories(work_.Path() / "shared/gemswap");
  test::WriteFile(work_ / "home/mame/roms/caveboy.7z", "");
  test::WriteFile(emulator_ / "mame.ini",
                  "rompath  \"~/mame/roms;${FP_TEST_SHARED}\"  # set by the tests\n");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", (work_ / "home").c_str(), 1);
  ::setenv("FP_TEST_SHARED", (work_ / "shared").c_str(), 1);
  ScriptedView view(emulator_ / "mame", std::nullopt);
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
  const std::string broken = "<mame>\n<machine name=\"a\">\n</mame>\n";
  const std::vector<Case> cases = {
      {"no XML listing either: the refusal of -listinfo counts",
       "[ \"$1\" = -listxml ] && { echo 'broken' >&2; exit 3; }\n" + refuse,
       "The emulator stopped with exit code 6: Error: unknown option: -listinfo", "<earlier/>\n"},
      {"a crash is no refusal: no XML listing is asked for",
       "[ \"$1\" = -listinfo ] && kill -SEGV $$\necho '<mame/>'\n",
       "The emulator stopped with exit code 139", "<earlier/>\n"},
      {"a listing that is not well-formed",
       "[ \"$1\" = -listxml ] && { printf '" + broken + "'; exit 0; }\n" + settings + refuse,
       "Cannot read XML file " + (work_ / "ListXml.tmp") + ": mismatched tag at line 3", broken},
      {"settings that cannot be shown",
       "[ \"$1\" = -listxml ] && { echo '<mame/>'; exit 0; }\n" + refuse,
       "The emulator stopped with exit code 6: Error: unknown option: -showconfig", "<mame/>\n"},
  };
  for (const Case& c : cases) {
    WriteGamelists("|kept|\r\n");
    test::WriteFile(work_ / "ListXml.tmp", "<earlier/>\n");
    WriteScript(emulator_ / "script", c.script);
    ScriptedView view(emulator_ / "script", std::nullopt);
    EXPECT_EQ(RunFailure(view), c.message) << c.what;
    ExpectGamelists("|kept|\r\n");
    EXPECT_EQ(test::ReadFile(work_ / "ListXml.tmp"), c.listing) << c.what;
    EXPECT_FALSE(FileExists(work_ / "ListInfo.tmp")) << c.what;
  }
}

TEST_F(ModernRunTest, WithoutAnEmulatorTheXmlListingIsReadOnlyWhenTheTextListingIsAbsent) {
  const std::string xml =
      "<mame><machine name=\"fromxml\"><description>From XML</description></machine></mame>\n";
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
    ScriptedView view(std::nullopt, std::nullopt);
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

constexpr const char* kRealEmulator = "/usr/games/mame";

TEST(RealEmulator, WritesGamelistsOfEveryGameAndFindsTheSetsWhereItsSettingsPoint) {
  if (::access(kRealEmulator, X_OK) != 0) GTEST_SKIP() << "no " << kRealEmulator << " here";
  test::TempFolder work;
  test::CurrentFolderGuard guard(work.Path());
  test::WriteFile(work / "tarvolinfav.txt", "|pacman|\r\n");
  // Its settings name $HOME/mame/roms among its ROM folders.
  fs::create_directories(work.Path() / "home/mame/roms/galaga");
  test::WriteFile(work / "home/mame/roms/pacman.zip", "");
  test::WriteFile(work / "home/mame/roms/puckman.7z", "");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", (work / "home").c_str(), 1);
  ScriptedView view(std::string(kRealEmulator), std::nullopt);
  RunState state;
  RunSummary summary;
  const RunOutcome outcome = BuildRun(state, view, &summary);
  ::setenv("HOME", home.c_str(), 1);
  ASSERT_EQ(outcome, RunOutcome::kDone);

  // The games the listing holds, told apart from devices and BIOS sets by its own attributes.
  std::set<std::string> games;
  std::set<std::string> clones;
  {
    TextFileReader reader(work / "ListXml.tmp");
    for (std::string line; reader.ReadLine(line);) {
      if (line.rfind("\t<machine name=\"", 0) != 0) continue;
      if (line.find(" isdevice=\"yes\"") != std::string::npos ||
          line.find(" isbios=\"yes\"") != std::string::npos ||
          line.find(" runnable=\"no\"") != std::string::npos) {
        continue;
      }
      std::string name = line.substr(16, line.find('"', 16) - 16);
      games.insert(name);
      if (line.find(" cloneof=\"") != std::string::npos) clones.insert(name);
    }
  }
  ASSERT_GT(games.size(), 20000u);

  std::set<std::string> filed;
  std::vector<std::string> available;
  for (const std::string& line : SplitLines(test::ReadFile(work / "All.atf"))) {
    const std::vector<std::string> fields = FieldsOf(line);
    ASSERT_EQ(fields.size(), 36u) << line;
    filed.insert(fields[1]);
    EXPECT_EQ(fields[4] != "None", clones.count(fields[1]) > 0) << line;
    if (fields[8] == "Yes") available.push_back(fields[1]);
  }
  EXPECT_EQ(filed, games);
  std::sort(available.begin(), available.end());
  EXPECT_EQ(available, (std::vector<std::string>{"galaga", "pacman", "puckman"}));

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
  EXPECT_EQ(clonesInGroups, clones.size());
  EXPECT_EQ(summary.filed[kAll].second, games.size());
  EXPECT_EQ(summary.filed[kFavorites].second, 1u);
}

}  // namespace
}  // namespace fp
