#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/run_error.h"
#include "text/text.h"

namespace fp {

// What the header of an executable says it is.
enum class ExecutableKind { kNoFmt = 0, kDos = 1, kWin16 = 2, kWin32 = 3, kHost = 4 };
const char* ExecutableKindName(ExecutableKind kind);

// Tells the kind from the file's headers; any read failure ends with the kind reached so far.
ExecutableKind ProbeExecutableKind(const std::string& path);

// The files the emulator's outputs are kept in, in the working folder.
inline constexpr const char* kListInfoFile = "ListInfo.tmp";        // "-listinfo"
inline constexpr const char* kListDetailsFile = "ListDetails.tmp";  // "-listdetails"
inline constexpr const char* kListXmlFile = "ListXml.tmp";          // "-listxml"
inline constexpr const char* kShowConfigFile = "ShowConfig.tmp";    // "-showconfig"
// Which emulator build wrote "ListXml.tmp" (listing_identity.h).
inline constexpr const char* kListXmlIdentityFile = "ListXml.id";

// The game listing an emulator gives: the line listing of "-listinfo" with its details listing,
// or the XML listing of "-listxml" of one that knows no "-listinfo".
enum class ListingKind { kLines, kXml };

// The failure of an emulator that ran and exited with a status other than 0, as one does that
// does not know the option it was given.
class EmulatorRefused : public RunError {
 public:
  using RunError::RunError;
};

// Has the emulator write the output of `option` into `targetPath`. The file is replaced only
// when the emulator succeeded. Raises "Cannot start the emulator <path>", "Cannot create file
// <targetPath>" (naming the file), or "The emulator stopped with exit code <n>[ (signal <s>)]:
// <first line of its standard error>" (as EmulatorRefused unless it crashed); the file is named as
// having the role `role`. `started` hears the
// temporary file's path once the emulator runs, and `stop` may end it early, which is no failure
// (RunCapturingOutput).
void CaptureListing(const std::string& emulatorPath, const std::string& option,
                    const std::string& targetPath, FileRole role = FileRole::kListing,
                    const OutputStarted& started = {}, const std::function<bool()>& stop = {});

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
