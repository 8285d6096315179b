#pragma once

// What the FLTK build's open-file dialog lists, apart from its window so that tests can look at
// it without a display.

#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace fp::ui {

// One entry of the dialog's "Files of type" choice.
struct FileFilter {
  std::string description;            // shown as it stands
  std::vector<std::string> patterns;  // name patterns matched in any letter case; none: any name
  bool programsOnly = false;          // only files this system would run
};

// The choice of a dialog: its "description|pattern" pairs, read as this system reads them. A
// dialog that chooses a program lists the files that can be run first (programs here need no
// extension, so the pattern of a system whose programs have one is left aside), then all files.
std::vector<FileFilter> FileFilters(const OpenFileDialogSpec& layout);

struct FolderEntry {
  std::string name;
  bool isFolder = false;
  bool operator==(const FolderEntry&) const = default;
};

// What the dialog shows of a folder under a filter: its folders first, then the files the filter
// passes, each group in the order of their names regardless of letter case. Hidden entries (names
// that start with ".") are left out; they can still be typed.
std::vector<FolderEntry> ListForDialog(const std::string& folder, const FileFilter& filter);

// Whether the filter passes a file of that name in that folder.
bool FilterPasses(const FileFilter& filter, const std::string& folder, const std::string& name);

}  // namespace fp::ui
