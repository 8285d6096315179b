// The emulator's settings: the profile reader over a DOS build's settings file, the line reader
// over a Win32 build's settings file, the splitting of the ROM folder value, and the settings a
// present-day build prints.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/emulator.h"
#include "fuzz_support.h"
#include "platform/profile.h"
#include "text/text.h"

namespace {

using fp::fuzz::Check;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An MZ header whose new-style header at 0x40 carries the given signature.
std::string Executable(const char* signature) {
  std::string bytes(0x44, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[24] = 0x40;
  bytes[60] = 0x40;
  bytes[0x40] = signature[0];
  bytes[0x41] = signature[1];
  return bytes;
}

void CheckFolders(const fp::LineList& folders) {
  for (const std::string& folder : folders) {
    Check(folder.find(';') == std::string::npos, "a folder holds no separator", folder);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      CheckFolders(fp::SplitRomPaths(text));
      break;
    case 1: {
      static const std::string dos = fp::fuzz::WriteScratch("dosmame.exe", Executable("LE"));
      const std::string settings = fp::fuzz::WriteScratch("mame.cfg", text);
      const std::string value = fp::ReadProfileString(settings, "directory", "rompath", "ROMS");
      Check(value.size() <= 2047, "profile value length");
      const std::string lower = Lower(text);
      if (lower.find("rompath") == std::string::npos ||
          lower.find("directory") == std::string::npos) {
        Check(value == "ROMS", "a missing key answers the default", value);
      }
      // A key taken from the file itself, under a section taken from it too.
      const std::size_t cut = std::min<std::size_t>(text.size(), 8);
      fp::ReadProfileString(settings, text.substr(cut, 8), text.substr(0, cut), "");
      const fp::LineList folders = fp::LoadRomPaths(dos);
      Check(folders == fp::SplitRomPaths(value), "DOS build folders");
      CheckFolders(folders);
      break;
    }
    case 3: {
      const fp::fuzz::Lines lines = fp::fuzz::PlainTextFileLines(text);
      const fp::LineList folders = fp::RomPathsFromSettings(lines);
      for (const std::string& folder : folders) Check(!folder.empty(), "an empty folder is \".\"");
      // Read from a file a line at a time, the same, as long as no line is cut.
      const bool cut = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() >= fp::kMaxSettingsLine;
      });
      if (!cut) {
        const std::string file = fp::fuzz::WriteScratch("ShowConfig.tmp", text);
        Check(fp::RomPathsFromSettingsFile(file) == folders, "settings read from a file");
      }
      break;
    }
    default: {
      static const std::string win32 = fp::fuzz::WriteScratch("w32mame.exe", Executable("PE"));
      fp::fuzz::WriteScratch("w32mame.ini", text);
      // The first line that starts with "rompath", else the last line, from its eighth character.
      std::string last;
      for (const std::string& line : fp::fuzz::PlainTextFileLines(text)) {
        last = line;
        if (line.compare(0, 7, "rompath") == 0) break;
      }
      const fp::LineList folders = fp::LoadRomPaths(win32);
      Check(folders == fp::SplitRomPaths(last.size() > 7 ? last.substr(7) : std::string()),
            "Win32 build folders", last);
      CheckFolders(folders);
      break;
    }
  }
  return 0;
}
