#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "run/build_run.h"
#include "test_support.h"

namespace fp::test {

// The failure a build run ends with, or empty when it ends normally.
std::string RunFailure(RunState& state, RunView& view, RunSummary* summary = nullptr);

// Writes `content` into each of the seventeen gamelists of `folder`.
void WriteGamelists(const std::filesystem::path& folder, const std::string& content);
// Each gamelist of `folder` holds `content`, or is absent when it is nullopt.
void ExpectGamelists(const std::filesystem::path& folder,
                     const std::optional<std::string>& content);

// Each gamelist of `folder` is byte for byte the one of the same name in `expected`.
void ExpectGamelistsAsIn(const std::filesystem::path& folder, const std::string& expected);

// A run of the sample: a working folder, the current one while the test lasts, with the sample's
// favourites and category file, and a folder for the sample emulator.
class SampleRunTest : public ::testing::Test {
 protected:
  SampleRunTest();

  // Copies the sample emulator's folder (settings and ROM folders) with `program` in it as
  // `name`, its settings naming the folder it now is in; returns the program's path.
  std::string LayOutEmulator(const std::string& program, const std::string& name);

  std::string RunFailure(FakeView& view, RunSummary* summary = nullptr) {
    return test::RunFailure(state_, view, summary);
  }
  void WriteGamelists(const std::string& content) const {
    test::WriteGamelists(work_.Path(), content);
  }
  void ExpectGamelists(const std::string& content) const {
    test::ExpectGamelists(work_.Path(), content);
  }

  TempFolder emulator_;
  TempFolder work_;
  RunState state_;

 private:
  CurrentFolderGuard guard_;
};

}  // namespace fp::test
