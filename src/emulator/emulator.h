#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/text.h"

namespace fp {

// What the header of an executable says it is.
enum class ExecutableKind { kNoFmt = 0, kDos = 1, kWin16 = 2, kWin32 = 3, kHost = 4 };
const char* ExecutableKindName(ExecutableKind kind);

// Tells the kind from the file's headers; any read failure ends with the kind reached so far.
ExecutableKind ProbeExecutableKind(const std::string& path);

// Has the emulator write the output of `option` into `targetPath`. The file is replaced only
// when the emulator succeeded. Raises "Cannot start the emulator <path>" or "The emulator stopped
// with exit code <n>: <first line of its standard error>".
void CaptureListing(const std::string& emulatorPath, const std::string& option,
                    const std::string& targetPath);

// The ";"-separated ROM folders of a settings value.
LineList SplitRomPaths(std::string_view value);

// The ROM folders of the emulator, read from the settings file its kind calls for.
LineList LoadRomPaths(const std::string& emulatorPath);

// Answers whether a game's ROM set lies in one of the ROM folders. Relative folders resolve
// against the emulator's folder, or the working folder when that folder is empty or gone.
class RomAvailability {
 public:
  RomAvailability(const LineList& romPaths, const std::string& emulatorPath,
                  const std::string& workingFolder);
  bool IsRomAvailable(std::string_view name) const;

 private:
  std::string zipKey_;                        // ".zip" as this system matches file names
  std::vector<std::string> folders_;          // each resolved folder with its separator
  std::unordered_set<std::string> archives_;  // names whose archive lies in a listed folder
  std::vector<std::string> unlisted_;         // folders that exist but could not be listed
};

}  // namespace fp
