#pragma once

#include <functional>
#include <string>

#include "platform/process.h"
#include "platform/run_error.h"

namespace fp {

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
// having the role `role`. `watch` hears the temporary file's path once the emulator runs and that
// the emulator has ended, and may end it early, which is no failure (RunCapturingOutput); its
// standard error is the capture's own.
void CaptureListing(const std::string& emulatorPath, const std::string& option,
                    const std::string& targetPath, FileRole role = FileRole::kListing,
                    CaptureWatch watch = {});

}  // namespace fp
