#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fp::test {

// Whether the tests run on Windows, where texts are in the ANSI code page (not UTF-8) and the
// system's own word sort orders them.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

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
// The folder of real emulator data, or empty when it is not on this machine.
std::string SharedData(const std::string& relative);
// Why a test of real data skips: which file or folder it looked for, and where such data comes
// from.
std::string SharedDataAbsent(const std::string& relative);
std::string Fixture(const std::string& relative);

// Debian's emulator, where the tests that run it find it; empty when it is not installed.
std::string RealEmulator();
// Whether its absence fails those tests instead of skipping them, as in CI, which installs it
// and sets FP_REQUIRE_REAL_EMULATOR=1.
bool RealEmulatorRequired();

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

namespace fp::test {}  // namespace fp::test
