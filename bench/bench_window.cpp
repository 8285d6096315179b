// What the window adds to a run: the same build run in a folder, once through the main window
// (labels painted at once, the progress bar painted as it moves) and once through a view that
// shows nothing, alternately. Needs an X display.
//
// Usage: bench_window FOLDER CATVER [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/ui/ui.h"
#include "run/build_run.h"

namespace {

// Confirms the category file and cancels the emulator dialog, as a user reusing listings would.
class ScriptedDialogs final : public fp::ui::Dialogs {
 public:
  explicit ScriptedDialogs(std::string catver) : catver_(std::move(catver)) {}
  std::unique_ptr<fp::ui::OpenFileDialog> CreateOpenFileDialog(
      const fp::ui::OpenFileDialogSpec& layout) override {
    return std::make_unique<Answer>(layout.title == "Select Catver.ini" ? std::optional(catver_)
                                                                        : std::nullopt);
  }
  void ShowMessageBox(const fp::ui::MessageBoxSpec& layout) override {
    std::fprintf(stderr, "message: %s\n", layout.text.c_str());
  }

 private:
  class Answer final : public fp::ui::OpenFileDialog {
   public:
    explicit Answer(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> Execute() override { return answer_; }

   private:
    std::optional<std::string> answer_;
  };
  std::string catver_;
};

class SilentView final : public fp::RunView {
 public:
  explicit SilentView(std::string catver) : catver_(std::move(catver)) {}
  void SetLabelText(Label, const std::string&) override {}
  void RepaintWindow() override {}
  bool IsFilterTicked() override { return false; }
  std::optional<std::string> ChooseEmulator() override { return std::nullopt; }
  std::optional<std::string> ChooseCategoryFile() override { return catver_; }
  void SetProgress(std::uint64_t, std::uint64_t) override {}
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }

 private:
  std::string catver_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_window FOLDER CATVER [RUNS]\n");
    return 2;
  }
  std::filesystem::current_path(argv[1]);
  const std::string catver = std::filesystem::absolute(argv[2]).string();
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

  auto application = fp::ui::CreateApplication();
  application->SetTitle(fp::kApplicationTitle);
  ScriptedDialogs dialogs(catver);
  fp::TFormMain form(*application, dialogs);
  form.Show();
  application->ProcessEvents();

  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  std::vector<double> window;
  std::vector<double> silent;
  auto windowRun = [&] {
    auto t0 = Clock::now();
    form.Button1Click(form.Button1);
    window.push_back(seconds(t0, Clock::now()));
    application->ProcessEvents();
  };
  auto silentRun = [&] {
    auto t0 = Clock::now();
    fp::RunState state;
    SilentView view(catver);
    fp::BuildRun(state, view);
    silent.push_back(seconds(t0, Clock::now()));
  };
  // Taken in turns, each first every other time, so that neither kind always meets what the other
  // left behind (the X server still drawing, the files just written).
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      windowRun();
      silentRun();
    } else {
      silentRun();
      windowRun();
    }
  }
  const double w = Median(window);
  const double s = Median(silent);
  std::printf("window %.3f s, without a window %.3f s, the window adds %.1f %%\n", w, s,
              (w - s) / s * 100.0);
  return 0;
}
