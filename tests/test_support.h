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
std::string Fixture(const std::string& relative);

}  // namespace fp::test
