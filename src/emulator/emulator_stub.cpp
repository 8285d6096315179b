// Placeholder until the emulator room lands: no capture, no ROM folders.
#include "emulator/emulator.h"

namespace fp {

const char* ExecutableKindName(ExecutableKind kind) {
  switch (kind) {
    case ExecutableKind::kDos:
      return "DOS";
    case ExecutableKind::kWin16:
      return "Win16";
    case ExecutableKind::kWin32:
      return "Win32";
    case ExecutableKind::kHost:
      return "Host";
    case ExecutableKind::kNoFmt:
      break;
  }
  return "NoFmt";
}

// Every path probes as kNoFmt, so callers never see a known executable kind.
ExecutableKind ProbeExecutableKind(const std::string&) {
  return ExecutableKind::kNoFmt;
}

// Runs nothing and writes no file, so the target is left as it was.
void CaptureListing(const std::string&, const std::string&, const std::string&) {}

LineList SplitRomPaths(std::string_view) {
  return {};
}

LineList LoadRomPaths(const std::string&) {
  return {};
}

// Keeps nothing of the folders given, so IsRomAvailable below answers false for every name.
RomAvailability::RomAvailability(const LineList&, const std::string&, const std::string&) {}

bool RomAvailability::IsRomAvailable(std::string_view) const {
  return false;
}

}  // namespace fp
