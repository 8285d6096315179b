#include "app/Unit1.h"

#include <utility>

#include "app/app_icon.h"

namespace fp {
namespace {

using ui::Bounds;
using ui::Colour;

ui::Font Bold(int pixelHeight, Colour colour) {
  return ui::Font{"Arial", pixelHeight, true, colour};
}

// The bar moves once or twice per listing line; painting it that often would cost more than the
// parsing, so it is painted at most this often (and whenever its range changes or it is full).
constexpr std::chrono::milliseconds kProgressPaintInterval{30};

}  // namespace

TFormMain* FormMain = nullptr;

TFormMain::TFormMain(ui::Application& application, ui::Dialogs& dialogs)
    : application_(application), dialogs_(dialogs) {
  const ui::Image icon = ApplicationIcon();
  window_ =
      application.CreateMainWindow({"Tarvolin", Bounds{189, 212, 870, 600}, ui::kBlack, icon});

  // The focus order is Button1, ProgressBar, CheckBox1, so these come first.
  Button1 = &window_->AddButton({Bounds{0, 208, 865, 25}, "Start", Bold(16, ui::kRed)});
  ProgressBar = &window_->AddProgressBar({Bounds{0, 248, 873, 41}, 5, 0, 100});
  CheckBox1 =
      &window_->AddCheckBox({Bounds{304, 176, 265, 17}, "Filter Available Games when Checked",
                             ui::kBlue, Bold(13, ui::kSilver), false});
  Label2 = &window_->AddLabel(
      {Bounds{0, 144, 865, 19}, "Parse Gamelists", ui::kRed, Bold(16, ui::kSilver)});
  LogoImage = &window_->AddPicture({Bounds{416, 104, icon.width, icon.height}, icon});
  Label1 =
      &window_->AddLabel({Bounds{0, 304, 865, 19}, "Click Start", ui::kRed, Bold(16, ui::kSilver)});
  Label5 = &window_->AddLabel(
      {Bounds{1, 352, 865, 16}, "Available or All: ?", ui::kLime, Bold(13, ui::kBlack)});
  Label3 =
      &window_->AddLabel({Bounds{0, 376, 866, 16}, "Mame is: ?", ui::kLime, Bold(13, ui::kBlack)});
  Label4 = &window_->AddLabel(
      {Bounds{0, 400, 866, 16}, "Catver.ini is: ?", ui::kLime, Bold(13, ui::kBlack)});
  Button1->SetOnClick([this] { Button1Click(Button1); });

  OpenDialog1 = dialogs.CreateOpenFileDialog(
      {"Select Mame Executable", "Executables (*.exe)|*.exe", /*choosesProgram=*/true});
  OpenDialog2 = dialogs.CreateOpenFileDialog({"Select Catver.ini", "Catver.ini|Catver.ini"});
}

void TFormMain::Show() {
  window_->Show();
}

void TFormMain::Button1Click(ui::Button* /*sender*/) {
  // A run holds the window's thread, but a dialog's own event loop could pass a click on.
  if (running_) return;
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(running_);

  std::optional<std::string> failure;
  try {
    BuildRun(state_, *this);
  } catch (const std::exception& raised) {
    failure = FailureReport(raised);
  }
  // A click on Start while the run worked would start another run after it.
  window_->DropPendingInput();
  if (failure) ReportFailure(*failure);
  // The bar may have moved since it was last painted.
  ProgressBar->Repaint();
}

void TFormMain::SetLabelText(Label label, const std::string& text) {
  const std::pair<Label, ui::Label*> labels[] = {{Label::kStatus, Label1},
                                                 {Label::kMame, Label3},
                                                 {Label::kCatver, Label4},
                                                 {Label::kFilter, Label5}};
  ui::Label* shown = nullptr;
  for (const auto& [which, widget] : labels) {
    if (which == label) shown = widget;
  }
  shown->SetText(text);
  shown->Repaint();
}

void TFormMain::RepaintWindow() {
  window_->Repaint();
}

bool TFormMain::IsFilterTicked() {
  return CheckBox1->IsChecked();
}

std::optional<std::string> TFormMain::ChooseEmulator() {
  return OpenDialog1->Execute();
}

std::optional<std::string> TFormMain::ChooseCategoryFile() {
  return OpenDialog2->Execute();
}

void TFormMain::SetProgress(std::uint64_t position, std::uint64_t maximum) {
  const bool rangeChanged = ProgressBar->Maximum() != maximum || ProgressBar->Minimum() != 0;
  if (rangeChanged) ProgressBar->SetRange(0, maximum);
  ProgressBar->SetPosition(position);
  const auto now = std::chrono::steady_clock::now();
  if (rangeChanged || position >= maximum || now - progressPainted_ >= kProgressPaintInterval) {
    progressPainted_ = now;
    ProgressBar->Repaint();
  }
}

void TFormMain::ShowMessage(const std::string& text) {
  dialogs_.ShowMessageBox({application_.Title(), text, ui::MessageIcon::kNone, true});
}

void TFormMain::ReportFailure(const std::string& report) {
  dialogs_.ShowMessageBox({application_.Title(), report, ui::MessageIcon::kError, false});
}

}  // namespace fp
