// Faults from outside the program: a full disk, names taken by folders, an unwritable working
// folder, emulators that crash or never stop printing, and inputs that are huge or garbage. Each
// run must end with its exact message, and every file in the working folder must be byte for
// byte either what it was or the complete new content.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gamelists/gamelists.h"
#include "platform/files.h"
#include "platform/leftovers.h"
#include "run/build_run.h"
#include "run_support.h"
#include "test_support.h"
#include "text/text.h"

namespace fp {
namespace {

namespace fs = std::filesystem;

// --- The machinery of the faults ------------------------------------------------------------

// A size-limited tmpfs mounted on a folder while it lives, where the machine allows it (root
// with the right to mount); otherwise the folder stays an ordinary one and Mounted() is false.
class SmallDisk {
 public:
  // The current folder, when it is `folder`, is entered again on the disk and left off it.
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    mounted_ = ::geteuid() == 0 &&
               ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m") == 0;
    if (mounted_) fs::current_path(folder_);
  }
  ~SmallDisk() {
    if (!mounted_) return;
    std::error_code ignored;
    fs::current_path("/", ignored);
    ::umount2(folder_.c_str(), MNT_DETACH);
    fs::current_path(folder_, ignored);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }

  // Shrinks the disk so that `free` bytes (rounded up to whole pages) are left.
  void LeaveFree(std::size_t free) {
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(folder_.c_str(), &fs), 0);
    const std::size_t used = (fs.f_blocks - fs.f_bfree) * fs.f_frsize;
    Remount(0, "size=" + std::to_string(used + free));
  }
  void MakeReadOnly() { Remount(MS_RDONLY, ""); }

 private:
  void Remount(unsigned long flags, const std::string& options) {
    ASSERT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV | flags,
                      options.c_str()),
              0)
        << std::strerror(errno);
  }

  fs::path folder_;
  bool mounted_ = false;
};

// Where no disk can be mounted, a limit on the size of any file this process and its children
// write makes the writes fail the same way; the signal that would end the writer is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// Leaves room for `bytes` more: on the small disk when it is mounted, else through a file-size
// limit that `limit` holds until it is reset.
void LeaveRoom(SmallDisk& disk, std::optional<FileSizeLimit>& limit, std::size_t bytes) {
  if (disk.Mounted()) {
    disk.LeaveFree(bytes);
  } else {
    limit.emplace(bytes);
  }
}

// The bytes of a file, read in one piece (gamelists here reach hundreds of megabytes).
std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    bytes.resize(fs::file_size(path));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
  }
  return bytes;
}

// Every entry of a folder: a file by its bytes, a folder by a mark.
using Snapshot = std::map<std::string, std::string>;

Snapshot TakeSnapshot(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    snapshot[name] = entry.is_directory() ? "<folder>" : ReadAll(entry.path().string());
  }
  return snapshot;
}

std::vector<std::string> GamelistNames() {
  std::vector<std::string> names;
  for (int id = 0; id < kGamelistCount; ++id) names.emplace_back(GamelistFileName(id));
  return names;
}

using Label = RunView::Label;
using test::FakeView;

// The message boxes of a run that ended with `failure`: the one of missing listings when the
// failure is "".
std::vector<std::string> MessagesAfter(const std::string& failure) {
  if (failure.empty()) return {kTempfilesMissingText};
  return {};
}

// --- Inputs --------------------------------------------------------------------------------

std::string GameBlock(const std::string& name, const std::string& description) {
  return "game (\n\tname " + name + "\n\tdescription \"" + description +
         "\"\n\tyear 1984\n"
         "\tvideo ( screen raster orientation vertical x 224 y 288 aspectx 3 aspecty 4 freq 60 )\n"
         "\tinput ( players 2 control joy4way buttons 1 coins 1 )\n"
         "\tdriver ( status good color good sound good colordeep 8 )\n)\n";
}

// `count` games g0000, g0001, ...; the category file puts the first in Maze and the rest in Sports.
std::string Listing(int count) {
  std::string listing;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "g%04d", i);
    listing += GameBlock(name, "Game number " + std::to_string(i) + " of a long listing");
  }
  return listing;
}

std::string Categories(int count) {
  std::string catver = "[Category]\n";
  for (int i = 0; i < count; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "g%04d=%s\n", i, i == 0 ? "Maze / Digging" : "Sports / Ball");
    catver += line;
  }
  return catver;
}

constexpr const char* kOld = "|an earlier gamelist|\r\n";

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() : guard_(work_.Path()) {}

  std::string Work(const std::string& name) const { return work_ / name; }

  // The inputs of a run without an emulator, and the previous gamelists.
  void LayOut(const fs::path& folder, const std::string& listing, const std::string& details,
              const std::string& favourites) {
    test::WriteFile((folder / "ListInfo.tmp").string(), listing);
    test::WriteFile((folder / "ListDetails.tmp").string(), details);
    test::WriteFile((folder / "tarvolinfav.txt").string(), favourites);
    test::WriteGamelists(folder, kOld);
  }

  // Runs the build in the current folder; the failure message, or "" when it ends normally.
  std::string Run(FakeView& view, RunSummary* summary = nullptr) {
    return test::RunFailure(state_, view, summary);
  }

  // The gamelists the same inputs give in an ordinary folder.
  std::map<std::string, std::string> Expected(const std::string& listing,
                                              const std::string& details,
                                              const std::string& favourites,
                                              const std::optional<std::string>& catver) {
    test::TempFolder folder;
    LayOut(folder.Path(), listing, details, favourites);
    test::CurrentFolderGuard guard(folder.Path());
    RunState state;
    FakeView view;
    view.catver = catver;
    EXPECT_EQ(BuildRun(state, view), RunOutcome::kDone);
    std::map<std::string, std::string> gamelists;
    for (const std::string& name : GamelistNames()) gamelists[name] = ReadAll(folder / name);
    return gamelists;
  }

  // The gamelists before `firstUnsaved` in saving order hold their new content, the others and
  // every other entry of the working folder are as they were, and nothing was left behind.
  void ExpectSavedUpTo(const Snapshot& before, int firstUnsaved,
                       const std::map<std::string, std::string>& expected) {
    Snapshot after = TakeSnapshot(work_.Path());
    Snapshot wanted = before;
    for (int id = 0; id < firstUnsaved; ++id) {
      wanted[GamelistFileName(id)] = expected.at(GamelistFileName(id));
    }
    EXPECT_EQ(after.size(), wanted.size());
    for (const auto& [name, bytes] : after) {
      auto it = wanted.find(name);
      if (it == wanted.end()) {
        ADD_FAILURE() << "left behind: " << name;
      } else {
        EXPECT_TRUE(bytes == it->second) << name << " holds " << bytes.size() << " bytes";
      }
    }
  }

  test::TempFolder work_;
  test::CurrentFolderGuard guard_;
  RunState state_;
};

// --- Output faults -------------------------------------------------------------------------

TEST_F(FaultTest, DiskFillsWhileAGamelistIsWritten) {
  test::TempFolder catverFolder;
  const std::string catver = catverFolder / "Catver.ini";
  test::WriteFile(catver, Categories(3000));
  const std::string listing = Listing(3000);
  const auto expected = Expected(listing, "", "", catver);
  ASSERT_GT(expected.at("Sports.atf").size(), 256u << 10);
  ASSERT_LT(expected.at("Maze.atf").size(), 1u << 10);

  // Room for the small gamelists, not for Sports.atf.
  SmallDisk disk(work_.Path());
  std::optional<FileSizeLimit> limit;
  LayOut(work_.Path(), listing, "", "");
  LeaveRoom(disk, limit, 64 << 10);
  const Snapshot before = TakeSnapshot(work_.Path());
  FakeView view;
  view.catver = catver;
  // A full disk says so; a file over its size limit is only a write that failed.
  EXPECT_EQ(Run(view), disk.Mounted() ? "Stream write error (Disk full)" : "Stream write error");
  limit.reset();
  EXPECT_EQ(view.Last(Label::kStatus), "Saving Gamelists");
  ExpectSavedUpTo(before, kSports, expected);
}

TEST_F(FaultTest, GamelistNameTakenByAFolder) {
  const std::string listing = test::ReadFile(test::Fixture("golden/input/ListInfo.tmp"));
  const std::string details = test::ReadFile(test::Fixture("golden/input/ListDetails.tmp"));
  const std::string catver = test::Fixture("golden/input/Catver.ini");
  const auto expected = Expected(listing, details, "", catver);
  for (int taken : {0, kGamelistCount - 1}) {
    const std::string name = GamelistFileName(taken);
    LayOut(work_.Path(), listing, details, "");
    fs::remove(Work(name));
    fs::create_directory(Work(name));
    test::WriteFile(Work(name) + "/inside", "kept");
    const Snapshot before = TakeSnapshot(work_.Path());
    FakeView view;
    view.catver = catver;
    EXPECT_EQ(Run(view), "Cannot create file " + name);
    ExpectSavedUpTo(before, taken, expected);
    EXPECT_EQ(test::ReadFile(Work(name) + "/inside"), "kept");
    fs::remove_all(Work(name));
  }
}

TEST_F(FaultTest, UnwritableWorkingFolder) {
  const std::string listing = test::ReadFile(test::Fixture("golden/input/ListInfo.tmp"));
  test::TempFolder emulatorFolder;
  const std::string emulator = test::WriteScriptEmulator(
      emulatorFolder.Path(), "echo 'game ('\necho '\tname late'\necho ')'\n");

  SmallDisk disk(work_.Path());
  LayOut(work_.Path(), listing, "", "");
  if (disk.Mounted()) {
    disk.MakeReadOnly();
  } else {
    fs::permissions(work_.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  }
  const Snapshot before = TakeSnapshot(work_.Path());
  auto run = [&](std::optional<std::string> chosen) {
    return [this, chosen] {
      state_ = RunState();
      FakeView view;
      view.emulator = chosen;
      return Run(view);
    };
  };
  // The first file the run writes is the listing, when there is an emulator, or else a gamelist.
  const std::string withEmulator =
      disk.Mounted() ? run(emulator)() : test::AsUnprivileged(run(emulator));
  const std::string without = disk.Mounted() ? run(std::nullopt)() : test::AsUnprivileged(run({}));
  EXPECT_EQ(withEmulator, "Cannot create file " + Work("ListInfo.tmp"));
  EXPECT_EQ(without, "Cannot create file Fighter.atf");
  ExpectSavedUpTo(before, 0, {});
  if (!disk.Mounted()) fs::permissions(work_.Path(), fs::perms::owner_all);
}

// --- Emulator faults -----------------------------------------------------------------------

class EmulatorFaultTest : public FaultTest {
 protected:
  EmulatorFaultTest() { LayOut(work_.Path(), "old listing\n", "old details\n", ""); }

  std::string Emulator(const std::string& body) {
    return test::WriteScriptEmulator(emulatorFolder_.Path(), body);
  }

  test::TempFolder emulatorFolder_;
};

TEST_F(EmulatorFaultTest, EmulatorCrashesHalfWayThroughItsListing) {
  const std::string emulator = Emulator(
      "i=0\nwhile [ $i -lt 3000 ]; do printf 'game (\\n\\tname g%d\\n)\\n' $i; i=$((i+1)); done\n"
      "kill -SEGV $$\n");
  const Snapshot before = TakeSnapshot(work_.Path());
  FakeView view;
  view.emulator = emulator;
  EXPECT_EQ(Run(view), "The emulator stopped with exit code 139 (signal 11)");
  EXPECT_EQ(view.Last(Label::kStatus), "Creating Listinfo file");
  ExpectSavedUpTo(before, 0, {});
}

TEST_F(EmulatorFaultTest, EmulatorThatPrintsGigabytes) {
  // Into a working folder that cannot hold them: the emulator learns that its output failed.
  {
    const std::string emulator = Emulator(
        "[ \"$1\" = -listinfo ] || exit 6\n"
        "head -c 4G /dev/zero 2>/dev/null || { echo 'Error: write failed' >&2; exit 5; }\n");
    SmallDisk disk(work_.Path());
    std::optional<FileSizeLimit> limit;
    LayOut(work_.Path(), "old listing\n", "old details\n", "");
    LeaveRoom(disk, limit, 8 << 20);
    const Snapshot before = TakeSnapshot(work_.Path());
    FakeView view;
    view.emulator = emulator;
    EXPECT_EQ(Run(view), "The emulator stopped with exit code 5: Error: write failed");
    limit.reset();
    ExpectSavedUpTo(before, 0, {});
  }
  // Forty megabytes of blanks on its error output before the line: passed over as they come.
  {
    const std::string emulator = Emulator(
        "[ \"$1\" = -listinfo ] || exit 6\n"
        "head -c 40000000 /dev/zero | tr '\\0' ' ' >&2\necho 'Error: late' >&2\nexit 4\n");
    FakeView view;
    view.emulator = emulator;
    EXPECT_EQ(Run(view), "The emulator stopped with exit code 4: Error: late");
  }
  // On its error output: only the first line is kept, the rest is read and dropped.
  {
    const std::string emulator = Emulator(
        "[ \"$1\" = -listinfo ] || exit 6\nyes 'warning: a line' | head -c 1G >&2\nexit 3\n");
    const Snapshot before = TakeSnapshot(work_.Path());
    FakeView view;
    view.emulator = emulator;
    EXPECT_EQ(Run(view), "The emulator stopped with exit code 3: warning: a line");
    ExpectSavedUpTo(before, 0, {});
  }
}

// --- Input faults --------------------------------------------------------------------------

TEST_F(EmulatorFaultTest, FilesReplacedByFolders) {
  const std::string emulator = Emulator(
      "case \"$1\" in\n"
      "  -listinfo) printf 'game (\\n\\tname g\\n\\tdescription \"G\"\\n)\\n' ;;\n"
      "  -listdetails) echo 'g        g.c' ;;\n"
      "esac\n");
  struct Case {
    const char* replaced;
    bool withEmulator;
    std::string message;  // "" for a run that ends with the explicit message box
  };
  const std::vector<Case> cases = {
      {"ListInfo.tmp", true, "Cannot create file " + Work("ListInfo.tmp")},
      {"ListDetails.tmp", true, "Cannot create file " + Work("ListDetails.tmp")},
      {"ListInfo.tmp", false, ""},
      {"ListDetails.tmp", false, ""},
      {"tarvolinfav.txt", true, "Cannot open file tarvolinfav.txt"},
      {"mame.ini", true, "File access denied"},
  };
  for (const Case& c : cases) {
    LayOut(work_.Path(), "old listing\n", "old details\n", "");
    const bool inWork = std::string(c.replaced) != "mame.ini";
    const fs::path replaced = (inWork ? work_.Path() : emulatorFolder_.Path()) / c.replaced;
    fs::remove(replaced);
    fs::create_directory(replaced);
    const Snapshot before = TakeSnapshot(work_.Path());
    state_ = RunState();
    FakeView view;
    if (c.withEmulator) view.emulator = emulator;
    EXPECT_EQ(Run(view), c.message) << c.replaced;
    EXPECT_EQ(view.messages, MessagesAfter(c.message)) << c.replaced;
    // A listing captured before the failure is the only change.
    Snapshot wanted = before;
    if (std::string(c.replaced) == "ListDetails.tmp" && c.withEmulator) {
      wanted["ListInfo.tmp"] = "game (\n\tname g\n\tdescription \"G\"\n)\n";
    }
    if (std::string(c.replaced) == "mame.ini") {
      wanted["ListInfo.tmp"] = "game (\n\tname g\n\tdescription \"G\"\n)\n";
      wanted["ListDetails.tmp"] = "g        g.c\n";
    }
    EXPECT_EQ(TakeSnapshot(work_.Path()), wanted) << c.replaced;
    fs::remove(replaced);
  }
}

// Inputs that are no regular files: each gives the message it gives as a folder, at once.
TEST_F(EmulatorFaultTest, InputsThatAreFifosOrDevices) {
  const std::string emulator = Emulator(
      "case \"$1\" in\n"
      "  -listinfo) printf 'game (\\n\\tname g\\n\\tdescription \"G\"\\n)\\n' ;;\n"
      "  -listdetails) echo 'g        g.c' ;;\n"
      "esac\n");
  test::TempFolder catverFolder;
  struct Case {
    const char* replaced;
    bool withEmulator;
    std::string message;  // "" for the explicit message box, "Done!" for a run that ends well
  };
  const std::vector<Case> cases = {
      {"tarvolinfav.txt", true, "Cannot open file tarvolinfav.txt"},
      {"mame.ini", true, "File access denied"},
      {"ListInfo.tmp", false, ""},
      {"ListDetails.tmp", false, ""},
      {"Catver.ini", false, "Done!"},
  };
  for (const char* kind : {"FIFO", "device"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.replaced) + " as a " + kind);
      LayOut(work_.Path(), "old listing\n", "old details\n", "");
      const std::string name(c.replaced);
      const fs::path replaced = (name == "mame.ini"     ? emulatorFolder_.Path()
                                 : name == "Catver.ini" ? catverFolder.Path()
                                                        : work_.Path()) /
                                name;
      fs::remove(replaced);
      if (std::string(kind) == "FIFO") {
        ASSERT_EQ(::mkfifo(replaced.c_str(), 0644), 0);
      } else {
        fs::create_symlink("/dev/zero", replaced);
      }
      state_ = RunState();
      FakeView view;
      if (c.withEmulator) view.emulator = emulator;
      view.catver = (catverFolder.Path() / "Catver.ini").string();
      const std::string message = Run(view);
      if (c.message == "Done!") {
        EXPECT_EQ(message, "");
        EXPECT_EQ(view.Last(Label::kStatus), "Done!");
      } else {
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(view.messages, MessagesAfter(c.message));
      }
      fs::remove(replaced);
    }
  }
}

// A favourites file of 64 GiB, all but its first line NUL bytes (and nothing on disk): the list
// ends at the first NUL, and the rest is never read.
TEST_F(FaultTest, FavouritesEndAtTheirFirstNul) {
  const std::string listing = Listing(3);
  LayOut(work_.Path(), listing, "", "|g0001|\r\n");
  fs::resize_file(Work("tarvolinfav.txt"), std::uintmax_t{64} << 30);
  FakeView view;
  RunSummary summary;
  ASSERT_EQ(Run(view, &summary), "");
  EXPECT_EQ(summary.filed[kFavorites].second, 1u);
}

TEST_F(FaultTest, ListingOfOne100MegabyteLine) {
  const std::string huge(100 << 20, 'a');
  const std::string line = "\tdescription \"" + huge + "\"";
  // One line and no game: the run ends normally with seventeen empty gamelists.
  LayOut(work_.Path(), line, "", "");
  FakeView view;
  EXPECT_EQ(Run(view), "");
  EXPECT_EQ(view.Last(Label::kStatus), "Done!");
  for (const std::string& name : GamelistNames()) EXPECT_EQ(ReadAll(Work(name)), "") << name;

  // The same line as the description of a game (a clone, filed twice) travels whole into its
  // gamelist lines.
  auto game = [](const std::string& description) {
    return "game (\n\tname big\n\tdescription \"" + description + "\"\n\tcloneof small\n)\n";
  };
  auto expected = Expected(game("small"), "big      big.c\n", "", std::nullopt);
  LayOut(work_.Path(), game(huge), "big      big.c\n", "");
  EXPECT_EQ(Run(view), "");
  for (const std::string& name : GamelistNames()) {
    std::string& bytes = expected[name];
    if (!bytes.empty()) bytes.replace(bytes.find("|small|"), 7, "|" + huge + "|");
    EXPECT_TRUE(ReadAll(Work(name)) == bytes) << name;
  }
  EXPECT_GT(expected["All.atf"].size(), huge.size());
}

// Random bytes in every input: the run ends normally, and every gamelist holds exactly the lines
// the summary counts, each ending in CR LF; a second run writes the same bytes.
TEST_F(FaultTest, BinaryGarbageInEveryInput) {
  std::mt19937 random(20260);
  auto garbage = [&](std::size_t size, bool withBreaks) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      do {
        c = static_cast<char>(random() & 0xFF);
      } while (c == '\0' || (!withBreaks && (c == '\r' || c == '\n')));
    }
    return bytes;
  };
  std::string listing;
  for (int i = 0; i < 300; ++i) {
    listing += "game (\n\tname " + garbage(8, false) + "\n\tdescription \"" + garbage(30, false) +
               "\"\n" + garbage(200, true) + "\n)\n";
  }
  // The listing ends at a NUL byte: the games after it are never read.
  listing += std::string(1, '\0') + "game (\n\tname unseen\n)\n";
  const std::string details = garbage(20000, true) + std::string(1, '\0') + garbage(100, true);
  test::TempFolder catverFolder;
  const std::string catver = catverFolder / "Catver.ini";
  test::WriteFile(catver, "[Category]\n" + garbage(20000, true));
  LayOut(work_.Path(), listing, details, garbage(20000, true));

  std::map<std::string, std::string> first;
  for (int pass = 0; pass < 2; ++pass) {
    FakeView view;
    view.catver = catver;
    RunSummary summary;
    ASSERT_EQ(Run(view, &summary), "");
    EXPECT_GE(summary.filed[kAll].second, 290u);
    for (int id = 0; id < kGamelistCount; ++id) {
      const std::string bytes = test::ReadFile(Work(GamelistFileName(id)));
      std::size_t lines = 0;
      for (std::size_t at = 0; (at = bytes.find("|||||||||\r\n", at)) != std::string::npos; ++at) {
        ++lines;
      }
      EXPECT_EQ(lines, summary.filed[id].second) << GamelistFileName(id);
      EXPECT_TRUE(bytes.empty() || bytes.substr(bytes.size() - 2) == "\r\n");
      EXPECT_EQ(bytes.find("unseen"), std::string::npos);
      if (pass == 0) {
        first[GamelistFileName(id)] = bytes;
      } else {
        EXPECT_TRUE(first[GamelistFileName(id)] == bytes) << GamelistFileName(id);
      }
    }
  }
}

// Texts that are not UTF-8 are bytes as they stand: written unchanged, and matched ignoring case
// as their Windows-1252 reading.
TEST_F(FaultTest, InvalidUtf8) {
  const std::vector<std::string> names = {
      "caf\xE9",         // Windows-1252
      "x\x80y",          // a lone continuation byte
      "ab\xC3",          // a sequence cut short
      "ov\xC0\xAF",      // an overlong form
      "su\xED\xA0\x80",  // an encoded surrogate
      "ff\xFF\xFE",      // bytes that never occur in UTF-8
  };
  std::string listing;
  for (const std::string& name : names) listing += GameBlock(name, "D " + name);
  test::TempFolder catverFolder;
  const std::string catver = catverFolder / "Catver.ini";
  test::WriteFile(catver, "[Category]\nCAF\xC9=Maze / \xE9t\xE9\n");
  LayOut(work_.Path(), listing, "caf\xC9     caf\xE9.c\n", "|CAF\xC9|\n|x\x80Y|\n");
  FakeView view;
  view.catver = catver;
  RunSummary summary;
  ASSERT_EQ(Run(view, &summary), "");
  const LineList all = SplitLines(test::ReadFile(Work("All.atf")));
  ASSERT_EQ(all.size(), names.size());
  for (const std::string& name : names) {
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const std::string& line) {
                              return line.rfind("|D " + name + "|" + name + "|1984|", 0) == 0;
                            }),
              1)
        << name;
  }
  const LineList maze = SplitLines(test::ReadFile(Work("Maze.atf")));
  ASSERT_EQ(maze.size(), 1u);
  EXPECT_NE(maze[0].find("|caf\xE9|1984||None|None|Maze / \xE9t\xE9|"), std::string::npos);
  EXPECT_NE(maze[0].find("|caf\xE9.c|"), std::string::npos);
  const LineList favourites = SplitLines(test::ReadFile(Work("Favorites.atf")));
  ASSERT_EQ(favourites.size(), 2u);
  EXPECT_EQ(favourites[0].rfind("|D caf\xE9|", 0), 0u);
  EXPECT_EQ(favourites[1].rfind("|D x\x80y|", 0), 0u);
}

// A huge lookup file gives the gamelists that its few matching lines give on their own.
TEST_F(FaultTest, FavouritesFileOfAMillionLines) {
  const std::string listing = test::ReadFile(test::Fixture("golden/input/ListInfo.tmp"));
  const std::string details = test::ReadFile(test::Fixture("golden/input/ListDetails.tmp"));
  const std::string small = test::ReadFile(test::Fixture("golden/input/tarvolinfav.txt"));
  const auto expected = Expected(listing, details, small, std::nullopt);
  std::string favourites;
  favourites.reserve(20 << 20);
  for (int i = 0; i < 1000000; ++i) favourites += "|not" + std::to_string(i) + "|\r\n";
  favourites += small;
  LayOut(work_.Path(), listing, details, favourites);
  FakeView view;
  ASSERT_EQ(Run(view), "");
  for (const std::string& name : GamelistNames()) {
    EXPECT_EQ(test::ReadFile(Work(name)), expected.at(name)) << name;
  }
}

TEST_F(FaultTest, CategoryFileOfAHundredThousandSections) {
  const std::string listing = test::ReadFile(test::Fixture("golden/input/ListInfo.tmp"));
  const std::string details = test::ReadFile(test::Fixture("golden/input/ListDetails.tmp"));
  const std::string catver = test::Fixture("golden/input/Catver.ini");
  const auto expected = Expected(listing, details, "", catver);
  // Sections of other names, and earlier sections of the two names that answer with wrong values.
  std::string huge;
  const LineList games = SplitLines(listing);
  for (int i = 0; i < 100000; ++i) {
    const char* name = i % 1000 == 0 ? "Category" : (i % 1000 == 1 ? "VerAdded" : "Other");
    huge += '[';
    huge += name;
    if (i % 1000 > 1) huge += ' ' + std::to_string(i);
    huge += "]\n";
    for (std::size_t g = 1; g < games.size() && i % 1000 < 2; ++g) {
      if (games[g - 1] == "game (") huge += games[g].substr(6) + "=Shooter / Wrong\n";
    }
    huge += "key" + std::to_string(i) + "=value\n";
  }
  test::TempFolder catverFolder;
  test::WriteFile(catverFolder / "Catver.ini", huge + test::ReadFile(catver));
  LayOut(work_.Path(), listing, details, "");
  FakeView view;
  view.catver = catverFolder / "Catver.ini";
  ASSERT_EQ(Run(view), "");
  for (const std::string& name : GamelistNames()) {
    EXPECT_EQ(test::ReadFile(Work(name)), expected.at(name)) << name;
  }
}

// --- A working folder without a usable name --------------------------------------------------

TEST_F(FaultTest, WorkingFolderThatCannotBeNamedEndsTheRunFirst) {
  // Deleted while it is the current folder: nothing is read or written anywhere.
  {
    const fs::path gone = work_.Path() / "gone";
    fs::create_directory(gone);
    test::CurrentFolderGuard inside(gone);
    fs::remove(gone);
    FakeView view;
    EXPECT_EQ(Run(view), kUnnamedFolderText);
    EXPECT_EQ(view.Last(Label::kStatus), "");
  }
  // Deeper than the system's path limit, with a favourites file and listings in it: read by
  // relative names they could be, but nothing could be reached by the folder's own name.
  const std::string level(200, 'd');
  int depth = 0;
  for (; depth < 25; ++depth) {
    fs::create_directory(level);
    ASSERT_EQ(::chdir(level.c_str()), 0);
  }
  LayOut(".", "", "", "");
  FakeView view;
  EXPECT_EQ(Run(view), kUnnamedFolderText);
  // Taken down from inside, as its own name is too long for the file system.
  for (const std::string& name : GamelistNames()) fs::remove(name);
  for (const char* name : {"ListInfo.tmp", "ListDetails.tmp", "tarvolinfav.txt"}) fs::remove(name);
  for (; depth > 0; --depth) {
    ASSERT_EQ(::chdir(".."), 0);
    fs::remove(level);
  }
}

// --- The tool stopped from outside -----------------------------------------------------------

// Whether a process still runs (a zombie has ended: only its parent has yet to collect it).
bool Running(pid_t pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

// Waits up to a few seconds for `done`, looking every few milliseconds.
bool Eventually(const std::function<bool()>& done, int tries = 1000) {
  for (int i = 0; i < tries; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

pid_t ReadPid(const std::string& path) {
  const std::string text = ReadAll(path);
  return text.empty() || text.back() != '\n' ? 0 : static_cast<pid_t>(std::stol(text));
}

std::vector<std::string> PartFiles(const fs::path& folder) {
  std::vector<std::string> parts;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) parts.push_back(name);
  }
  return parts;
}

// The batch command in `folder`, its standard error going to `errors`, with `environment`
// ("NAME=value") added to the test's own.
pid_t StartBatchCommand(const fs::path& folder, const std::vector<std::string>& arguments,
                        const std::string& errors, std::vector<std::string> environment = {}) {
  test::CommandLine command(FP_BATCH_COMMAND, arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(folder.c_str()) != 0 || err < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    for (std::string& setting : environment) ::putenv(setting.data());
    ::execv(command.Program(), command.Argv());
    ::_exit(127);
  }
  return pid;
}

// An emulator that writes its listing for ever, after it started a helper of its own; each
// writes its process id into a file of the folder the test names.
std::string EndlessEmulator(const fs::path& folder, const std::string& pids) {
  return test::WriteScriptEmulator(folder, "sleep 1000 &\necho $! > '" + pids +
                                               "/helper'\necho $$ > '" + pids +
                                               "/emulator'\nwhile :; do echo 'game ('; done\n");
}

TEST_F(FaultTest, StoppedToolLeavesNoEmulatorAndNoUnfinishedFile) {
  struct Case {
    int signal;
    const char* name;
    bool cleansUp;  // the tool lives to clean up
  };
  for (const Case& c : std::vector<Case>{{SIGINT, "SIGINT", true},
                                         {SIGTERM, "SIGTERM", true},
                                         {SIGHUP, "SIGHUP", true},
                                         {SIGKILL, "SIGKILL", false}}) {
    SCOPED_TRACE(c.name);
    test::TempFolder emulatorFolder;
    test::TempFolder pids;
    const std::string emulator = EndlessEmulator(emulatorFolder.Path(), pids.Path().string());
    LayOut(work_.Path(), "old listing\n", "old details\n", "");
    const Snapshot before = TakeSnapshot(work_.Path());
    const std::string errors = pids / "errors";
    const pid_t tool = StartBatchCommand(work_.Path(), {"--mame", emulator}, errors);
    ASSERT_GT(tool, 0);
    pid_t emulatorPid = 0;
    pid_t helperPid = 0;
    // Stopped once the emulator is writing its listing.
    ASSERT_TRUE(Eventually([&] {
      emulatorPid = ReadPid(pids / "emulator");
      helperPid = ReadPid(pids / "helper");
      return emulatorPid > 0 && helperPid > 0 && !PartFiles(work_.Path()).empty();
    }));
    ASSERT_EQ(::kill(tool, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    // Ended by the signal, as a program is that takes the signal's default.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_TRUE(Eventually([&] { return !Running(emulatorPid); })) << "the emulator still runs";
    if (!c.cleansUp) {
      ::kill(helperPid, SIGKILL);
      for (const std::string& part : PartFiles(work_.Path())) fs::remove(work_.Path() / part);
      continue;
    }
    EXPECT_TRUE(Eventually([&] { return !Running(helperPid); })) << "the emulator's helper runs";
    EXPECT_EQ(TakeSnapshot(work_.Path()), before);
    const LineList lines = SplitLines(ReadAll(errors));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Stopped by " + std::string(c.name) +
                                ". No emulator is left running, no unfinished file left behind.");
  }
}

TEST_F(FaultTest, WhatARunKilledOutrightLeftIsRemovedByTheNextRun) {
  // Killed while the emulator writes its XML listing, which the run reads by a second name.
  test::TempFolder emulatorFolder;
  test::TempFolder pids;
  const std::string emulator = test::WriteScriptEmulator(
      emulatorFolder.Path(),
      "[ \"$1\" = -listxml ] && { echo '<mame>'; echo $$ > '" + (pids / "emulator") +
          "'; exec sleep 1000; }\n[ \"$1\" = -showconfig ] && { echo 'rompath roms'; exit 0; }\n"
          "echo \"Error: unknown option: $1\" >&2\nexit 6\n");
  LayOut(work_.Path(), "old listing\n", "old details\n", "");
  // A file of the same shape that is none of the run's own stays.
  test::WriteFile(work_ / ".notes.txt.12.part", "mine\n");
  auto unfinished = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".part") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // The listing's temporary file and the second name it is read by; the digest's temporary file
  // may be there too, once the reading has begun.
  auto listingFiles = [&] {
    std::vector<std::string> names;
    for (const std::string& name : unfinished()) {
      if (name.rfind(".ListXml.tmp.", 0) == 0) names.push_back(name);
    }
    return names;
  };
  const pid_t tool = StartBatchCommand(work_.Path(), {"--mame", emulator}, pids / "errors");
  ASSERT_GT(tool, 0);
  const bool capturing = Eventually(
      [&] { return ReadPid(pids / "emulator") > 0 && listingFiles().size() == 2; }, 6000);
  // Killed whatever was seen, so that no run outlives a failed check.
  ASSERT_EQ(::kill(tool, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  ASSERT_TRUE(capturing);
  const std::vector<std::string> listing = listingFiles();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[1], listing[0] + ".read");
  const std::vector<std::string> left = unfinished();
  EXPECT_NE(std::find(left.begin(), left.end(), ".notes.txt.12.part"), left.end());

  const pid_t next = StartBatchCommand(work_.Path(), {}, pids / "errors");
  ASSERT_GT(next, 0);
  ASSERT_EQ(::waitpid(next, &status, 0), next);
  EXPECT_EQ(unfinished(), std::vector<std::string>{".notes.txt.12.part"});
}

// A system out of threads: the refused start is reported with its text as the last line, whether
// the command meets it before the run or in the run, and the folder is left as it was.
TEST_F(FaultTest, OnceAStopHasBegunNoTemporaryFileIsMadeAndEveryOneMadeIsGone) {
  // In a child process, as a stop ends the process that begins it: a gamelist half written when
  // the stop begins, and another begun by the saving thread after it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFileWriter before(work_ / "Maze.atf", "Maze.atf");
    before.Write("|half|\r\n");
    EndLeftoversToStop();
    std::thread saving([&] { AtomicFileWriter after(work_ / "Sports.atf", "Sports.atf"); });
    saving.detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::_Exit(LeftoversRemoved() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(PartFiles(work_.Path()), std::vector<std::string>{});
}

TEST_F(FaultTest, RefusedThreadStartIsReportedWithItsText) {
  const std::string report =
      std::system_error(EAGAIN, std::generic_category()).what() + std::string(".");
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The thread-refusing library comes before the sanitizer's runtime.
  const std::string sanitizerOptions = std::string("ASAN_OPTIONS=") +
                                       (sanitizer != nullptr ? sanitizer : "") +
                                       ":verify_asan_link_order=0";
  // None at all; only the command's own watcher of stop requests.
  for (const std::string allowed : {"0", "1"}) {
    SCOPED_TRACE("threads allowed: " + allowed);
    LayOut(work_.Path(), Listing(3), "", "");
    const Snapshot before = TakeSnapshot(work_.Path());
    test::TempFolder logs;
    const std::string errors = logs / "errors";
    const pid_t tool = StartBatchCommand(
        work_.Path(), {}, errors,
        {"LD_PRELOAD=" FP_REFUSE_THREADS, "FP_THREADS_ALLOWED=" + allowed, sanitizerOptions});
    ASSERT_GT(tool, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const LineList lines = SplitLines(ReadAll(errors));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), report);
    EXPECT_EQ(TakeSnapshot(work_.Path()), before);
  }
}

// --- A crash of the system -----------------------------------------------------------------

// The file system's own "going down" request (XFS_IOC_GOINGDOWN, which ext4 takes too): from
// then on nothing more reaches the disk, and what the log had not written is lost, as in a crash.
constexpr unsigned long kGoingDown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kGoingDownNoLogFlush = 2;

std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A small XFS disk image on a loop device, mounted on a folder of its own; Problem() says why the
// machine cannot have one (not root, no loop devices, no mkfs.xfs).
class CrashableDisk {
 public:
  CrashableDisk() {
    const std::string mkfs = FindProgram("mkfs.xfs");
    if (::geteuid() != 0) {
      problem_ = "mounting a disk image needs root";
    } else if (mkfs.empty()) {
      problem_ = "mkfs.xfs (Debian's xfsprogs) is not installed";
    } else if (::access("/dev/loop-control", F_OK) != 0) {
      problem_ = "this machine has no loop devices";
    } else {
      fs::create_directory(MountPoint());
      fs::create_directory(root_.Path() / "image");
      test::WriteFile(ImageFile(), "");
      fs::resize_file(ImageFile(), 320 << 20);
      if (Shell(mkfs + " -q -f '" + ImageFile() + "'") != 0) {
        problem_ = "mkfs.xfs failed on a disk image";
      } else if (!Mount()) {
        problem_ = "a disk image cannot be mounted through a loop device here";
      } else {
        Unmount();
      }
    }
  }
  ~CrashableDisk() { Unmount(); }
  CrashableDisk(const CrashableDisk&) = delete;
  CrashableDisk& operator=(const CrashableDisk&) = delete;

  const std::string& Problem() const { return problem_; }
  fs::path MountPoint() const { return root_.Path() / "disk"; }

  bool Mount() {
    mounted_ = Shell("mount -o loop '" + ImageFile() + "' '" + MountPoint().string() + "'") == 0;
    return mounted_;
  }
  void Unmount() {
    if (mounted_) {
      EXPECT_EQ(Shell("umount '" + MountPoint().string() + "'"), 0);
    }
    mounted_ = false;
  }
  // Writes everything so far to the disk, as a settled state to crash from.
  void Settle() {
    const int fd = ::open(MountPoint().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::syncfs(fd), 0);
    ::close(fd);
  }
  // The crash: the disk takes nothing more, and the log keeps only what it had written.
  void GoDown() {
    const int fd = ::open(MountPoint().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::uint32_t flags = kGoingDownNoLogFlush;
    EXPECT_EQ(::ioctl(fd, kGoingDown, &flags), 0) << std::strerror(errno);
    ::close(fd);
  }
  // Writes one more file and asks for it to last, which writes the log up to it: whatever the
  // run had renamed before is then on disk as far as the file system's own records go.
  void WriteLogUpToNow() {
    const int fd = ::open((MountPoint() / "later").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
  }

 private:
  static int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
  }
  std::string ImageFile() const { return (root_.Path() / "image" / "xfs.img").string(); }

  test::TempFolder root_;
  std::string problem_;
  bool mounted_ = false;
};

// The system crashes at a point of a run (a status text it shows, after a delay), and comes back:
// every gamelist and listing holds its previous content or its complete new content.
TEST_F(FaultTest, SystemCrashDuringARunLeavesEveryFileOldOrNew) {
  CrashableDisk disk;
  if (!disk.Problem().empty()) {
    GTEST_SKIP() << disk.Problem();
  }
  test::TempFolder inputs;
  const std::string catver = inputs / "Catver.ini";
  test::WriteFile(catver, Categories(20000));
  const std::string listing = Listing(20000);
  const std::string listingFile = inputs / "listing";
  test::WriteFile(listingFile, listing);
  const auto expected = Expected(listing, "", "", catver);
  test::TempFolder emulatorFolder;
  const std::string emulator = test::WriteScriptEmulator(
      emulatorFolder.Path(), "case \"$1\" in -listinfo) cat '" + listingFile + "' ;; esac\n");

  struct Point {
    const char* status;  // the crash comes when the run shows this
    int delayMicros;
    bool logWritten;  // the file system wrote its log after the run's last rename
  };
  const std::vector<Point> points = {
      {"Creating Listdetails file", 0, true},
      {"Saving Gamelists", 0, false},
      {"Saving Gamelists", 2000, false},
      {"Saving Gamelists", 8000, false},
      {"Saving Gamelists", 20000, true},
      {"Done!", 0, false},
      {"Done!", 0, true},
  };
  for (const Point& point : points) {
    SCOPED_TRACE(std::string(point.status) + " after " + std::to_string(point.delayMicros) + " us" +
                 (point.logWritten ? ", log written" : ""));
    ASSERT_TRUE(disk.Mount());
    const fs::path folder = disk.MountPoint();
    LayOut(folder, "old listing\n", "", "");
    disk.Settle();
    struct CrashingView : FakeView {
      std::function<void(const std::string&)> shown;
      void SetLabelText(Label label, const std::string& text) override {
        FakeView::SetLabelText(label, text);
        if (label == Label::kStatus) shown(text);
      }
    } view;
    std::thread crash;
    view.shown = [&](const std::string& text) {
      if (text != point.status) return;
      crash = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(point.delayMicros));
        if (point.logWritten) disk.WriteLogUpToNow();
        disk.GoDown();
      });
      if (point.delayMicros == 0) crash.join();
    };
    view.emulator = emulator;
    view.catver = catver;
    {
      test::CurrentFolderGuard inside(folder);
      state_ = RunState();
      Run(view);  // ends normally or with a write failure, depending on where the crash came
      if (crash.joinable()) crash.join();
    }
    disk.Unmount();
    ASSERT_TRUE(disk.Mount());
    // Once "Done!" is shown, the new content has to last.
    const bool done = std::string(point.status) == "Done!";
    const std::string captured = ReadAll((folder / "ListInfo.tmp").string());
    EXPECT_TRUE((!done && captured == "old listing\n") || captured == listing)
        << "ListInfo.tmp holds " << captured.size() << " bytes";
    for (const std::string& name : GamelistNames()) {
      const std::string bytes = ReadAll((folder / name).string());
      EXPECT_TRUE((!done && bytes == kOld) || bytes == expected.at(name))
          << name << " holds " << bytes.size() << " bytes";
    }
    disk.Unmount();
  }
}

}  // namespace
}  // namespace fp
