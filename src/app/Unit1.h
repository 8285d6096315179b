#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ui.h"
#include "run/build_run.h"
#include "run/run_view.h"

namespace fp {

// The application's title: its name in the task bar and the caption of its message boxes.
inline constexpr const char* kApplicationTitle = "Corvantis Frontend Parser";

// The main window. Its one event is the click on Start, which runs a build with the window as
// the run's view; between runs it keeps what the run state holds.
class TFormMain final : public RunView {
 public:
  TFormMain(ui::Application& application, ui::Dialogs& dialogs);
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  void Show();
  ui::Window& Window() { return *window_; }
  const RunState& State() const { return state_; }

  // The Start handler: one whole build run; any failure that leaves it is reported here.
  void Button1Click(ui::Button* sender);

  // The controls and dialogs, owned by the window and the form.
  ui::Button* Button1 = nullptr;
  ui::ProgressBar* ProgressBar = nullptr;
  ui::CheckBox* CheckBox1 = nullptr;
  ui::Label* Label1 = nullptr;
  ui::Label* Label2 = nullptr;
  ui::Label* Label3 = nullptr;
  ui::Label* Label4 = nullptr;
  ui::Label* Label5 = nullptr;
  ui::Picture* LogoImage = nullptr;
  std::unique_ptr<ui::OpenFileDialog> OpenDialog1;
  std::unique_ptr<ui::OpenFileDialog> OpenDialog2;

  // What the run asks of the window.
  void SetLabelText(Label label, const std::string& text) override;
  void RepaintWindow() override;
  bool IsFilterTicked() override;
  std::optional<std::string> ChooseEmulator() override;
  std::optional<std::string> ChooseCategoryFile() override;
  void SetProgress(std::uint64_t position, std::uint64_t maximum) override;
  void ShowMessage(const std::string& text) override;

 private:
  // The error box with the report of a failure that left a run.
  void ReportFailure(const std::string& report);

  ui::Application& application_;
  ui::Dialogs& dialogs_;
  std::unique_ptr<ui::Window> window_;
  RunState state_;
  bool running_ = false;
  std::chrono::steady_clock::time_point progressPainted_{};
};

// The application's main window while it runs.
extern TFormMain* FormMain;

}  // namespace fp
