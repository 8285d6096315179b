#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fp {

// What a build run needs of the window (or of the batch command, or of a test).
class RunView {
 public:
  enum class Label {
    kStatus,  // Label1
    kMame,    // Label3
    kCatver,  // Label4
    kFilter,  // Label5
  };

  virtual ~RunView() = default;

  // Sets a label's text and repaints that label at once.
  virtual void SetLabelText(Label label, const std::string& text) = 0;
  // Repaints the whole window if it is visible.
  virtual void RepaintWindow() = 0;
  // Whether the filter check box is ticked.
  virtual bool IsFilterTicked() = 0;
  // The open-file dialogs: the confirmed file, or nothing when cancelled.
  virtual std::optional<std::string> ChooseEmulator() = 0;
  virtual std::optional<std::string> ChooseCategoryFile() = 0;
  // An invitation to act (to choose a file, to press Start), shown where the status is; a view
  // with no dialogs or button to invite to leaves it out.
  virtual void SetPrompt(const std::string& text) { SetLabelText(Label::kStatus, text); }
  // A fact of the run that the batch command prints on a line of its own; the window shows none.
  virtual void Notice(const std::string& /*text*/) {}
  // A problem the run goes on past, which the batch command prints even when quiet.
  virtual void Warn(const std::string& text) { Notice(text); }
  // The progress bar; position never exceeds maximum.
  virtual void SetProgress(std::uint64_t position, std::uint64_t maximum) = 0;
  // The explicit message box (OK button, no icon).
  virtual void ShowMessage(const std::string& text) = 0;
  // Marks the end of a phase of the run, for timing reports; ignored by default.
  virtual void PhaseDone(const char* /*phase*/) {}
};

}  // namespace fp
