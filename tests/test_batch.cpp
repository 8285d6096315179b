// The batch command as a user runs it: its status lines, the lines it adds before a failure's
// message, its warnings, its summary and the folder it runs in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "text/text.h"

namespace fp {
namespace {

namespace fs = std::filesystem;

// The outcome of one batch run: `status` stays -1 unless the child exited normally, and `out` and
// `err` hold the lines of its standard output and standard error.
struct BatchRun {
  int status = -1;
  LineList out;
  LineList err;
};

// The batch command started in `folder` with `arguments`.
BatchRun RunBatch(const fs::path& folder, const std::vector<std::string>& arguments) {
  // Both streams go to files rather than pipes, so the parent can wait for the child first and
  // read both files afterwards, with no pipe filling up and stalling the child.
  test::TempFolder streams;
  const std::string out = streams / "out";
  const std::string err = streams / "err";
  // The command line is built before the fork, so the child only opens, duplicates, changes
  // folder, executes and exits.
  test::CommandLine command(FP_BATCH_COMMAND, arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The stream files are opened before `chdir`, so their paths resolve against the parent's
    // folder even if they are relative.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A setup failure exits with 126 and a failed `execv` with 127, apart from the 0, 1 and 2 the
    // tests expect. `_exit` leaves the parent's copied stdio buffers and exit handlers alone.
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(folder.c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(command.Program(), command.Argv());
    ::_exit(127);
  }
  BatchRun run;
  int status = 0;
  // `status` stays -1 when the fork failed (pid below zero), when `waitpid` failed, or when the
  // child was ended by a signal.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  // The files are read only after the child has been waited for, so they hold everything it wrote.
  run.out = SplitLines(test::ReadFile(out));
  run.err = SplitLines(test::ReadFile(err));
  return run;
}

// The batch command started in `folder` with its standard error on a terminal: what the terminal
// received.
std::string RunBatchOnTerminal(const fs::path& folder, const std::vector<std::string>& arguments) {
  // `terminal` is the controlling end read by the test; `side` is the end handed to the child as
  // its standard error.
  int terminal = -1;
  int side = -1;
  // Without a terminal the result is empty, so a caller's search in it fails and the test reports
  // that.
  if (::openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return {};
  test::CommandLine command(FP_BATCH_COMMAND, arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Standard output goes to /dev/null, so what the terminal receives is standard error alone.
    const int out = ::open("/dev/null", O_WRONLY);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(side, 2) < 0 || ::chdir(folder.c_str()) != 0) {
      ::_exit(126);
    }
    ::close(terminal);
    ::execv(command.Program(), command.Argv());
    ::_exit(127);
  }
  ::close(side);
  // The parent closes its copy of `side` first, so no copy of that end stays open in the parent
  // and reading can end once the child's copies are closed. The read loop stops at the first read
  // that returns zero or an error.
  std::string received;
  char chunk[4096];
  // Reading runs before `waitpid`, so the child is never left blocked on a full terminal buffer
  // while the parent waits.
  for (ssize_t n; (n = ::read(terminal, chunk, sizeof chunk)) > 0;) received.append(chunk, n);
  ::close(terminal);
  // The exit status is not checked here; `waitpid` only reaps the child.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return received;
}

// Google Test builds a new fixture for each test, so each test gets its own `work_` folder, in
// which the command runs and writes its gamelists.
class BatchTest : public ::testing::Test {
 protected:
  // The listings of a small run, with its favourites and category file, in `folder`.
  static void LayOutListings(const fs::path& folder) {
    // Every file of the fixture folder is copied flat into `folder`; `copy_file` throws if a file
    // of that name is already there, so this suits a fresh folder.
    for (const auto& entry : fs::directory_iterator(test::Fixture("golden/input"))) {
      fs::copy_file(entry.path(), folder / entry.path().filename());
    }
  }

  test::TempFolder work_;
};

// The default run: status lines on standard error and the summary on standard output.
TEST_F(BatchTest, StatusLinesReadWithoutAWindowAndTheSummaryGoesToStandardOutput) {
  LayOutListings(work_.Path());
  // The relative "Catver.ini" is taken from the run's folder, which is why the status line shows
  // it joined to the work folder.
  const BatchRun run = RunBatch(work_.Path(), {"--catver", "Catver.ini"});
  EXPECT_EQ(run.status, 0);
  // No prompt for a dialog or the Start button; "Done!" last.
  EXPECT_EQ(run.err,
            (LineList{"All Games", "Mame is: none (the listings already in the folder are read)",
                      "Catver.ini is: " + (work_ / "Catver.ini"), "Creating Database",
                      "Creating Listinfo file", "Creating Listdetails file", "Creating Gamelists",
                      "Saving Gamelists", "Done!"}));
  // The plain lists add up to Originals (1+1+1+1+1+2+1 = 8) and the "_all" lists add up to All
  // (1+2+2+1+1+2+1 = 10).
  EXPECT_EQ(run.out, (LineList{"Working folder: " + work_.Path().string(),
                               "Games filed:    10",
                               "Listing:        ListInfo.tmp, found in the folder",
                               "Categories:     1 filed games the category file does not name",
                               "Fighter.atf        1",
                               "Fighter_all.atf    1",
                               "Maze.atf           1",
                               "Maze_all.atf       2",
                               "Platform.atf       1",
                               "Platform_all.atf   2",
                               "Misc.atf           1",
                               "Misc_all.atf       1",
                               "Puzzle.atf         1",
                               "Puzzle_all.atf     1",
                               "Shooter.atf        2",
                               "Shooter_all.atf    2",
                               "Sports.atf         1",
                               "Sports_all.atf     1",
                               "All.atf            10",
                               "Originals.atf      8",
                               "Favorites.atf      2"}));
}

// Six machines: "game" is filed, and "cpu" (device), "bios", "reels" (mechanical), "jukebox" (no
// display) and "console" (software list, no coins) are left out. With --all-machines, "reels",
// "jukebox" and "console" join "game" for 4, and only the device and the BIOS set stay out.
TEST_F(BatchTest, AnXmlListingsSummarySaysWhatWasLeftOutUnlessEveryMachineIsFiled) {
  const std::string screen = "<display type=\"raster\" width=\"256\" height=\"224\"/>";
  const std::string coins = "<input players=\"1\" coins=\"1\"/>";
  // An empty favourites file is enough; without one the run fails, as the failure test below
  // shows.
  test::WriteFile(work_ / "tarvolinfav.txt", "");
  test::WriteFile(work_ / "ListXml.tmp",
                  "<mame>\n<machine name=\"game\">" + screen + coins +
                      "</machine>\n<machine name=\"cpu\" isdevice=\"yes\" runnable=\"no\"/>\n"
                      "<machine name=\"bios\" isbios=\"yes\">" +
                      screen + coins + "</machine>\n<machine name=\"reels\" ismechanical=\"yes\">" +
                      coins + "</machine>\n<machine name=\"jukebox\">" + coins +
                      "</machine>\n<machine name=\"console\">" + screen +
                      "<softwarelist name=\"carts\"/></machine>\n</mame>\n");
  struct Case {
    std::vector<std::string> arguments;
    LineList summary;  // its lines before the counts per gamelist
  };
  const std::vector<Case> cases = {
      {{"--quiet"},
       {"Working folder: " + work_.Path().string(), "Games filed:    1",
        "Listing:        ListXml.tmp, found in the folder",
        "Left out:       5 machines (devices 1, BIOS sets 1, mechanical 1, no screen 1, home "
        "systems 1 (by the category file 0, by the listing 1), gambling 0)"}},
      {{"--quiet", "--all-machines"},
       {"Working folder: " + work_.Path().string(), "Games filed:    4",
        "Listing:        ListXml.tmp, found in the folder",
        "Left out:       2 machines (devices 1, BIOS sets 1, mechanical 0, no screen 0, home "
        "systems 0 (by the category file 0, by the listing 0), gambling 0)"}},
  };
  for (const Case& c : cases) {
    const BatchRun run = RunBatch(work_.Path(), c.arguments);
    EXPECT_EQ(run.status, 0);
    // This is asserted before slicing, so `begin() + size` never runs past the end of the output.
    ASSERT_GE(run.out.size(), c.summary.size());
    EXPECT_EQ(LineList(run.out.begin(), run.out.begin() + c.summary.size()), c.summary);
  }
}

using test::FiledNames;

// The "Left out" line of a summary, or empty.
std::string LeftOutLine(const LineList& out) {
  // The first line with the head wins, and an empty string stands for no such line, so a case may
  // expect it absent.
  for (const std::string& line : out) {
    if (line.starts_with("Left out:")) return line;
  }
  return "";
}

// The lines of a summary that start with one of `heads`, in order.
LineList SummaryLines(const LineList& out, const std::vector<std::string>& heads) {
  // The order is that of the output, not of `heads`; a line matching two heads would be pushed
  // twice.
  LineList lines;
  for (const std::string& line : out) {
    for (const std::string& head : heads) {
      if (line.starts_with(head)) lines.push_back(line);
    }
  }
  return lines;
}

// A script emulator serves the fixture listings, and two ROM files in its roms folder make 2 of
// the 10 sets available. --available-only files only those 2, and "nocat" is one of them, so the
// category line still counts 1.
TEST_F(BatchTest, TheSummaryCountsAvailabilityWhatTheFilterDroppedAndWhatTheCategoryFileMissed) {
  // An emulator of the line listing with two of its ten ROM sets.
  const fs::path emulator = work_ / "emu";
  fs::create_directories(emulator / "roms");
  for (const char* listing : {"ListInfo.tmp", "ListDetails.tmp"}) {
    fs::copy_file(fs::path(test::Fixture("golden/input")) / listing, emulator / listing);
  }
  // The script changes to its own folder first so `cat` finds the listings wherever it is started;
  // it answers only -listinfo and -listdetails.
  test::WriteScriptEmulator(
      emulator,
      "cd \"$(dirname \"$0\")\"\ncase \"$1\" in\n"
      "-listinfo) cat ListInfo.tmp ;;\n-listdetails) cat ListDetails.tmp ;;\nesac\n");
  test::WriteFile(emulator / "roms" / "zapzone.zip", "PK");
  test::WriteFile(emulator / "roms" / "nocat.zip", "PK");
  test::WriteFile(work_ / "tarvolinfav.txt", "");
  fs::copy_file(fs::path(test::Fixture("golden/input")) / "Catver.ini", work_ / "Catver.ini");
  const std::vector<std::string> heads = {"Games filed:", "ROM sets:", "Categories:"};
  struct Case {
    std::vector<std::string> arguments;
    LineList summary;
  };
  const std::vector<Case> cases = {
      {{"--mame", "emu/mame"},
       {"Games filed:    10", "ROM sets:       2 available, 8 not available"}},
      {{"--mame", "emu/mame", "--catver", "Catver.ini"},
       {"Games filed:    10", "ROM sets:       2 available, 8 not available",
        "Categories:     1 filed games the category file does not name"}},
      // Of the games filed alone: the one the category file misses is among them.
      {{"--mame", "emu/mame", "--catver", "Catver.ini", "--available-only"},
       {"Games filed:    2",
        "ROM sets:       2 available, 8 not available and left out (--available-only)",
        "Categories:     1 filed games the category file does not name"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--quiet");
    const BatchRun run = RunBatch(work_.Path(), arguments);
    // On a failed run, the last line of standard error is shown with the assertion.
    ASSERT_EQ(run.status, 0) << (run.err.empty() ? "" : run.err.back());
    // The argument count (2, 4 or 5) tells the cases apart in a failure message.
    EXPECT_EQ(SummaryLines(run.out, heads), c.summary) << c.arguments.size();
  }
}

// Three category files with the same name in turn: one without a [Category] section, one naming
// none of the listed games, and one naming "zapzone". Only the first two warn, and all 10 games
// are filed each time.
TEST_F(BatchTest, ACategoryFileOfAnotherKindIsWarnedOfAndTheRunGoesOn) {
  LayOutListings(work_.Path());
  const std::string path = (work_ / "Other.ini");
  const std::string file = "frontend-parser-cli: warning: the category file " + path;
  struct Case {
    const char* text;
    std::string warning;
  };
  const Case cases[] = {
      {"[VerAdded]\nzapzone=.37b5\n",
       file + " has no [Category] section; every game is filed under Misc"},
      {"[Category]\nsomeone=Maze\n",
       file + " names none of the listing's games; every game is filed under Misc"},
      {"[Category]\nzapzone=Shooter\n", ""},
  };
  for (const Case& c : cases) {
    test::WriteFile(path, c.text);
    const BatchRun run = RunBatch(work_.Path(), {"--catver", "Other.ini", "--quiet"});
    EXPECT_EQ(run.status, 0);
    // With --quiet the status lines are gone, so standard error holds the warning alone, or
    // nothing at all.
    EXPECT_EQ(run.err, c.warning.empty() ? LineList{} : LineList{c.warning}) << c.text;
    EXPECT_EQ(FiledNames(work_ / "All.atf").size(), 10u);
  }
}

TEST_F(BatchTest, TheCategoryFileJudgesTheMachinesItNamesAndTheListingTheOthers) {
  const std::string screen = "<display type=\"raster\" width=\"256\" height=\"224\"/>";
  const std::string coins = "<input players=\"1\" coins=\"1\"/>";
  const std::string joystick =
      "<input players=\"2\"><control type=\"joy\" ways=\"8\" buttons=\"2\"/></input>";
  // Every machine gets a description and a raster display, so none is left out for lacking a
  // screen; only the inputs and the category names differ.
  auto machine = [&](const std::string& name, const std::string& inner) {
    return "<machine name=\"" + name + "\"><description>" + name + "</description>" + screen +
           inner + "</machine>\n";
  };
  test::WriteFile(work_ / "tarvolinfav.txt", "");
  test::WriteFile(
      work_ / "ListXml.tmp",
      "<mame>\n" + machine("coinhome", coins) +  // coin-operated, yet a home computer
          machine("bootleg", joystick) +         // a coinless board of home hardware
          machine("discgame", "<input players=\"1\"/><device type=\"cdrom\"/>") +
          machine("teller", "") +  // "Misc.": the listing decides, arcade
          machine("console", joystick + "<softwarelist name=\"carts\"/>") +  // not named
          machine("pnp", "<input players=\"1\"/>") +                         // plug-and-play
          machine("videoslot", coins) + machine("slotchild", coins) +
          machine("poker", "<input players=\"1\"><control type=\"gambling\"/></input>") +
          "</mame>\n");
  test::WriteFile(work_ / "Catver.ini",
                  "[Category]\ncoinhome=Computer / Home System\nbootleg=Platform / Run Jump\n"
                  "discgame=Sports / Soccer\nteller=Misc. / Bank-teller Terminal\n"
                  "pnp=Handheld / Plug n' Play TV Game / Music\n"
                  "videoslot=Slot Machine / Video Slot * Mature *\nslotchild=Casino / Cards\n"
                  "console=Error\n[VerAdded]\nconsole=0.1\n");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> filed;
    std::string leftOut;
  };
  // With the category file, "coinhome" and "pnp" are home systems by their categories, and
  // "console", whose entry is "Error", is judged by the listing (joystick, software list, no
  // coins): 3 in all. The other six are filed.
  const std::vector<Case> cases = {
      {{"--catver", "Catver.ini"},
       {"bootleg", "discgame", "poker", "slotchild", "teller", "videoslot"},
       "Left out:       3 machines (devices 0, BIOS sets 0, mechanical 0, no screen 0, home "
       "systems 3 (by the category file 2, by the listing 1), gambling 0)"},
      // Without it the listing alone: a coin slot makes an arcade machine, controls without one
      // a home system.
      {{},
       {"coinhome", "discgame", "pnp", "poker", "slotchild", "teller", "videoslot"},
       "Left out:       2 machines (devices 0, BIOS sets 0, mechanical 0, no screen 0, home "
       "systems 2 (by the category file 0, by the listing 2), gambling 0)"},
      // Gambling as a choice: by the category file where it names the machine, by a gambling
      // control otherwise.
      {{"--catver", "Catver.ini", "--no-gambling"},
       {"bootleg", "discgame", "teller"},
       "Left out:       6 machines (devices 0, BIOS sets 0, mechanical 0, no screen 0, home "
       "systems 3 (by the category file 2, by the listing 1), gambling 3)"},
      {{"--no-gambling"},
       {"coinhome", "discgame", "pnp", "slotchild", "teller", "videoslot"},
       "Left out:       3 machines (devices 0, BIOS sets 0, mechanical 0, no screen 0, home "
       "systems 2 (by the category file 0, by the listing 2), gambling 1)"},
      {{"--catver", "Catver.ini", "--all-machines"},
       {"bootleg", "coinhome", "console", "discgame", "pnp", "poker", "slotchild", "teller",
        "videoslot"},
       "Left out:       0 machines (devices 0, BIOS sets 0, mechanical 0, no screen 0, home "
       "systems 0 (by the category file 0, by the listing 0), gambling 0)"},
  };
  // Each case reruns in the same folder and rewrites All.atf, which is then read for that case's
  // filed names.
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--quiet");
    const BatchRun run = RunBatch(work_.Path(), arguments);
    ASSERT_EQ(run.status, 0) << (run.err.empty() ? "" : run.err.back());
    // The argument count is streamed only to help tell which case failed.
    EXPECT_EQ(FiledNames(work_ / "All.atf"), c.filed) << c.arguments.size();
    EXPECT_EQ(LeftOutLine(run.out), c.leftOut);
  }
}

// Debian's emulator and a present-day category file: the machines the category file names are
// judged by it, and the listing's own judgement tells the plain cases apart without it.
TEST_F(BatchTest, RealMachinesAreJudgedArcadeOrNotWithAndWithoutTheCategoryFile) {
  // The test is skipped when no real emulator or shared category file is at hand.
  FP_SKIP_WITHOUT_REAL_EMULATOR();
  const std::string catver = test::SharedData("modern/Catver.ini");
  if (catver.empty()) GTEST_SKIP() << test::SharedDataAbsent("modern/Catver.ini");
  test::WriteFile(work_ / "tarvolinfav.txt", "");
  // Each call appends --quiet and the emulator, runs in `work_` and reads back the All.atf that
  // this run wrote.
  auto filed = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--quiet", "--mame", test::RealEmulator()});
    const BatchRun run = RunBatch(work_.Path(), arguments);
    EXPECT_EQ(run.status, 0) << (run.err.empty() ? "" : run.err.back());
    return FiledNames(work_ / "All.atf");
  };
  struct Case {
    const char* name;
    bool arcadeByCategory;
    bool arcadeByListing;
  };
  const Case cases[] = {
      {"pacman", true, true},     {"vs2002ex", true, true},  // a disc-based board, no coin slot
      {"hydrthnd", true, true},                              // a PC in a cabinet
      {"smb3bl", true, false},                               // a bootleg of home hardware
      {"yes", false, true},        // a home computer without inputs: the listing cannot tell
      {"adm23", false, false},     // a terminal
      {"domdance", false, false},  // a plug-and-play TV game
      {"c64dtv", false, false},    // a TV game without inputs, told by its maker's folder
      {"wy55", false, false},      // a terminal that never says so, told by its maker's folder
      {"nes", false, false},      {"50lions", true, true},  // a video slot
  };
  // The run with the category file goes first; the run without it then overwrites All.atf.
  const std::vector<std::string> withCategories = filed({"--catver", catver});
  const std::vector<std::string> alone = filed({});
  for (const Case& c : cases) {
    // `binary_search` needs names in ascending order, the order in which the expected lists of
    // `FiledNames` above are given.
    EXPECT_EQ(std::binary_search(withCategories.begin(), withCategories.end(), c.name),
              c.arcadeByCategory)
        << c.name;
    EXPECT_EQ(std::binary_search(alone.begin(), alone.end(), c.name), c.arcadeByListing) << c.name;
  }
}

// The cases share one folder and run in order, so each finds what the one before left. The first
// writes ListXml.tmp, the second reuses it, and --refresh writes it again. The script is not
// trusted, so it writes the listing on both of its runs, the second included.
TEST_F(BatchTest, SaysWhenTheXmlListingIsTakenAndWhetherItWasWrittenNowOrBeforeByThisBuild) {
  test::TempFolder emulator;
  fs::copy_file(FP_SAMPLE_MODERN_EMULATOR, emulator.Path() / "mame");
  test::WriteFile(work_ / "tarvolinfav.txt", "");
  const std::string mame = emulator / "mame";
  // A script that does more than hand over to the sample: what it runs cannot be known.
  const std::string script = emulator / "script";
  // The script does nothing but echo its first argument away and then hand over to the sample
  // emulator.
  test::WriteScript(script, "echo \"$1\" > /dev/null\nexec '" + mame + "' \"$@\"\n");
  const std::string refused = "frontend-parser-cli: present-day emulator: reading its XML listing";
  const std::string unknown = "the emulator is a script, so a kept listing cannot be trusted";
  struct Case {
    std::string emulator;
    std::vector<std::string> arguments;
    std::string status;  // the status line after "Creating Database"
    bool refusedLine;
    std::string listing;
  };
  const std::string captured = "ListXml.tmp, written by the emulator in this run";
  const std::vector<Case> cases = {
      {mame, {}, "Creating Listinfo file", true, captured},
      {mame,
       {},
       "Reusing Listxml file",
       false,
       "ListXml.tmp, written by the same emulator build in an earlier run"},
      {mame, {"--refresh"}, "Creating Listinfo file", true, captured},
      {script, {}, "Creating Listinfo file", true, captured + ": " + unknown},
      {script, {}, "Creating Listinfo file", true, captured + ": " + unknown},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--mame", c.emulator};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const BatchRun run = RunBatch(work_.Path(), arguments);
    EXPECT_EQ(run.status, 0);
    // The status line after "Creating Database" tells a new listing from a reused one.
    const auto database = std::find(run.err.begin(), run.err.end(), "Creating Database");
    ASSERT_NE(database, run.err.end());
    // Both asserts come before `database[1]` is read, so it never reads past the end.
    ASSERT_NE(database + 1, run.err.end());
    EXPECT_EQ(database[1], c.status);
    // The present-day emulator line appears once when the XML listing is written in this run, and
    // never when it is reused.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), refused), c.refusedLine ? 1 : 0);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), "Creating Listxml file: " + unknown),
              c.emulator == script ? 1 : 0);
    // The third summary line is the "Listing:" line, as in the first test.
    ASSERT_GE(run.out.size(), 3u);
    EXPECT_EQ(run.out[2], "Listing:        " + c.listing);
  }
}

// 4000 machines are written; the emulator prints the first two fifths of the bytes (size * 2 / 5,
// integer division), sleeps a second, then prints the rest.
TEST_F(BatchTest, TheTerminalBarMovesWhileTheEmulatorWritesItsListing) {
  // A listing of many machines, of which the emulator writes two fifths and then pauses; the run
  // before left one of the same size.
  test::TempFolder emulator;
  std::string listing = "<mame>\n";
  for (int i = 0; i < 4000; ++i) {
    listing += "<machine name=\"m" + std::to_string(i) +
               "\"><display type=\"raster\"/><input players=\"1\" coins=\"1\"/></machine>\n";
  }
  listing += "</mame>\n";
  test::WriteFile(emulator / "first", listing.substr(0, listing.size() * 2 / 5));
  test::WriteFile(emulator / "rest", listing.substr(listing.size() * 2 / 5));
  test::WriteFile(work_ / "ListXml.tmp", listing);
  test::WriteFile(work_ / "tarvolinfav.txt", "");
  const std::string script = emulator / "mame";
  // The script answers -listxml, -showconfig and -version; any other option prints an error and
  // exits with 6.
  test::WriteScript(script, "cd '" + emulator.Path().string() +
                                "'\ncase \"$1\" in\n-listxml) cat first; sleep 1; cat rest ;;\n"
                                "-showconfig) echo 'rompath roms' ;;\n-version) echo 1.0 ;;\n"
                                "*) echo \"Error: unknown option: $1\" >&2; exit 6 ;;\nesac\n");
  const std::string received = RunBatchOnTerminal(work_.Path(), {"--mame", script});
  // The bar stood at two fifths for the pause, before the run was done.
  const std::size_t partly = received.find("]  40%");
  ASSERT_NE(partly, std::string::npos) << received;
  // "Done!" is searched for only after the 40% mark, so the bar was drawn before the run ended.
  EXPECT_NE(received.find("Done!", partly), std::string::npos) << received;
}

// Each path is tried both with and without --quiet. The first error line is always the warning;
// the last is "Done!", or the warning itself when quiet. Misc_all.atf gets all 10 games.
TEST_F(BatchTest, ACategoryFileThatIsNoFileIsWarnedOfAndTheRunGoesOn) {
  LayOutListings(work_.Path());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {work_ / "Catvr.ini", " does not exist"},
      {"/", " is a folder, not a file"},
      {"/dev/zero", " is not a regular file"}};
  for (const auto& [catver, what] : cases) {
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(catver + (quiet ? ", quiet" : ", not quiet"));
      std::vector<std::string> arguments = {"--catver", catver};
      if (quiet) arguments.push_back("--quiet");
      const BatchRun run = RunBatch(work_.Path(), arguments);
      EXPECT_EQ(run.status, 0);
      ASSERT_FALSE(run.err.empty());
      EXPECT_EQ(run.err.front(), "frontend-parser-cli: warning: the category file " + catver +
                                     what + "; every game is filed under Misc");
      EXPECT_EQ(run.err.back(), quiet ? run.err.front() : "Done!");
      EXPECT_EQ(SplitLines(test::ReadFile(work_ / "Misc_all.atf")).size(), 10u);
    }
  }
}

TEST_F(BatchTest, AFailureIsPrecededByTheFileItConcernsAndWhatToDo) {
  const std::string folder = work_.Path().string();
  struct Case {
    const char* name;
    // Files written empty into the working folder; a name ending in "/" is made a folder.
    std::vector<std::string> layout;
    std::vector<std::string> arguments;
    LineList before;  // the lines before the message
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no favourites file",
       {},
       {},
       {"frontend-parser-cli: " + folder +
            "/tarvolinfav.txt: the favourites file, read from the "
            "working folder",
        "frontend-parser-cli: create it (an empty file will do: each line |name| marks the game "
        "of that short name as a favourite), or run in the folder that holds tarvolinfav.txt "
        "(-C DIR)"},
       "Cannot open file tarvolinfav.txt."},
      {"no emulator and no listing",
       {"tarvolinfav.txt", "ListDetails.tmp"},
       {"--quiet"},
       {"frontend-parser-cli: no emulator was given (--mame PATH) and no listing is there to "
        "read: looked in " +
        folder + " for ListInfo.tmp with ListDetails.tmp, or ListXml.tmp (found: ListDetails.tmp)"},
       "Error, tempfiles could not be created!"},
      {"no settings beside the emulator",
       {"tarvolinfav.txt"},
       {"--quiet", "--mame", "emulator/mame"},
       {"frontend-parser-cli: " + folder +
        "/emulator/mame.ini: the emulator's settings, read for "
        "its ROM folders"},
       "File not found."},
      {"an XML listing that is no XML",
       {"tarvolinfav.txt", "ListXml.tmp"},
       {"--quiet"},
       {"frontend-parser-cli: " + folder +
        "/ListXml.tmp: the emulator's listing, read for its games"},
       "Cannot read XML file " + folder + "/ListXml.tmp: no element found at line 1."},
      {"a gamelist whose name a folder has taken",
       {"tarvolinfav.txt", "ListInfo.tmp", "ListDetails.tmp", "Maze.atf/"},
       {"--quiet"},
       {"frontend-parser-cli: " + folder + "/Maze.atf: a gamelist being written"},
       "Cannot create file Maze.atf."},
      {"a listing whose name a folder has taken",
       {"tarvolinfav.txt", "ListInfo.tmp/"},
       {"--quiet", "--mame", "emulator/mame"},
       {"frontend-parser-cli: " + folder +
        "/ListInfo.tmp: the emulator's listing, read for its games"},
       "Cannot create file " + folder + "/ListInfo.tmp."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder that holds only an emulator script exiting with 0,
    // plus the case's own layout.
    fs::remove_all(work_.Path());
    fs::create_directories(work_.Path() / "emulator");
    test::WriteScript(work_ / "emulator/mame", "exit 0\n");
    for (const std::string& name : c.layout) {
      // A trailing "/" makes a folder, so the command finds a folder where it expects a file.
      if (name.back() == '/') {
        fs::create_directory(work_ / name);
      } else {
        test::WriteFile(work_ / name, "");
      }
    }
    const BatchRun run = RunBatch(work_.Path(), c.arguments);
    // A failure exits with 1, and standard output stays empty because no summary is printed.
    EXPECT_EQ(run.status, 1);
    LineList expected = c.before;
    expected.push_back(c.message);
    ASSERT_GE(run.err.size(), expected.size());
    // Only the tail of standard error is compared, since status lines may come before it. The cast
    // is needed because the size is unsigned and iterator arithmetic takes a signed difference.
    EXPECT_EQ(LineList(run.err.end() - static_cast<std::ptrdiff_t>(expected.size()), run.err.end()),
              expected);
    EXPECT_TRUE(run.out.empty());
  }
}

// Three spellings of the folder option, each run from another, empty folder: "Catver.ini" is found
// in the given folder, the gamelists are written there, and `elsewhere` stays empty.
TEST_F(BatchTest, FolderOptionRunsInThatFolderWithRelativePathsTakenFromIt) {
  LayOutListings(work_.Path());
  test::TempFolder elsewhere;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-C", work_.Path().string(), "--catver", "Catver.ini"},
        std::vector<std::string>{"--catver", "Catver.ini", "--folder", work_.Path().string()},
        std::vector<std::string>{"--folder=" + work_.Path().string(), "--catver=Catver.ini"}}) {
    // The first argument ("-C", "--catver" or "--folder=…") names the spelling in a failure
    // message.
    SCOPED_TRACE(arguments.front());
    // All.atf is removed before each run, so each spelling must write it anew.
    fs::remove(work_ / "All.atf");
    const BatchRun run = RunBatch(elsewhere.Path(), arguments);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), "Working folder: " + work_.Path().string());
    EXPECT_EQ(test::ReadFile(work_ / "All.atf"),
              test::ReadFile(test::Fixture("golden/expected/All.atf")));
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  }
  // A folder that does not exist gives exit status 2 and one error line; "-C" with no folder after
  // it also gives 2.
  const BatchRun missing = RunBatch(elsewhere.Path(), {"-C", work_ / "nowhere"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            LineList{"frontend-parser-cli: cannot enter the folder " + (work_ / "nowhere")});
  EXPECT_EQ(RunBatch(elsewhere.Path(), {"-C"}).status, 2);
}

}  // namespace
}  // namespace fp
