/*
 * Gtest helpers for build runs. RunFailure turns a run's failure into text through FailureOf. The
 * gamelist helpers write or compare every gamelist file of a folder by id and name the file in any
 * failed check. SampleRunTest copies the sample favourites and category file into its working
 * folder. LayOutEmulator copies the sample emulator with its settings pointed at the copy.
 */
#include "run_support.h"

#include "gamelists/gamelists.h"

namespace fp::test {

namespace fs = std::filesystem;

std::string RunFailure(RunState& state, RunView& view, RunSummary* summary) {
  return FailureOf([&] { BuildRun(state, view, summary); });
}

void WriteGamelists(const fs::path& folder, const std::string& content) {
  for (int id = 0; id < kGamelistCount; ++id) {
    WriteFile((folder / GamelistFileName(id)).string(), content);
  }
}

void ExpectGamelists(const fs::path& folder, const std::optional<std::string>& content) {
  for (int id = 0; id < kGamelistCount; ++id) {
    const fs::path path = folder / GamelistFileName(id);
    // With no content, each gamelist must be absent, not merely empty.
    if (content) {
      EXPECT_EQ(ReadFile(path.string()), *content) << GamelistFileName(id);
    } else {
      EXPECT_FALSE(fs::exists(path)) << GamelistFileName(id);
    }
  }
}

void ExpectGamelistsAsIn(const fs::path& folder, const std::string& expected) {
  for (int id = 0; id < kGamelistCount; ++id) {
    EXPECT_EQ(ReadFile((folder / GamelistFileName(id)).string()),
              ReadFile((fs::path(expected) / GamelistFileName(id)).string()))
        << GamelistFileName(id);
  }
}

SampleRunTest::SampleRunTest() : guard_(work_.Path()) {
  const fs::path sample(FP_SAMPLE_FOLDER);
  fs::copy_file(sample / "tarvolinfav.txt", work_.Path() / "tarvolinfav.txt");
  fs::copy_file(sample / "Catver.ini", work_.Path() / "Catver.ini");
}

std::string SampleRunTest::LayOutEmulator(const std::string& program, const std::string& name) {
  const fs::path sample(FP_SAMPLE_FOLDER);
  fs::copy(sample / "emulator", emulator_.Path(), fs::copy_options::recursive);
  fs::copy_file(program, emulator_.Path() / name);
  std::string settings = ReadFile((sample / "emulator/mame.ini").string());
  const std::string token = "@EMULATOR_FOLDER@";
  // Only the first token in the sample settings is replaced by the path of the copied folder.
  settings.replace(settings.find(token), token.size(), emulator_.Path().string());
  WriteFile(emulator_ / "mame.ini", settings);
  return emulator_ / name;
}

}  // namespace fp::test
