// The widget layer: images, dialog filters, and the FLTK message box and open-file dialog.
#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app_icon.h"
#include "platform/ui/fltk_file_list.h"
#include "platform/ui/image.h"
#include "platform/ui/png.h"
#include "platform/ui/ui.h"
#include "test_support.h"
#include "x_server.h"

namespace fp::ui {
namespace {

namespace fs = std::filesystem;

// The header "3 2 3 1" gives width 3, height 2, three colours and one character a pixel. Row "r g"
// is red, then the None colour at alpha 0, then #00c000 read as 0x00C000 despite the lower case;
// row "gr " puts red at x 1 and transparency at x 2.
TEST(Xpm, DecodesColoursAndTransparency) {
  static const char* const xpm[] = {"3 2 3 1",     "  c None", "r c #FF0000",
                                    "g c #00c000", "r g",      "gr "};
  const Image image = DecodeXpm(xpm);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(image.Rgb(0, 0), 0xFF0000u);
  EXPECT_EQ(image.Alpha(0, 0), 255);
  EXPECT_EQ(image.Alpha(1, 0), 0);
  EXPECT_EQ(image.Rgb(2, 0), 0x00C000u);
  EXPECT_EQ(image.Rgb(1, 1), 0xFF0000u);
  EXPECT_EQ(image.Alpha(2, 1), 0);
}

// Each malformed image must throw std::invalid_argument; a failure message shows its header and
// last row.
TEST(Xpm, RejectsWhatItCannotRead) {
  const std::vector<std::vector<const char*>> cases = {
      {"2 1 1 1", "r c #FF0000", "r"},    // a row too short
      {"2 1 1 1", "r c #FF0000", "rx"},   // a pixel of no colour
      {"1 1 1 1", "r c red", "r"},        // a colour by name
      {"1 1 1 2", "rr c #FF0000", "rr"},  // two characters a pixel
      {"header", "r c #FF0000", "r"},     // no sizes
  };
  for (const auto& xpm : cases) {
    EXPECT_THROW(DecodeXpm(xpm.data()), std::invalid_argument) << xpm[0] << " / " << xpm.back();
  }
}

TEST(Xpm, ApplicationIconIs32By32InSixteenColours) {
  const Image icon = ApplicationIcon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  std::set<std::uint32_t> colours;
  int opaque = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (icon.Alpha(x, y) == 0) continue;
      ++opaque;
      colours.insert(icon.Rgb(x, y));
    }
  }
  // Fifteen colours and transparency fit a 16-colour icon with its mask.
  EXPECT_LE(colours.size(), 15u);
  EXPECT_GT(opaque, 200);
}

// Reads four bytes starting at at as an unsigned big-endian number: bytes 00 00 00 0D give 13. The
// caller keeps at + 4 within the string.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(Png, ChunksCheckAndPixelsComeBack) {
  Image image;
  image.width = 3;
  image.height = 2;
  image.rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0,  255, 0,
                1,   2, 3, 4,   5, 6,   7, 8,   9, 10, 11,  12};
  const std::string png = EncodePng(image);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  std::vector<std::string> types;
  std::string pixels;
  std::string header;
  // Each chunk is a 4-byte length, a 4-byte type, length bytes of data and a 4-byte CRC, 12 +
  // length bytes in all; the CRC covers type and data, which is why body starts at at + 4 and
  // spans 4 + length bytes.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian(png, at);
    ASSERT_LE(at + 12 + length, png.size());
    const std::string body = png.substr(at + 4, 4 + length);
    EXPECT_EQ(BigEndian(png, at + 8 + length),
              crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())))
        << body.substr(0, 4);
    types.push_back(body.substr(0, 4));
    if (types.back() == "IHDR") header = body.substr(4);
    if (types.back() == "IDAT") pixels += body.substr(4);
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  ASSERT_EQ(header.size(), 13u);
  EXPECT_EQ(BigEndian(header, 0), 3u);
  EXPECT_EQ(BigEndian(header, 4), 2u);
  // After width and height come bit depth 8, colour type 6 (RGBA), then zero for the compression,
  // filter and interlace methods.
  EXPECT_EQ(header.substr(8), std::string("\x08\x06\x00\x00\x00", 5));

  // Each decoded row is one filter byte and 3 pixels of 4 bytes, 13 bytes, so two rows make 26;
  // the size check after uncompress rules out a shorter stream.
  std::string rows(2 * (1 + 3 * 4), '\0');
  uLongf size = static_cast<uLongf>(rows.size());
  ASSERT_EQ(
      uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                 reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size())),
      Z_OK);
  ASSERT_EQ(size, rows.size());
  for (int y = 0; y < 2; ++y) {
    // Filter type 0 means no filtering, so the 12 bytes after it must equal the image's row as
    // given.
    EXPECT_EQ(rows[static_cast<std::size_t>(y) * 13], '\0');
    EXPECT_EQ(rows.substr(static_cast<std::size_t>(y) * 13 + 1, 12),
              std::string(reinterpret_cast<const char*>(image.rgba.data()) + y * 12, 12));
  }
}

// The cases expect each "description|patterns" pair to become one filter, with its parenthesised
// part dropped and its patterns split at ';'. A program dialog instead gets a first filter with no
// patterns that passes programs only, then an All files filter.
TEST(FileDialogLists, FiltersAreReadableAndAProgramDialogListsWhatCanRun) {
  struct Case {
    OpenFileDialogSpec layout;
    std::vector<std::string> descriptions;
    std::vector<std::vector<std::string>> patterns;
  };
  const std::vector<Case> cases = {
      {{"Select Mame Executable", "Executables (*.exe)|*.exe", true},
       {"Executables", "All files"},
       {{}, {}}},
      {{"Select Catver.ini", "Catver.ini|Catver.ini", false}, {"Catver.ini"}, {{"Catver.ini"}}},
      {{"Pictures", "Pictures|*.png;*.gif|Text|*.txt", false},
       {"Pictures", "Text"},
       {{"*.png", "*.gif"}, {"*.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.filter);
    const std::vector<FileFilter> filters = FileFilters(c.layout);
    ASSERT_EQ(filters.size(), c.descriptions.size());
    for (std::size_t i = 0; i < filters.size(); ++i) {
      EXPECT_EQ(filters[i].description, c.descriptions[i]);
      EXPECT_EQ(filters[i].patterns, c.patterns[i]);
      EXPECT_EQ(filters[i].programsOnly, c.layout.choosesProgram && i == 0);
    }
  }
}

// A folder as a user's might be: an emulator beside its settings, a category file in two spellings,
// folders, links and a hidden program.
class FileDialogFolder : public ::testing::Test {
 protected:
  // Three owner-executable files, one of them hidden, four read-write ones, two folders, a link to
  // the emulator and a link to nothing give the cases the filters must tell apart.
  void SetUp() override {
    const fs::path root = folder_.Path();
    for (const char* name : {"mame", "run.sh", ".hidden"}) Make(name, fs::perms::owner_all);
    for (const char* name : {"mame.ini", "Catver.ini", "CATVER.INI", "Catver.ini.bak"}) {
      Make(name, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::create_directory(root / "roms");
    fs::create_directory(root / "Zed");
    fs::create_symlink(root / "mame", root / "link-to-mame");
    fs::create_symlink(root / "gone", root / "dangling");
  }
  void Make(const char* name, fs::perms perms) {
    // The content is the same for all; only the mode decides what counts as a program.
    test::WriteFile(folder_ / name, "#!/bin/sh\n");
    fs::permissions(folder_ / name, perms);
  }
  std::vector<std::string> Listed(const FileFilter& filter) const {
    std::vector<std::string> names;
    for (const FolderEntry& entry : ListForDialog(folder_.Path().string(), filter)) {
      names.push_back(entry.name + (entry.isFolder ? "/" : ""));
    }
    return names;
  }
  test::TempFolder folder_;
};

TEST_F(FileDialogFolder, ListsFoldersFirstThenTheFilesTheFilterPasses) {
  const std::vector<FileFilter> emulator =
      FileFilters({"Select Mame Executable", "Executables (*.exe)|*.exe", true});
  const std::vector<FileFilter> catver =
      FileFilters({"Select Catver.ini", "Catver.ini|Catver.ini"});
  struct Case {
    const FileFilter& filter;
    std::vector<std::string> names;
  };
  // The expected lists put folders first and order names without regard to case, with byte order
  // breaking ties: roms precedes Zed, and CATVER.INI precedes Catver.ini. The hidden file and the
  // dangling link appear under no filter; the link to mame passes the program filter, and the
  // catver filter matches both spellings but not Catver.ini.bak.
  const std::vector<Case> cases = {
      {emulator[0], {"roms/", "Zed/", "link-to-mame", "mame", "run.sh"}},
      {emulator[1],
       {"roms/", "Zed/", "CATVER.INI", "Catver.ini", "Catver.ini.bak", "link-to-mame", "mame",
        "mame.ini", "run.sh"}},
      {catver[0], {"roms/", "Zed/", "CATVER.INI", "Catver.ini"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Listed(c.filter), c.names) << c.filter.description;
  }
}

// What a message box showed, seen from inside its own event loop.
struct SeenBox {
  bool found = false;
  std::string caption;
  std::vector<std::string> texts;
  int left = 0, top = 0, width = 0, height = 0;
  // Pure red pixels in the box's capture, taken as the error sign.
  int redPixels = 0;
  // Calls of LookAtBox so far: the first only waits, and from the fiftieth on it stops waiting for
  // the sign.
  int checks = 0;
  bool wantSign = false;  // look again, for a while, until the error sign is painted
  std::string shotName;
};

// Runs as an FLTK timeout inside the message box's own modal loop, finding the box through
// Fl::modal. It reschedules itself every 0.2 seconds until it has a box to read, then records it,
// saves a PNG of it and hides it.
void LookAtBox(void* data) {
  auto* seen = static_cast<SeenBox*>(data);
  Fl_Window* box = Fl::modal();
  // The first look finds the box; the next one, after it has been painted, reads it and closes it.
  if (box == nullptr || seen->checks++ == 0) {
    Fl::repeat_timeout(0.2, &LookAtBox, data);
    return;
  }
  seen->found = true;
  seen->caption = box->label() != nullptr ? box->label() : "";
  seen->texts.clear();
  for (int i = 0; i < box->children(); ++i) {
    if (box->child(i)->label() != nullptr) seen->texts.push_back(box->child(i)->label());
  }
  seen->left = box->x();
  seen->top = box->y();
  seen->width = box->w();
  seen->height = box->h();
  const Image shot = test::CaptureScreen(box->x(), box->y(), box->w(), box->h());
  seen->redPixels = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) seen->redPixels += shot.Rgb(x, y) == 0xFF0000u;
  }
  // On a busy machine the box may be shown before it is painted.
  if (seen->wantSign && seen->redPixels <= 300 && seen->checks < 50) {
    Fl::repeat_timeout(0.2, &LookAtBox, data);
    return;
  }
  test::WriteFile(test::OutputPath(seen->shotName), EncodePng(shot));
  // Hiding the modal box ends its loop, so ShowMessageBox returns to the test.
  box->hide();
}

class FltkDialogsTest : public test::XTest {};

TEST_F(FltkDialogsTest, MessageBoxShowsCaptionTextAndTheErrorSignOnlyWhenAsked) {
  std::unique_ptr<Dialogs> dialogs = CreateDialogs();
  struct Case {
    MessageIcon icon;
    bool centred;
    const char* text;
  };
  for (const Case& c : {Case{MessageIcon::kError, false, "Cannot open file tarvolinfav.txt."},
                        Case{MessageIcon::kNone, true, "Error, tempfiles could not be created!"}}) {
    SeenBox seen;
    seen.shotName = c.icon == MessageIcon::kError ? "message-box-error.png" : "message-box.png";
    seen.wantSign = c.icon == MessageIcon::kError;
    // The timeout is armed first because ShowMessageBox blocks until the box closes; LookAtBox
    // then runs within that call.
    Fl::add_timeout(0.2, &LookAtBox, &seen);
    dialogs->ShowMessageBox({"Corvantis Frontend Parser", c.text, c.icon, c.centred});
    ASSERT_TRUE(seen.found) << c.text;
    EXPECT_EQ(seen.caption, "Corvantis Frontend Parser");
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), c.text), seen.texts.end()) << c.text;
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "OK"), seen.texts.end());
    if (c.icon == MessageIcon::kError) {
      EXPECT_GT(seen.redPixels, 300) << "the error sign";
    } else {
      EXPECT_EQ(seen.redPixels, 0) << "no sign";
    }
    if (c.centred) {
      EXPECT_NEAR(seen.left + seen.width / 2, 640, 1);
      EXPECT_NEAR(seen.top + seen.height / 2, 512, 1);
    }
  }
}

// Standard error, sent to a file while it lives.
class StandardErrorCapture {
 public:
  // dup(2) keeps the original standard error while the file's descriptor is copied onto 2 and its
  // own copy closed. Members are built in declaration order, so folder_ and path_ exist before
  // this body runs.
  StandardErrorCapture() : saved_(dup(2)) {
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
  }
  ~StandardErrorCapture() { Restore(); }
  // Restores first, so later messages go back to the original standard error and the file holds
  // only what was captured.
  std::string Text() {
    Restore();
    return test::ReadFile(path_);
  }

 private:
  // Setting saved_ to -1 makes a second call, such as the destructor's after Text, do nothing.
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  test::TempFolder folder_;
  std::string path_ = (folder_.Path() / "stderr").string();
  int saved_;
};

// What an open-file dialog shows, seen from inside its own event loop, and what is then done in
// it: the file name typed, and the button pressed.
struct DialogVisit {
  std::string folder;
  std::string name;
  std::vector<std::string> types;
  std::vector<std::string> lines;
  std::string type;
  const char* press = "Cancel";
  bool found = false;
};

// Searches only the window's direct children for an exact label; a match of another widget type
// gives nullptr through dynamic_cast.
template <typename Widget>
Widget* Labelled(Fl_Window& window, const std::string& label) {
  for (int i = 0; i < window.children(); ++i) {
    Fl_Widget* child = window.child(i);
    if (child->label() != nullptr && label == child->label()) return dynamic_cast<Widget*>(child);
  }
  return nullptr;
}

// Another timeout run inside a modal loop: until the dialog and all four of its widgets exist it
// retries every 0.1 seconds, then reads what the dialog shows and acts in it.
void VisitDialog(void* data) {
  auto* visit = static_cast<DialogVisit*>(data);
  Fl_Window* window = Fl::modal();
  auto* folder = window ? Labelled<Fl_Input>(*window, "Folder:") : nullptr;
  auto* name = window ? Labelled<Fl_Input>(*window, "File name:") : nullptr;
  auto* types = window ? Labelled<Fl_Choice>(*window, "Files of type:") : nullptr;
  Fl_Browser* list = nullptr;
  for (int i = 0; window && i < window->children(); ++i) {
    if (auto* browser = dynamic_cast<Fl_Browser*>(window->child(i))) list = browser;
  }
  if (!folder || !name || !types || !list) {
    Fl::repeat_timeout(0.1, &VisitDialog, data);
    return;
  }
  visit->found = true;
  visit->folder = folder->value();
  visit->name = name->value();
  visit->types.clear();
  // Fl_Choice::size counts the menu's terminating entry, so the last index is left out.
  for (int i = 0; i < types->size() - 1; ++i) visit->types.push_back(types->text(i));
  visit->lines.clear();
  for (int line = 1; line <= list->size(); ++line) visit->lines.push_back(list->text(line));
  if (!visit->type.empty()) name->value(visit->type.c_str());
  // Runs the named button's callback as a press would.
  Labelled<Fl_Button>(*window, visit->press)->do_callback();
}

// The first visit types mame and presses Open, so the dialog must return the script's path; the
// second only reads the dialog and cancels, so its choice must be empty. Only mame is listed, as
// mame.ini is not executable.
TEST_F(FltkDialogsTest, OpenFileDialogListsProgramsAndOpensWhereTheLastChoiceWas) {
  test::TempFolder emulatorFolder;
  test::TempFolder otherFolder;
  const fs::path emulatorPath = test::WriteScriptEmulator(emulatorFolder.Path(), "");
  std::unique_ptr<Dialogs> dialogs = CreateDialogs();
  std::unique_ptr<OpenFileDialog> dialog =
      dialogs->CreateOpenFileDialog({"Select Mame Executable", "Executables (*.exe)|*.exe", true});

  DialogVisit first;
  first.type = "mame";
  first.press = "Open";
  DialogVisit second;
  std::optional<std::string> firstChoice;
  std::optional<std::string> secondChoice;
  StandardErrorCapture errors;
  {
    // The first time it opens in the current folder; the second time where the first choice was,
    // whatever the current folder is by then.
    test::CurrentFolderGuard here(emulatorFolder.Path());
    Fl::add_timeout(0.1, &VisitDialog, &first);
    firstChoice = dialog->Execute();
    // Built after the first dialog returns and destroyed before here, so the folders are restored
    // in reverse order at the end of the block.
    test::CurrentFolderGuard there(otherFolder.Path());
    Fl::add_timeout(0.1, &VisitDialog, &second);
    secondChoice = dialog->Execute();
  }
  EXPECT_EQ(errors.Text(), "") << "the dialog wrote on standard error";

  ASSERT_TRUE(first.found);
  EXPECT_EQ(first.folder, emulatorPath.parent_path().string());
  EXPECT_EQ(first.types, (std::vector<std::string>{"Executables", "All files"}));
  EXPECT_EQ(first.lines, (std::vector<std::string>{"mame"}));
  EXPECT_EQ(firstChoice, emulatorPath.string());
  ASSERT_TRUE(second.found);
  EXPECT_EQ(second.folder, emulatorPath.parent_path().string());
  EXPECT_EQ(second.name, "mame");
  EXPECT_FALSE(secondChoice.has_value());
}

TEST_F(FltkDialogsTest, OpenFileDialogCarriesItsTitleAndACloseIsACancel) {
  std::unique_ptr<Dialogs> dialogs = CreateDialogs();
  std::unique_ptr<OpenFileDialog> dialog =
      dialogs->CreateOpenFileDialog({"Select Mame Executable", "Executables (*.exe)|*.exe", true});
  test::TopWindow seen;
  // The thread finds the dialog's window by its title and asks it to close while Execute blocks
  // the main thread; the close must count as a cancel.
  std::thread closer([&seen] {
    seen = test::FindTopWindow("Select Mame Executable", 30);
    if (seen.id != 0) test::AskToClose(seen.id);
  });
  const std::optional<std::string> chosen = dialog->Execute();
  closer.join();
  EXPECT_NE(seen.id, 0u) << "no dialog titled Select Mame Executable";
  EXPECT_FALSE(chosen.has_value());
}

}  // namespace
}  // namespace fp::ui
