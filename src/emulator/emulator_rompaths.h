#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace fp {

// What is kept of a line of the emulator's settings (a settings file or "-showconfig" output):
// a longer line keeps the folders that end within it.
inline constexpr std::size_t kMaxSettingsLine = 64 * 1024;

// The ";"-separated ROM folders of a settings value.
LineList SplitRomPaths(std::string_view value);

// The ROM folders of the emulator, read from the settings file its kind calls for.
LineList LoadRomPaths(const std::string& emulatorPath);

// The ROM folders named by the "rompath" line of the emulator's "-showconfig" output, read by the
// emulator's own rules for its settings: the key runs to the first blank, "#" outside quotes
// starts a comment, the value loses its surrounding blanks and quotes, and the last such line
// counts. Folders are separated by ";" and their environment references expanded; an empty one
// is the emulator's own folder.
LineList RomPathsFromSettings(const LineList& settings);

// The same read from a file of such settings, line by line: each line is cut as for
// kMaxSettingsLine, so that a file of any size costs bounded memory.
LineList RomPathsFromSettingsFile(const std::string& path);

// Has the emulator print its settings into `targetPath` and reads its ROM folders from them.
// Raises the failures of CaptureListing.
LineList CaptureRomPaths(const std::string& emulatorPath, const std::string& targetPath);

// The ROM folders as the emulator finds them, each once and ending with the separator: relative
// ones against the emulator's folder, or the working folder when that folder is empty or gone.
std::vector<std::string> ResolveRomFolders(const LineList& romPaths,
                                           const std::string& emulatorPath,
                                           const std::string& workingFolder);

}  // namespace fp
