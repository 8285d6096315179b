// The main window: the real window under a private X server, with the modal dialogs answered by
// a test double; and the application itself, started as a user starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "app/app_icon.h"
#include "gamelists/gamelists.h"
#include "platform/ui/png.h"
#include "platform/ui/ui.h"
#include "test_support.h"
#include "x_server.h"

namespace fp {
namespace {

namespace fs = std::filesystem;
using ui::MessageIcon;

// Answers the open-file dialogs from a script and keeps every message box shown.
class FakeDialogs final : public ui::Dialogs {
 public:
  struct Dialog {
    ui::OpenFileDialogSpec layout;
    std::deque<std::optional<std::string>> answers;  // an empty script cancels
    int runs = 0;
  };

  std::unique_ptr<ui::OpenFileDialog> CreateOpenFileDialog(
      const ui::OpenFileDialogSpec& layout) override {
    dialogs.push_back(std::make_unique<Dialog>(Dialog{layout, {}, 0}));
    return std::make_unique<Scripted>(*this, *dialogs.back());
  }
  void ShowMessageBox(const ui::MessageBoxSpec& layout) override { boxes.push_back(layout); }

  Dialog& Titled(const std::string& title) {
    for (auto& dialog : dialogs) {
      if (dialog->layout.title == title) return *dialog;
    }
    throw std::logic_error("no dialog titled " + title);
  }

  std::vector<std::unique_ptr<Dialog>> dialogs;
  std::vector<ui::MessageBoxSpec> boxes;
  std::function<void(const std::string& title)> whileOpen;  // runs as a dialog opens

 private:
  class Scripted final : public ui::OpenFileDialog {
   public:
    Scripted(FakeDialogs& owner, Dialog& dialog) : owner_(owner), dialog_(dialog) {}
    std::optional<std::string> Execute() override {
      ++dialog_.runs;
      if (owner_.whileOpen) owner_.whileOpen(dialog_.layout.title);
      if (dialog_.answers.empty()) return std::nullopt;
      std::optional<std::string> answer = dialog_.answers.front();
      dialog_.answers.pop_front();
      return answer;
    }

   private:
    FakeDialogs& owner_;
    Dialog& dialog_;
  };
};

constexpr const char* kEmulatorTitle = "Select Mame Executable";
constexpr const char* kCatverTitle = "Select Catver.ini";

// Two games, of which only alpha's ROM set is present: 12 lines.
constexpr const char* kListing =
    "game (\n\tname alpha\n\tdescription \"Alpha\"\n\tyear 1981\n\tmanufacturer \"Maker\"\n)\n"
    "game (\n\tname beta\n\tdescription \"Beta\"\n\tyear 1982\n\tmanufacturer \"Maker\"\n)\n";
constexpr std::uint64_t kListingLines = 12;

class WindowTest : public test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    application_ = ui::CreateApplication();
    application_->SetTitle(kApplicationTitle);
    form_ = std::make_unique<TFormMain>(*application_, dialogs_);
    form_->Show();
    ASSERT_TRUE(WaitUntil([&] { return Shot().width > 0 && Shot().Rgb(3, 150) == 0xFF0000u; }))
        << "the window was never painted";
  }
  void TearDown() override {
    form_.reset();
    // The window's destruction reaches the server only with the next flush.
    if (application_) application_->ProcessEvents();
    application_.reset();
    XTest::TearDown();
  }

  // Handles the window's events until `done` holds, for up to ten seconds.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds longest = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      application_->ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  ui::Image Shot() { return form_->Window().CaptureClientArea(); }

  // An emulator that prints the listing, its settings beside it, and alpha's ROM set.
  std::string WriteEmulator(const std::string& name) {
    const fs::path folder = folder_.Path() / name;
    fs::create_directories(folder / "roms");
    test::WriteFile((folder / "roms" / "alpha.zip").string(), "PK");
    return test::WriteScriptEmulator(
        folder, std::string("case \"$1\" in\n-listinfo) printf '%s' '") + kListing +
                    "' ;;\n-listdetails) echo 'alpha=Upright' ;;\nesac\n");
  }
  std::string WriteCatver(const std::string& name) {
    const std::string path = folder_ / name;
    test::WriteFile(path, "[Category]\nalpha=Maze\nbeta=Shooter\n[VerAdded]\nalpha=.30\n");
    return path;
  }
  void WriteFavourites() { test::WriteFile(folder_ / "tarvolinfav.txt", "|beta|\n"); }
  int GamelistFiles() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
      count += entry.path().extension() == ".atf";
    }
    return count;
  }
  std::vector<std::string> Texts() const {
    return {form_->Label1->Text(), form_->Label2->Text(), form_->Label3->Text(),
            form_->Label4->Text(), form_->Label5->Text()};
  }

  test::TempFolder folder_;
  test::CurrentFolderGuard guard_{folder_.Path()};
  FakeDialogs dialogs_;
  std::unique_ptr<ui::Application> application_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(WindowTest, StartsWithTheInitialTexts) {
  EXPECT_EQ(form_->Window().Caption(), "Tarvolin");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Click Start", "Parse Gamelists", "Mame is: ?",
                                               "Catver.ini is: ?", "Available or All: ?"}));
  EXPECT_EQ(form_->Button1->Text(), "Start");
  EXPECT_EQ(form_->CheckBox1->Text(), "Filter Available Games when Checked");
  EXPECT_FALSE(form_->CheckBox1->IsChecked());
  EXPECT_EQ(form_->ProgressBar->Minimum(), 0u);
  EXPECT_EQ(form_->ProgressBar->Maximum(), 100u);
  EXPECT_EQ(form_->ProgressBar->Position(), 0u);

  const FakeDialogs::Dialog& emulator = dialogs_.Titled(kEmulatorTitle);
  EXPECT_EQ(emulator.layout.filter, "Executables (*.exe)|*.exe");
  EXPECT_TRUE(emulator.layout.choosesProgram);
  const FakeDialogs::Dialog& catver = dialogs_.Titled(kCatverTitle);
  EXPECT_EQ(catver.layout.filter, "Catver.ini|Catver.ini");
  EXPECT_FALSE(catver.layout.choosesProgram);
}

TEST_F(WindowTest, RunShowsTheChoicesAndFilesByTheFilter) {
  WriteFavourites();
  const std::string emulator = WriteEmulator("emu");
  const std::string catver = WriteCatver("Catver.ini");
  struct Case {
    bool ticked;
    const char* filterText;
    std::size_t allGames;
  };
  for (const Case& c : {Case{true, "Available Games", 1}, Case{false, "All Games", 2}}) {
    SCOPED_TRACE(c.filterText);
    dialogs_.Titled(kEmulatorTitle).answers = {emulator};
    dialogs_.Titled(kCatverTitle).answers = {catver};
    form_->CheckBox1->SetChecked(c.ticked);
    form_->Button1->Click();

    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Done!", "Parse Gamelists", "Mame is: " + emulator,
                                                 "Catver.ini is: " + catver, c.filterText}));
    // One step a line and one a game, never past full.
    EXPECT_EQ(form_->ProgressBar->Maximum(), kListingLines);
    EXPECT_EQ(form_->ProgressBar->Position(), std::min(kListingLines, kListingLines + 2));
    EXPECT_EQ(GamelistFiles(), kGamelistCount);
    const std::string all = test::ReadFile(folder_ / GamelistFileName(kAll));
    EXPECT_EQ(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')), c.allGames);
  }
}

TEST_F(WindowTest, CancelledDialogsKeepTheEarlierChoices) {
  WriteFavourites();
  const std::string emulator = WriteEmulator("emu");
  const std::string catver = WriteCatver("Catver.ini");
  dialogs_.Titled(kEmulatorTitle).answers = {emulator};
  dialogs_.Titled(kCatverTitle).answers = {catver};
  form_->Button1->Click();
  ASSERT_EQ(form_->Label1->Text(), "Done!");

  fs::remove(catver);  // the index loaded by the first run stays in use
  fs::remove(folder_ / GamelistFileName(kMaze));
  form_->Button1->Click();  // both scripts are empty now: both dialogs are cancelled
  EXPECT_EQ(dialogs_.Titled(kEmulatorTitle).runs, 2);
  EXPECT_EQ(dialogs_.Titled(kCatverTitle).runs, 2);
  EXPECT_EQ(form_->Label1->Text(), "Done!");
  EXPECT_EQ(form_->Label3->Text(), "Mame is: " + emulator);
  EXPECT_EQ(form_->Label4->Text(), "Catver.ini is: " + catver);
  EXPECT_NE(test::ReadFile(folder_ / GamelistFileName(kMaze)).find("alpha"), std::string::npos);
}

TEST_F(WindowTest, FailuresAreReportedAndTheWindowWaitsForTheNextStart) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* text;
    MessageIcon icon;
    bool centred;
    const char* status;
  };
  const std::vector<Case> cases = {
      // A failure leaving the run: error sign, the text with its full stop.
      {"no favourites", [] {}, "Cannot open file tarvolinfav.txt.", MessageIcon::kError, false,
       "Click Start"},
      // The run's own message: no sign, centred, the text as it stands.
      {"no listings", [this] { WriteFavourites(); }, "Error, tempfiles could not be created!",
       MessageIcon::kNone, true, "Creating Listdetails file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.boxes.clear();
    c.arrange();
    form_->Button1->Click();
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].caption, "Corvantis Frontend Parser");
    EXPECT_EQ(dialogs_.boxes[0].text, c.text);
    EXPECT_EQ(dialogs_.boxes[0].icon, c.icon);
    EXPECT_EQ(dialogs_.boxes[0].centredOnScreen, c.centred);
    EXPECT_EQ(form_->Label1->Text(), c.status);
    EXPECT_EQ(GamelistFiles(), 0);
  }

  // The next Start, with what was missing now there, runs to the end.
  const std::string emulator = WriteEmulator("emu");
  dialogs_.Titled(kEmulatorTitle).answers = {emulator};
  dialogs_.boxes.clear();
  form_->Button1->Click();
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(form_->Label1->Text(), "Done!");
}

// The pixels of a label's first rows, as a run's thread sees the screen.
std::string Pixels(const ui::Image& shot, int top, int height) {
  std::string bytes;
  for (int y = top; y < top + height; ++y) {
    const std::size_t from = shot.Offset(0, y);
    bytes.append(reinterpret_cast<const char*>(&shot.rgba[from]),
                 static_cast<std::size_t>(shot.width) * 4);
  }
  return bytes;
}

TEST_F(WindowTest, LabelChangesAreOnTheScreenWhileTheRunHoldsTheWindow) {
  WriteFavourites();
  const ui::Image before = Shot();
  std::map<std::string, ui::Image> whileOpen;
  dialogs_.whileOpen = [&](const std::string& title) { whileOpen[title] = Shot(); };
  dialogs_.Titled(kEmulatorTitle).answers = {WriteEmulator("emu")};
  form_->CheckBox1->SetChecked(true);
  form_->Button1->Click();
  ASSERT_EQ(form_->Label1->Text(), "Done!");
  ASSERT_EQ(whileOpen.size(), 2u);

  // No event is handled between the start and the dialogs, so only the run's own painting can
  // have put the changes there. Label5 alone has changed when the emulator dialog opens (and no
  // whole-window repaint has happened yet); Label1 and Label3 have too when the catver dialog
  // opens, and Label4 only after it.
  const ui::Image& emulator = whileOpen[kEmulatorTitle];
  const ui::Image& catver = whileOpen[kCatverTitle];
  EXPECT_NE(Pixels(emulator, 352, 16), Pixels(before, 352, 16)) << "Label5";
  EXPECT_EQ(Pixels(emulator, 376, 16), Pixels(before, 376, 16)) << "Label3";
  EXPECT_NE(Pixels(catver, 304, 19), Pixels(before, 304, 19)) << "Label1";
  EXPECT_NE(Pixels(catver, 376, 16), Pixels(before, 376, 16)) << "Label3";
  EXPECT_EQ(Pixels(catver, 400, 16), Pixels(before, 400, 16)) << "Label4";

  // After the run the bar shows full: its last chunk reaches the right part of the bar.
  const ui::Image after = Shot();
  test::WriteFile(test::OutputPath("window-after-run.png"), ui::EncodePng(after));
  EXPECT_EQ(after.Rgb(820, 268), 0x000080u);
}

TEST_F(WindowTest, TheBarShowsHowFarAPresentDayEmulatorHasComeWhileItWrites) {
  WriteFavourites();
  // A listing of many machines; the run before left one of the same size.
  std::string listing = "<mame>\n";
  for (int i = 0; i < 4000; ++i) {
    listing += "\t<machine name=\"m" + std::to_string(i) +
               "\"><description>Machine</description><display type=\"raster\" width=\"256\" "
               "height=\"224\"/><input players=\"1\" coins=\"1\"/></machine>\n";
  }
  listing += "</mame>\n";
  const fs::path emulator = folder_.Path() / "emu";
  fs::create_directories(emulator);
  test::WriteFile((emulator / "first").string(), listing.substr(0, listing.size() * 2 / 5));
  test::WriteFile((emulator / "rest").string(), listing.substr(listing.size() * 2 / 5));
  test::WriteFile(folder_ / "ListXml.tmp", listing);
  // It writes two fifths, then waits until the test has looked at the window (ten seconds at most).
  const std::string go = (emulator / "go").string();
  const std::string script = (emulator / "mame").string();
  test::WriteScript(script,
                    "cd '" + emulator.string() +
                        "'\ncase \"$1\" in\n-listxml) cat first; i=0; while [ ! -e '" + go +
                        "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; cat rest ;;\n"
                        "-showconfig) echo 'rompath roms' ;;\n-version) echo 1.0 ;;\n"
                        "*) echo \"Error: unknown option: $1\" >&2; exit 6 ;;\nesac\n");
  dialogs_.Titled(kEmulatorTitle).answers = {script};

  // Looked at over a connection of the test's own, while the run holds the window's thread: until
  // the bar has begun to fill (a loaded machine may take seconds to get there), and once more a
  // moment later, as the emulator holds on at two fifths.
  ui::Image during;
  std::thread looker([&] {
    const test::TopWindow window = test::FindTopWindow("Tarvolin", 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (window.id != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      during = test::CaptureScreen(window.left, window.top, window.width, window.height);
      const bool begun =
          during.width > 60 && during.height > 268 && during.Rgb(60, 268) == 0x000080u;
      if (begun || std::chrono::steady_clock::now() > deadline) break;
    }
    if (window.id != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      during = test::CaptureScreen(window.left, window.top, window.width, window.height);
    }
    test::WriteFile(go, "");
  });
  form_->Button1->Click();
  looker.join();
  ASSERT_EQ(form_->Label1->Text(), "Done!");
  ASSERT_GT(during.width, 0) << "the window was not found";
  test::WriteFile(test::OutputPath("window-during-capture.png"), ui::EncodePng(during));
  // Two fifths of the bar filled: its chunks reach a third of the way, not two thirds.
  EXPECT_EQ(during.Rgb(60, 268), 0x000080u);
  EXPECT_EQ(during.Rgb(290, 268), 0x000080u);
  EXPECT_NE(during.Rgb(580, 268), 0x000080u);
  EXPECT_EQ(Shot().Rgb(820, 268), 0x000080u);
}

TEST_F(WindowTest, AClickOnStartWhileARunWorksStartsNothingAfterIt) {
  WriteFavourites();
  // An emulator that writes its listing only once the test has clicked (ten seconds at most).
  const fs::path emulator = folder_.Path() / "emu";
  fs::create_directories(emulator);
  const std::string go = (emulator / "go").string();
  const std::string script = test::WriteScriptEmulator(
      emulator, "case \"$1\" in\n-listinfo) i=0; while [ ! -e '" + go +
                    "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; printf '%s' '" +
                    kListing + "' ;;\n-listdetails) echo 'alpha=Upright' ;;\nesac\n");
  dialogs_.Titled(kEmulatorTitle).answers = {script, script};
  const test::TopWindow window = test::FindTopWindow("Tarvolin", 10);
  ASSERT_NE(window.id, 0u);

  std::thread clicker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    test::ClickAt(window.id, 400, 220);  // on Start, while the run waits for the emulator
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    test::WriteFile(go, "");
  });
  form_->Button1->Click();
  clicker.join();
  ASSERT_EQ(form_->Label1->Text(), "Done!")
      << (dialogs_.boxes.empty() ? "" : dialogs_.boxes[0].text);
  // The click held back during the run is not handed on once the window handles events again.
  WaitUntil([] { return false; }, std::chrono::milliseconds(700));
  EXPECT_EQ(dialogs_.Titled(kEmulatorTitle).runs, 1);

  // The same click when no run works starts one: the click does reach the button.
  test::ClickAt(window.id, 400, 220);
  EXPECT_TRUE(WaitUntil([&] { return dialogs_.Titled(kEmulatorTitle).runs == 2; }));
}

// The window as the user sees it: every colour at its place, in client coordinates.
struct Place {
  const char* what;
  int x;
  int y;
  std::uint32_t rgb;
};
const Place kPlaces[] = {
    {"ground above the logo", 430, 50, 0x000000},
    {"ground left of the check box", 150, 184, 0x000000},
    {"ground below the labels", 430, 500, 0x000000},
    {"Label2 left", 3, 146, 0xFF0000},
    {"Label2 right", 858, 160, 0xFF0000},
    {"Label1 left", 3, 306, 0xFF0000},
    {"Label1 right", 858, 320, 0xFF0000},
    {"Label5", 3, 354, 0x00FF00},
    {"Label3", 858, 378, 0x00FF00},
    {"Label4", 3, 414, 0x00FF00},
    {"CheckBox1 top right", 567, 177, 0x0000FF},
    {"CheckBox1 bottom right", 567, 192, 0x0000FF},
    {"Button1 face", 20, 220, 0xC0C0C0},
    {"ProgressBar border", 20, 250, 0xC0C0C0},
};

class ApplicationTest : public test::XTest {};

TEST_F(ApplicationTest, OpensWithItsCaptionAndColoursAndClosesWithStatusZero) {
  ASSERT_EQ(test::FindTopWindow("Tarvolin", 0).id, 0u) << "a window of an earlier test is still up";
  test::TempFolder folder;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.Path().c_str()) == 0) execl(FP_FRONTEND_PARSER, "frontend-parser", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{pid};

  const test::TopWindow window = test::FindTopWindow("Tarvolin", 20);
  ASSERT_NE(window.id, 0u) << "no window captioned Tarvolin";
  EXPECT_EQ(window.className, "Corvantis Frontend Parser");
  EXPECT_EQ(window.left, 189);
  EXPECT_EQ(window.top, 212);
  // The client area a standard frame leaves of 870 x 600.
  EXPECT_EQ(window.width, 862);
  EXPECT_EQ(window.height, 573);
  EXPECT_EQ(window.iconWidth, 32);
  EXPECT_EQ(window.iconHeight, 32);

  ui::Image shot;
  for (int attempt = 0; attempt < 100; ++attempt) {
    shot = test::CaptureScreen(window.left, window.top, window.width, window.height);
    if (shot.Rgb(3, 146) == 0xFF0000u && shot.Rgb(3, 414) == 0x00FF00u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  test::WriteFile(test::OutputPath("window.png"), ui::EncodePng(shot));
  for (const Place& place : kPlaces) {
    EXPECT_EQ(shot.Rgb(place.x, place.y), place.rgb) << place.what;
  }

  // The texts' colours: silver on the red title, black on the lime labels, and centred.
  int silverLeft = shot.width, silverRight = -1;
  for (int y = 144; y < 163; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.Rgb(x, y) != 0xC0C0C0u) continue;
      silverLeft = std::min(silverLeft, x);
      silverRight = std::max(silverRight, x);
    }
  }
  ASSERT_GE(silverRight, 0) << "no silver text in Label2";
  EXPECT_NEAR((silverLeft + silverRight) / 2, 865 / 2, 3);
  int black = 0;
  for (int x = 0; x < shot.width; ++x) black += shot.Rgb(x, 360) == 0x000000u;
  EXPECT_GT(black, 10) << "no black text in Label5";

  // LogoImage shows the icon, its transparent pixels showing the ground.
  const ui::Image icon = ApplicationIcon();
  int wrong = 0;
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      const std::uint32_t expected = icon.Alpha(x, y) == 0 ? 0x000000u : icon.Rgb(x, y);
      wrong += shot.Rgb(416 + x, 104 + y) != expected;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels of LogoImage that differ from the icon";

  test::AskToClose(window.id);
  int status = -1;
  for (int attempt = 0; attempt < 200 && waitpid(pid, &status, WNOHANG) == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the application did not end when its window closed";
  reaper.pid = -1;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The application started with `argument` and no display at all: its exit status and what it
// printed on standard output and standard error.
struct Answer {
  int status = -1;
  std::string out;
  std::string err;
};
Answer RunWithoutDisplay(const char* argument) {
  test::TempFolder streams;
  const std::string out = streams / "out";
  const std::string err = streams / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (freopen(out.c_str(), "w", stdout) && freopen(err.c_str(), "w", stderr)) {
      execl(FP_FRONTEND_PARSER, "frontend-parser", argument, nullptr);
    }
    _exit(127);
  }
  Answer answer;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    answer.status = WEXITSTATUS(status);
  }
  answer.out = test::ReadFile(out);
  answer.err = test::ReadFile(err);
  return answer;
}

TEST(ApplicationArguments, HelpAndVersionPrintAndExitWithoutADisplay) {
  const Answer help = RunWithoutDisplay("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: frontend-parser [--help] [--version]\n")) << help.out;
  EXPECT_EQ(help.err, "");
  const Answer version = RunWithoutDisplay("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("frontend-parser ") + FP_VERSION + "\n");
  EXPECT_EQ(version.err, "");
  // Anything else is refused before a window is tried.
  const Answer unknown = RunWithoutDisplay("--bogus");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.starts_with("frontend-parser: unknown argument: --bogus\n"))
      << unknown.err;
}

}  // namespace
}  // namespace fp
