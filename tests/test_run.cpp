/*
 * Tests a whole gamelist run in a working folder filled with the golden input files, driven
 * through a FakeView that records status texts, labels, dialogs, messages, repaints and progress.
 * Each test gets its own temporary folder, which is made the current folder for the test's
 * lifetime. One RunState is shared by every BuildRun call in a test, so later runs see what
 * earlier ones left in it. The cases cover the golden output, state that carries over, an empty
 * listing, failures that stop a run, a gamelist that cannot be written, a real listing, the
 * per-folder lock and the failure texts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gamelists/gamelists.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "run/build_run.h"
#include "run_support.h"
#include "test_support.h"
#include "text/text.h"

namespace fp {
namespace {

namespace fs = std::filesystem;
using Label = RunView::Label;

using test::FakeView;

// folder_ is declared before guard_, so it is built first and guard_ can switch to it, and it is
// destroyed after guard_ has switched back.
class RunTest : public ::testing::Test {
 protected:
  RunTest() : guard_(folder_.Path()) {
    // Each golden input file is copied into the test's own folder, so a test can change or remove
    // them freely.
    for (const auto& entry : fs::directory_iterator(test::Fixture("golden/input"))) {
      fs::copy_file(entry.path(), folder_.Path() / entry.path().filename());
    }
  }

  std::string Path(const std::string& name) const { return folder_ / name; }

  void ExpectGamelists(const std::optional<std::string>& content) {
    test::ExpectGamelists(folder_.Path(), content);
  }
  // Runs with the fixture's shared state and returns the failure text.
  std::string RunFailure(FakeView& view) { return test::RunFailure(state_, view); }

  test::TempFolder folder_;
  test::CurrentFolderGuard guard_;
  // Shared by every run in a test, so a later run sees the paths and progress an earlier one left.
  RunState state_;
};

TEST_F(RunTest, GoldenRunWritesTheSeventeenGamelists) {
  FakeView view;
  view.catver = Path("Catver.ini");
  RunSummary summary;
  ASSERT_EQ(BuildRun(state_, view, &summary), RunOutcome::kDone);
  test::ExpectGamelistsAsIn(folder_.Path(), test::Fixture("golden/expected"));
  EXPECT_EQ(view.StatusTexts(),
            (std::vector<std::string>{"Select Catver.ini", "Click Start to create the Gamelists",
                                      "Creating Database", "Creating Listinfo file",
                                      "Creating Listdetails file", "Creating Gamelists",
                                      "Saving Gamelists", "Done!"}));
  EXPECT_EQ(view.Last(Label::kFilter), "All Games");
  EXPECT_EQ(view.Last(Label::kMame), "Mame is: ");
  EXPECT_EQ(view.Last(Label::kCatver), "Catver.ini is: " + Path("Catver.ini"));
  // The view is repainted three times during a full run.
  EXPECT_EQ(view.repaints, 3);
  const std::size_t lines = LoadLineList(Path("ListInfo.tmp")).size();
  EXPECT_EQ(view.maximum, lines);
  // The position ends at the number of listing lines, clipped at the maximum, whatever was counted
  // beyond it.
  EXPECT_EQ(view.position, std::min<std::uint64_t>(lines, lines + 10));
  EXPECT_EQ(state_.workingFolder, folder_.Path().string());
  // Rom paths stay unset when no emulator is chosen.
  EXPECT_FALSE(state_.romPaths.has_value());
  ASSERT_EQ(summary.filed.size(), 17u);
  // There are 17 gamelists, and All.atf gets the ten games of the golden listing.
  EXPECT_EQ(summary.filed[kAll], (std::pair<std::string, std::size_t>{"All.atf", 10}));
}

TEST_F(RunTest, StateCarriesOverBetweenRuns) {
  // Progress is not reset and is clipped at full; a cancelled dialog keeps the earlier path; a
  // category file that is gone leaves the earlier index in use.
  test::WriteFile(Path("ListInfo.tmp"), "game (\n\tname mazerun\n\tdescription \"M\"\n)\n");
  // Starts from a position left by an earlier run, which the run adds to rather than resets.
  state_.progressPosition = 2;
  FakeView first;
  first.catver = Path("Catver.ini");
  first.emulator = "";
  ASSERT_EQ(BuildRun(state_, first), RunOutcome::kDone);
  EXPECT_EQ(first.maximum, 4u);
  EXPECT_EQ(first.position, 4u);  // 2 kept + 4 lines + 1 game, clipped at 4

  // With Catver.ini removed and no new path chosen, the next run keeps the earlier path and the
  // index it built.
  fs::remove(Path("Catver.ini"));
  FakeView second;
  ASSERT_EQ(BuildRun(state_, second), RunOutcome::kDone);
  EXPECT_EQ(second.Last(Label::kCatver), "Catver.ini is: " + Path("Catver.ini"));
  EXPECT_EQ(second.Last(Label::kMame), "Mame is: ");
  // The game still gets its category from the index built by the first run.
  EXPECT_NE(test::ReadFile(Path("Maze.atf")).find("|mazerun|||None|None|Maze / Eat Dots|.30|No|"),
            std::string::npos);

  FakeView third;
  // The filter limits the lists to available games; with no emulator set, none are, so All.atf is
  // empty.
  third.filter = true;
  ASSERT_EQ(BuildRun(state_, third), RunOutcome::kDone);
  EXPECT_EQ(third.Last(Label::kFilter), "Available Games");
  EXPECT_EQ(test::ReadFile(Path("All.atf")), "");  // filtered: nothing is available
}

TEST_F(RunTest, EmptyListingGivesSeventeenEmptyFiles) {
  test::WriteFile(Path("ListInfo.tmp"), "");
  FakeView view;
  ASSERT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  ExpectGamelists(std::string());
  EXPECT_EQ(view.Last(Label::kStatus), "Done!");
  // An empty listing gives a maximum of zero, and every gamelist is written empty.
  EXPECT_EQ(view.maximum, 0u);
}

TEST_F(RunTest, FailuresStopTheRunAndLeaveTheGamelists) {
  // Missing favourites: no dialog is shown, nothing is written.
  {
    fs::rename(Path("tarvolinfav.txt"), Path("fav.bak"));
    FakeView view;
    EXPECT_EQ(RunFailure(view), "Cannot open file tarvolinfav.txt");
    EXPECT_EQ(view.dialogs, 0);
    fs::rename(Path("fav.bak"), Path("tarvolinfav.txt"));
  }
  // A missing listing file: the explicit message, the status stays, nothing is written.
  for (const char* missing : {"ListInfo.tmp", "ListDetails.tmp"}) {
    fs::rename(Path(missing), Path("bak"));
    FakeView view;
    EXPECT_EQ(BuildRun(state_, view), RunOutcome::kTempfilesMissing);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Error, tempfiles could not be created!"});
    // The status stays at the step where the missing file was found.
    EXPECT_EQ(view.Last(Label::kStatus), "Creating Listdetails file");
    fs::rename(Path("bak"), Path(missing));
  }
  // A listing file replaced by a folder counts as missing.
  {
    fs::rename(Path("ListInfo.tmp"), Path("bak"));
    fs::create_directory(Path("ListInfo.tmp"));
    FakeView view;
    EXPECT_EQ(BuildRun(state_, view), RunOutcome::kTempfilesMissing);
    fs::remove(Path("ListInfo.tmp"));
    fs::rename(Path("bak"), Path("ListInfo.tmp"));
  }
  // None of the failures above left a gamelist behind.
  ExpectGamelists(std::nullopt);

  // A game start on the last line fails before any gamelist is saved.
  test::WriteFile(Path("ListInfo.tmp"), "game (\n\tname a\n)\ngame (\n");
  FakeView view;
  // The listing has four lines; the game opened on the last one asks for line index 4, one past
  // the end.
  EXPECT_EQ(RunFailure(view), "List index out of bounds (4)");
  ExpectGamelists(std::nullopt);
}

TEST_F(RunTest, GamelistThatCannotBeCreatedEndsTheRunAfterTheEarlierOnes) {
  test::WriteGamelists(folder_.Path(), "old\r\n");
  fs::remove(Path("Puzzle.atf"));
  fs::create_directory(Path("Puzzle.atf"));
  FakeView view;
  view.catver = Path("Catver.ini");
  EXPECT_EQ(RunFailure(view), "Cannot create file Puzzle.atf");
  EXPECT_EQ(view.Last(Label::kStatus), "Saving Gamelists");
  for (int id = 0; id < kGamelistCount; ++id) {
    if (id == kPuzzle) continue;
    // Gamelists are saved in id order: those before Puzzle are written anew, and those after it
    // still hold the old content.
    std::string expected =
        id < kPuzzle
            ? test::ReadFile(test::Fixture(std::string("golden/expected/") + GamelistFileName(id)))
            : "old\r\n";
    EXPECT_EQ(test::ReadFile(Path(GamelistFileName(id))), expected) << GamelistFileName(id);
  }
}

TEST_F(RunTest, RealListingOfVersion078) {
  std::string data = test::SharedData("mame078");
  if (data.empty()) GTEST_SKIP() << test::SharedDataAbsent("mame078");
  fs::copy_file(data + "/ListInfo.txt", Path("ListInfo.tmp"), fs::copy_options::overwrite_existing);
  fs::copy_file(data + "/ListDetails.txt", Path("ListDetails.tmp"),
                fs::copy_options::overwrite_existing);
  FakeView view;
  view.catver = data + "/Catver.ini";
  RunSummary summary;
  ASSERT_EQ(BuildRun(state_, view, &summary), RunOutcome::kDone);
  // The real listing holds 4712 games, all of which reach All.atf.
  EXPECT_EQ(summary.filed[kAll].second, 4712u);
  LineList all = LoadLineList(Path("All.atf"));
  ASSERT_EQ(all.size(), 4712u);
  // Windows word sort passes over the apostrophe, so "(Medal)" comes before "'88" there.
  EXPECT_EQ(all.front().substr(0, 20),
            test::kWindows ? "|(Medal) Mahjong Cam" : "|'88 Games|88games|1");
  bool found = false;
  for (const std::string& line : all) {
    if (line.rfind("|PuckMan (Japan set 1)|puckman|1980|Namco|None|None|", 0) == 0) {
      found = true;
      EXPECT_NE(line.find("|Raster|Vertical|224x288|3x4|60.606060|Unknown|No|Joy 4 Way||2|2|"
                          "pacman.c|Good|Good|Good|||||||||"),
                std::string::npos)
          << line;
    }
  }
  EXPECT_TRUE(found);
  // Originals.atf holds as many lines as the summary says were filed there.
  EXPECT_EQ(LoadLineList(Path("Originals.atf")).size(), summary.filed[kOriginals].second);
}

TEST_F(RunTest, OneRunPerWorkingFolderAtATime) {
  test::WriteGamelists(folder_.Path(), "old\r\n");
  {
    // Another run holds the folder: this one ends before it reads or writes anything.
    FolderLock other;
    ASSERT_TRUE(other.TryLock(folder_.Path().string()));
    FakeView view;
    view.catver = Path("Catver.ini");
    // The message is the fixed text followed by the current folder.
    EXPECT_EQ(RunFailure(view), kAnotherRunText + CurrentFolder());
    EXPECT_EQ(view.dialogs, 0);
    ExpectGamelists("old\r\n");
    FolderLock third;
    // While the other lock is held, no further lock on the folder can be taken.
    EXPECT_FALSE(third.TryLock(folder_.Path().string()));
  }
  // Once the other has ended, the folder is free again, and each run leaves it so.
  for (int run = 0; run < 2; ++run) {
    FakeView view;
    EXPECT_EQ(BuildRun(state_, view), RunOutcome::kDone);
  }
  FolderLock after;
  EXPECT_TRUE(after.TryLock(folder_.Path().string()));
}

// Every failure that leaves a run is told by its own text under the full-stop rule; memory that
// ran out has a text of its own.
TEST(FailureReport, EveryFailureByItsOwnText) {
  // A system error with EAGAIN, whose report is its own what() text with a full stop added.
  const std::system_error threads(EAGAIN, std::generic_category());
  struct Case {
    // Held by reference, so the exceptions declared in this test must outlive the loop.
    const std::exception& failure;
    std::string report;
  };
  const RunError missing("Cannot open file tarvolinfav.txt");
  const RunError bounds("List index out of bounds (3)");
  const std::bad_alloc memory;
  for (const Case& c :
       {Case{missing, "Cannot open file tarvolinfav.txt."},
        Case{bounds, "List index out of bounds (3)"}, Case{memory, "Out of memory."},
        Case{threads, std::string(threads.what()) + "."}}) {
    EXPECT_EQ(FailureReport(c.failure), c.report);
  }
}

}  // namespace
}  // namespace fp
