#include "emulator/emulator_rompaths.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "emulator/emulator_capture.h"
#include "emulator/emulator_kind.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace fp {
namespace {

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

// A settings line longer than this is cut to its whole folders within it, so that a settings file
// or a "-showconfig" output of any size costs bounded memory.
std::string& CutToWholeFolders(std::string& line) {
  if (line.size() == kMaxSettingsLine) {
    const std::size_t semicolon = line.rfind(';');
    if (semicolon != std::string::npos) line.resize(semicolon + 1);
  }
  return line;
}

}  // namespace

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
      const std::string path = folder + SettingsFileName(FileNamePart(emulatorPath));
      std::string last = AboutFile(path, FileRole::kEmulatorSettings, [&] {
        TextFileReader settings(path);
        std::string line;
        std::string found;
        while (settings.ReadLine(line, kMaxSettingsLine)) {
          std::swap(found, line);
          if (found.rfind("rompath", 0) == 0) break;
        }
        return found;
      });
      CutToWholeFolders(last);
      return SplitRomPaths(last.size() > 7 ? std::string_view(last).substr(7) : "");
    }
    case ExecutableKind::kWin16:
    case ExecutableKind::kNoFmt:
      break;
  }
  return {};
}

namespace {

// The value of a "rompath" line of the emulator's settings, by the emulator's own rules; nothing
// for any other line.
std::optional<std::string_view> RompathValue(std::string_view rest) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  std::size_t keyEnd = 0;
  while (keyEnd < rest.size() && !blank(rest[keyEnd])) ++keyEnd;
  // A key alone on its line is no setting.
  if (keyEnd == rest.size() || rest.substr(0, keyEnd) != "rompath") return std::nullopt;
  rest.remove_prefix(keyEnd + 1);
  bool quoted = false;
  std::size_t stop = 0;
  for (; stop < rest.size(); ++stop) {
    if (rest[stop] == '"') quoted = !quoted;
    if (rest[stop] == '#' && !quoted) break;
  }
  rest = rest.substr(0, stop);
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  return rest;
}

LineList SettingFolders(std::string_view value) {
  LineList folders;
  // Every ";" ends a folder, but a last ";" starts none.
  std::size_t begin = 0;
  do {
    std::size_t semicolon = value.find(';', begin);
    std::string_view folder = value.substr(begin, semicolon - begin);
    std::string expanded = ExpandEnvironmentReferences(folder);
    folders.push_back(expanded.empty() ? "." : expanded);
    begin = semicolon == std::string_view::npos ? value.size() + 1 : semicolon + 1;
  } while (begin < value.size());
  return folders;
}

}  // namespace

LineList RomPathsFromSettings(const LineList& settings) {
  std::optional<std::string> value;
  for (const std::string& line : settings) {
    if (std::optional<std::string_view> found = RompathValue(line)) value.emplace(*found);
  }
  return value ? SettingFolders(*value) : LineList{};
}

LineList CaptureRomPaths(const std::string& emulatorPath, const std::string& targetPath) {
  CaptureListing(emulatorPath, "-showconfig", targetPath, FileRole::kEmulatorSettings);
  return RomPathsFromSettingsFile(targetPath);
}

LineList RomPathsFromSettingsFile(const std::string& path) {
  // Read line by line, keeping only the last "rompath" value: the output may be of any size.
  std::optional<std::string> value;
  AboutFile(path, FileRole::kEmulatorSettings, [&] {
    TextFileReader reader(path);
    for (std::string line; reader.ReadLine(line, kMaxSettingsLine);) {
      if (std::optional<std::string_view> found = RompathValue(CutToWholeFolders(line))) {
        value.emplace(*found);
      }
    }
  });
  return value ? SettingFolders(*value) : LineList{};
}

std::vector<std::string> ResolveRomFolders(const LineList& romPaths,
                                           const std::string& emulatorPath,
                                           const std::string& workingFolder) {
  std::string base = workingFolder;
  const std::string emulatorFolder = AbsolutePath(FolderPart(emulatorPath), workingFolder);
  if (!emulatorFolder.empty() && FolderExists(emulatorFolder)) base = emulatorFolder;
  const std::string separator(1, PathSeparator());
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (const std::string& entry : romPaths) {
    std::string prefix = AbsolutePath(entry + separator, base);
    if (seen.insert(FileNameKey(prefix)).second) folders.push_back(std::move(prefix));
  }
  return folders;
}

}  // namespace fp
