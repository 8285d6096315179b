// Open-file dialogs and message boxes on FLTK 1.3.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/ui/ui.h"
#include "platform/ui/ui_fltk_internal.h"

namespace fp::ui {
namespace {

class FltkOpenFileDialog final : public OpenFileDialog {
 public:
  explicit FltkOpenFileDialog(const OpenFileDialogSpec& layout) : layout_(layout) {}

  // Opens in the folder of the file last confirmed here, else in the current folder (a run's
  // working folder).
  std::optional<std::string> Execute() override {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    std::string folder = error ? std::string(1, '/') : current.string();
    std::string name;
    if (last_) {
      const std::filesystem::path last(*last_);
      if (std::filesystem::is_directory(last.parent_path(), error)) {
        folder = last.parent_path().string();
        name = last.filename().string();
      }
    }
    std::optional<std::string> chosen = RunFileDialog(layout_, folder, name);
    if (chosen) last_ = chosen;
    return chosen;
  }

 private:
  OpenFileDialogSpec layout_;
  std::optional<std::string> last_;
};

// The system's error sign: a red disc with a white cross.
class ErrorSign final : public Fl_Widget {
 public:
  ErrorSign(int x, int y, int size) : Fl_Widget(x, y, size, size) {}

 private:
  void draw() override {
    fl_color(ToFltk(kRed));
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, 4);
    const int inset = w() * 3 / 10;
    fl_line(x() + inset, y() + inset, x() + w() - 1 - inset, y() + h() - 1 - inset);
    fl_line(x() + w() - 1 - inset, y() + inset, x() + inset, y() + h() - 1 - inset);
    fl_line_style(0);
  }
};

void CloseBox(Fl_Widget* button, void*) {
  button->window()->hide();
}

void ShowFltkMessageBox(const MessageBoxSpec& layout) {
  constexpr int kMargin = 12;
  constexpr int kSign = 32;
  constexpr int kButtonWidth = 75;
  constexpr int kButtonHeight = 23;
  constexpr int kWrapWidth = 480;
  const bool sign = layout.icon == MessageIcon::kError;
  const std::string text = LabelText(layout.text);

  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  int textWidth = 0;
  int textHeight = 0;
  fl_measure(text.c_str(), textWidth, textHeight, 1);
  Fl_Align wrap = 0;
  if (textWidth > kWrapWidth) {
    textWidth = kWrapWidth;
    fl_measure(text.c_str(), textWidth, textHeight, 1);
    wrap = FL_ALIGN_WRAP;
  }
  const int textLeft = kMargin + (sign ? kSign + kMargin : 0);
  const int contentHeight = std::max(textHeight, sign ? kSign : 0);
  const int width = std::max(textLeft + textWidth + kMargin, kButtonWidth + 2 * kMargin);
  const int height = kMargin + contentHeight + kMargin + kButtonHeight + kMargin;

  Fl_Window box(width, height);
  box.copy_label(layout.caption.c_str());
  if (sign) new ErrorSign(kMargin, kMargin, kSign);
  auto* message =
      new Fl_Box(textLeft, kMargin + (contentHeight - textHeight) / 2, textWidth, textHeight);
  message->copy_label(text.c_str());
  message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | wrap);
  auto* ok = new Fl_Button((width - kButtonWidth) / 2, height - kMargin - kButtonHeight,
                           kButtonWidth, kButtonHeight, "OK");
  ok->shortcut(FL_Enter);
  ok->callback(&CloseBox);
  box.end();
  box.set_modal();

  // Centred on the screen, or over the window that is up.
  int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
  Fl::screen_work_area(areaX, areaY, areaW, areaH, 0);
  if (!layout.centredOnScreen) {
    if (Fl_Window* owner = Fl::first_window()) {
      areaX = owner->x();
      areaY = owner->y();
      areaW = owner->w();
      areaH = owner->h();
    }
  }
  box.position(areaX + (areaW - width) / 2, areaY + (areaH - height) / 2);
  box.show();
  while (box.shown()) Fl::wait();
}

class FltkDialogs final : public Dialogs {
 public:
  std::unique_ptr<OpenFileDialog> CreateOpenFileDialog(const OpenFileDialogSpec& layout) override {
    return std::make_unique<FltkOpenFileDialog>(layout);
  }
  void ShowMessageBox(const MessageBoxSpec& layout) override { ShowFltkMessageBox(layout); }
};

}  // namespace

std::unique_ptr<Dialogs> CreateDialogs() {
  return std::make_unique<FltkDialogs>();
}

}  // namespace fp::ui
