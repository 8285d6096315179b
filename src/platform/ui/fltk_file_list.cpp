// The lists of the FLTK build's open-file dialog, on POSIX.
#include "platform/ui/fltk_file_list.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace fp::ui {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  // Empty parts are kept: "a||b" gives "a", "", "b", and an empty text gives one empty part.
  for (std::size_t at; (at = text.find(separator, begin)) != std::string::npos; begin = at + 1) {
    parts.push_back(text.substr(begin, at - begin));
  }
  parts.push_back(text.substr(begin));
  return parts;
}

// "Executables (*.exe)" becomes "Executables": the pattern in brackets is not the one used here.
std::string WithoutPattern(const std::string& description) {
  // The last " (" counts, so brackets earlier in the description stay.
  const std::size_t open = description.rfind(" (");
  if (open == std::string::npos || description.back() != ')') return description;
  return description.substr(0, open);
}

bool NameLess(const std::string& a, const std::string& b) {
  const auto lower = [](unsigned char c) { return std::tolower(c); };
  const bool less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
  const bool greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(),
      [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
  // Case-insensitive order, with byte order breaking ties, so names differing only in case still
  // sort the same way each time: "README" before "readme", as 'R' is below 'r'.
  return less || (!greater && a < b);
}

}  // namespace

std::vector<FileFilter> FileFilters(const OpenFileDialogSpec& layout) {
  std::vector<FileFilter> filters;
  const std::vector<std::string> parts = Split(layout.filter, '|');
  // Parts alternate description and pattern list; a last description with no pattern part is
  // dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // When a program is chosen, the first pair becomes the programs-only entry, and its pattern
    // part is ignored.
    if (layout.choosesProgram && filters.empty()) {
      filters.push_back({WithoutPattern(parts[i]), {}, true});
    } else {
      filters.push_back({parts[i], Split(parts[i + 1], ';'), false});
    }
  }
  // No patterns, so every name passes.
  if (layout.choosesProgram) filters.push_back({"All files", {}, false});
  return filters;
}

bool FilterPasses(const FileFilter& filter, const std::string& folder, const std::string& name) {
  if (!filter.patterns.empty() &&
      std::none_of(filter.patterns.begin(), filter.patterns.end(), [&](const std::string& p) {
        // Matching ignores case, and a leading dot must be matched by a dot written in the
        // pattern.
        return ::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
      })) {
    return false;
  }
  if (!filter.programsOnly) return true;
  const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<FolderEntry> ListForDialog(const std::string& folder, const FileFilter& filter) {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st {};
    // Links are followed, so a link to a folder is listed as a folder.
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;  // a dangling link
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(name);
    } else if (FilterPasses(filter, folder, name)) {
      files.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(folders.begin(), folders.end(), NameLess);
  std::sort(files.begin(), files.end(), NameLess);
  std::vector<FolderEntry> entries;
  // Folders come first, then files, each group sorted by name.
  for (std::string& name : folders) entries.push_back({std::move(name), true});
  for (std::string& name : files) entries.push_back({std::move(name), false});
  return entries;
}

}  // namespace fp::ui
