// The widget layer: images, dialog filters, and the FLTK message box and open-file dialog.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app_icon.h"
#include "platform/ui/fltk_filter.h"
#include "platform/ui/image.h"
#include "platform/ui/png.h"
#include "platform/ui/ui.h"
#include "test_support.h"
#include "x_server.h"

namespace fp::ui {
namespace {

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
  EXPECT_EQ(header.substr(8), std::string("\x08\x06\x00\x00\x00", 5));

  std::string rows(2 * (1 + 3 * 4), '\0');
  uLongf size = static_cast<uLongf>(rows.size());
  ASSERT_EQ(
      uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                 reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size())),
      Z_OK);
  ASSERT_EQ(size, rows.size());
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(rows[static_cast<std::size_t>(y) * 13], '\0');
    EXPECT_EQ(rows.substr(static_cast<std::size_t>(y) * 13 + 1, 12),
              std::string(reinterpret_cast<const char*>(image.rgba.data()) + y * 12, 12));
  }
}

// FLTK's choosers, its own and the desktop's, both match names with fl_filename_match.
std::vector<std::string> Patterns(const std::string& fltkFilter) {
  std::vector<std::string> patterns;
  std::size_t begin = 0;
  while (begin <= fltkFilter.size()) {
    std::size_t end = fltkFilter.find('\n', begin);
    if (end == std::string::npos) end = fltkFilter.size();
    const std::string line = fltkFilter.substr(begin, end - begin);
    patterns.push_back(line.substr(line.find('\t') + 1));
    begin = end + 1;
  }
  return patterns;
}

TEST(FltkFilter, KeepsDescriptionsAndMatchesNamesInAnyCase) {
  const std::string emulator = ToFltkFilter("Executables (*.exe)|*.exe", true);
  EXPECT_EQ(emulator, "Executables (*.exe)\t*.[eE][xX][eE]\nAll files (*)\t*");
  const std::string catver = ToFltkFilter("Catver.ini|Catver.ini", false);
  EXPECT_EQ(catver.substr(0, catver.find('\t')), "Catver.ini");
  EXPECT_EQ(ToFltkFilter("Pictures|*.png;*.gif", false).substr(9),
            "{*.[pP][nN][gG],*.[gG][iI][fF]}");

  struct Case {
    std::string filter;
    std::size_t entry;
    const char* name;
    bool shown;
  };
  const std::vector<Case> cases = {
      {emulator, 0, "mame.exe", true},    {emulator, 0, "MAME.EXE", true},
      {emulator, 0, "mame", false},       {emulator, 0, "mame.exe.txt", false},
      {emulator, 1, "mame", true},        {catver, 0, "Catver.ini", true},
      {catver, 0, "catver.INI", true},    {catver, 0, "Catver.ini.bak", false},
      {catver, 0, "MyCatver.ini", false}, {catver, 0, "Catver_ini", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> patterns = Patterns(c.filter);
    ASSERT_LT(c.entry, patterns.size());
    EXPECT_EQ(fl_filename_match(c.name, patterns[c.entry].c_str()) != 0, c.shown)
        << c.name << " against " << patterns[c.entry];
  }
}

// What a message box showed, seen from inside its own event loop.
struct SeenBox {
  bool found = false;
  std::string caption;
  std::vector<std::string> texts;
  int left = 0, top = 0, width = 0, height = 0;
  int redPixels = 0;
  int checks = 0;
  bool wantSign = false;  // look again, for a while, until the error sign is painted
  std::string shotName;
};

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

TEST_F(FltkDialogsTest, OpenFileDialogCarriesItsTitleAndACloseIsACancel) {
  std::unique_ptr<Dialogs> dialogs = CreateDialogs();
  std::unique_ptr<OpenFileDialog> dialog =
      dialogs->CreateOpenFileDialog({"Select Mame Executable", "Executables (*.exe)|*.exe", true});
  test::TopWindow seen;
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
