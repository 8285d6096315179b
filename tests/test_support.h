#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/run_view.h"

namespace fp::test {

// Whether the tests run on Windows, where texts are in the ANSI code page (not UTF-8) and the
// system's own word sort orders them.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// A program and its arguments as `execv` takes them, built before a fork so that the child only
// execs.
class CommandLine {
 public:
  CommandLine(std::string program, const std::vector<std::string>& arguments);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  const char* Program() const { return words_.front().c_str(); }
  char* const* Argv() { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Makes a folder the current one for the lifetime of the object.
class CurrentFolderGuard {
 public:
  explicit CurrentFolderGuard(const std::filesystem::path& folder);
  ~CurrentFolderGuard();

 private:
  std::filesystem::path previous_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The fields of a gamelist line, without the leading "|".
std::vector<std::string> FieldsOf(const std::string& line);
// The short names of the games of a gamelist file, sorted; with `availableOnly`, of those whose ROM
// set is present.
std::vector<std::string> FiledNames(const std::string& gamelist, bool availableOnly = false);
// The message of the failure `action` ends with, or empty when it ends normally.
std::string FailureOf(const std::function<void()>& action);
// The folder of real emulator data, or empty when it is not on this machine.
std::string SharedData(const std::string& relative);
// Why a test of real data skips: which file or folder it looked for, and where such data comes
// from.
std::string SharedDataAbsent(const std::string& relative);
std::string Fixture(const std::string& relative);

#ifndef _WIN32
// Lets every user run the file, as a program installed for all would be.
void MakeExecutable(const std::string& path);
// A shell script of `body` at `path`, ready to run.
void WriteScript(const std::string& path, const std::string& body);
// A stand-in emulator: the script `body` as `folder`/mame, its settings naming the ROM folder
// roms beside it. Returns the script's path.
std::string WriteScriptEmulator(const std::filesystem::path& folder, const std::string& body);
// Runs `action` as a user without any privilege when this process has them (a file's or folder's
// mode then keeps it out, as it would keep out an ordinary user), and returns the message it gave.
std::string AsUnprivileged(const std::function<std::string()>& action);
#endif

// Debian's emulator, where the tests that run it find it; empty when it is not installed.
std::string RealEmulator();
// Whether its absence fails those tests instead of skipping them, as in CI, which installs it
// and sets FP_REQUIRE_REAL_EMULATOR=1.
bool RealEmulatorRequired();
// Runs a command through the shell and returns what it wrote on its standard output.
std::string RunCommand(const std::string& command);

// Stands in for the window in a run: answers the dialogs and the filter box from its settings and
// records what the run shows.
class FakeView : public RunView {
 public:
  FakeView() = default;
  FakeView(std::optional<std::string> emulatorChoice, std::optional<std::string> catverChoice,
           bool filterTicked = false)
      : filter(filterTicked),
        emulator(std::move(emulatorChoice)),
        catver(std::move(catverChoice)) {}

  void SetLabelText(Label label, const std::string& text) override {
    labels.emplace_back(label, text);
  }
  void RepaintWindow() override { ++repaints; }
  bool IsFilterTicked() override { return filter; }
  std::optional<std::string> ChooseEmulator() override {
    ++dialogs;
    return emulator;
  }
  std::optional<std::string> ChooseCategoryFile() override {
    ++dialogs;
    return catver;
  }
  void Notice(const std::string& text) override { notices.push_back(text); }
  void Warn(const std::string& text) override { warnings.push_back(text); }
  void SetProgress(std::uint64_t p, std::uint64_t m) override {
    position = p;
    maximum = m;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  // The label's last text, empty when it was never set.
  std::string Last(Label label) const {
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
      if (it->first == label) return it->second;
    }
    return "";
  }
  std::vector<std::string> StatusTexts() const {
    std::vector<std::string> out;
    for (const auto& [label, text] : labels) {
      if (label == Label::kStatus) out.push_back(text);
    }
    return out;
  }

  // The choices.
  bool filter = false;
  std::optional<std::string> emulator;
  std::optional<std::string> catver;
  // What the run showed.
  std::vector<std::pair<Label, std::string>> labels;
  std::vector<std::string> messages;
  std::vector<std::string> notices;
  std::vector<std::string> warnings;
  int repaints = 0;
  int dialogs = 0;
  std::uint64_t position = 0;
  std::uint64_t maximum = 0;
};

}  // namespace fp::test

// Ends a test that needs the real emulator where there is none: a skip that says so, or a failure
// where it is required.
#define FP_SKIP_WITHOUT_REAL_EMULATOR()                                                     \
  do {                                                                                      \
    if (::fp::test::RealEmulator().empty()) {                                               \
      if (::fp::test::RealEmulatorRequired()) FAIL() << "no /usr/games/mame, yet required"; \
      GTEST_SKIP() << "no /usr/games/mame here (Debian's mame package)";                    \
    }                                                                                       \
  } while (false)
