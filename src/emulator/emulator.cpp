#include "emulator/emulator.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// Reads exactly `size` bytes at the current position; false when the file ends or fails first.
bool ReadExact(InputFile& file, unsigned char* data, std::size_t size) {
  int error = 0;
  while (size > 0) {
    std::ptrdiff_t n = file.Read(reinterpret_cast<char*>(data), size, error);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadWordAt(InputFile& file, std::uint64_t offset, std::uint16_t& word) {
  unsigned char bytes[2];
  if (!file.Seek(offset) || !ReadExact(file, bytes, 2)) return false;
  word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

// Where a Win32-style build keeps its settings: its own name with ".ini" for the extension.
std::string SettingsFileName(const std::string& executableName) {
  std::size_t dot = executableName.rfind('.');
  return (dot == std::string::npos ? executableName : executableName.substr(0, dot)) + ".ini";
}

// A text that, trimmed, is wrapped in one pair of double quotes and holds no other loses them.
std::string_view Unquoted(std::string_view text) {
  std::string_view trimmed = Trim(text);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"' &&
      std::count(trimmed.begin(), trimmed.end(), '"') == 2) {
    return trimmed.substr(1, trimmed.size() - 2);
  }
  return text;
}

}  // namespace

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

ExecutableKind ProbeExecutableKind(const std::string& path) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return ExecutableKind::kNoFmt;
  unsigned char magic[4];
  if (!ReadExact(file, magic, 2)) return ExecutableKind::kNoFmt;
  if (magic[0] == '#' && magic[1] == '!') return ExecutableKind::kHost;
  if (magic[0] == 0x7F && magic[1] == 'E') {
    bool elf = ReadExact(file, magic + 2, 2) && magic[2] == 'L' && magic[3] == 'F';
    return elf ? ExecutableKind::kHost : ExecutableKind::kNoFmt;
  }
  if (magic[0] != 'M' || magic[1] != 'Z') return ExecutableKind::kNoFmt;

  // Only an MZ header whose relocation table starts at 64 or later leaves room for a new-style
  // header; of its four-byte offset at 60 the low half alone is taken.
  std::uint16_t relocations = 0;
  std::uint16_t headerOffset = 0;
  std::uint16_t signature = 0;
  if (!ReadWordAt(file, 24, relocations) || relocations < 0x40) return ExecutableKind::kDos;
  if (!ReadWordAt(file, 60, headerOffset) || !ReadWordAt(file, headerOffset, signature)) {
    return ExecutableKind::kDos;
  }
  if (signature == 0x454E) return ExecutableKind::kWin16;  // "NE"
  if (signature == 0x4550) return ExecutableKind::kWin32;  // "PE"
  return ExecutableKind::kDos;
}

void CaptureListing(const std::string& emulatorPath, const std::string& option,
                    const std::string& targetPath) {
  CapturedRun run = RunCapturingOutput(emulatorPath, {option}, targetPath);
  if (!run.started) throw RunError("Cannot start the emulator " + emulatorPath);
  if (run.exitCode != 0) {
    std::string text = "The emulator stopped with exit code " + std::to_string(run.exitCode);
    if (!run.firstErrorLine.empty()) text += ": " + run.firstErrorLine;
    throw RunError(text);
  }
}

LineList SplitRomPaths(std::string_view value) {
  // Settings written as rompath "roms;D:\My Roms" quote the whole list.
  value = Unquoted(value);
  LineList folders;
  std::size_t begin = 0;
  for (std::size_t semicolon; (semicolon = value.find(';', begin)) != std::string_view::npos;
       begin = semicolon + 1) {
    folders.emplace_back(value.substr(begin, semicolon - begin));
  }
  // The text after the last ";" is a folder only when it is not empty.
  if (begin < value.size()) folders.emplace_back(value.substr(begin));
  // Padded keys leave blanks in front of the first folder, and a folder may be quoted on its own.
  for (std::string& folder : folders) folder = std::string(Unquoted(Trim(folder)));
  return folders;
}

LineList LoadRomPaths(const std::string& emulatorPath) {
  const std::string folder = FolderPart(emulatorPath);
  switch (ProbeExecutableKind(emulatorPath)) {
    case ExecutableKind::kDos:
      return SplitRomPaths(ReadProfileString(folder + "mame.cfg", "directory", "rompath", "ROMS"));
    case ExecutableKind::kWin32:
    case ExecutableKind::kHost: {
      TextFileReader settings(folder + SettingsFileName(FileNamePart(emulatorPath)));
      std::string line;
      std::string last;
      while (settings.ReadLine(line)) {
        last = line;
        if (last.rfind("rompath", 0) == 0) break;
      }
      return SplitRomPaths(last.size() > 7 ? std::string_view(last).substr(7) : "");
    }
    case ExecutableKind::kWin16:
    case ExecutableKind::kNoFmt:
      break;
  }
  return {};
}

RomAvailability::RomAvailability(const LineList& romPaths, const std::string& emulatorPath,
                                 const std::string& workingFolder)
    : zipKey_(FileNameKey(".zip")) {
  std::string base = workingFolder;
  const std::string emulatorFolder = AbsolutePath(FolderPart(emulatorPath), workingFolder);
  if (!emulatorFolder.empty() && FolderExists(emulatorFolder)) base = emulatorFolder;

  const std::string separator(1, PathSeparator());
  std::unordered_set<std::string> seen;
  for (const std::string& entry : romPaths) {
    // Each folder is read once; the games' archives are then looked up by name.
    std::string prefix = AbsolutePath(entry + separator, base);
    if (!seen.insert(FileNameKey(prefix)).second) continue;
    folders_.push_back(prefix);
    bool listed = false;
    for (const std::string& file : ListFolderFiles(prefix, listed)) {
      std::string key = FileNameKey(file);
      if (key.size() >= zipKey_.size() &&
          key.compare(key.size() - zipKey_.size(), zipKey_.size(), zipKey_) == 0) {
        key.resize(key.size() - zipKey_.size());
        archives_.insert(std::move(key));
      }
    }
    // A folder that exists but cannot be listed is asked file by file.
    if (!listed && FolderExists(prefix)) unlisted_.push_back(prefix);
  }
}

bool RomAvailability::IsRomAvailable(std::string_view name) const {
  const std::string file = std::string(name) + ".zip";
  // A name that reaches into a subfolder is not in any listing: ask for the file itself.
  if (name.find('/') != std::string_view::npos ||
      name.find(PathSeparator()) != std::string_view::npos) {
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const std::string& prefix) { return FileExists(prefix + file); });
  }
  if (archives_.count(FileNameKey(name)) > 0) return true;
  return std::any_of(unlisted_.begin(), unlisted_.end(),
                     [&](const std::string& prefix) { return FileExists(prefix + file); });
}

}  // namespace fp
