#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/text.h"

namespace fp {

// The forms a set takes in a ROM folder, in the order the emulator looks for a file in them. A
// ROM folder's own archive, "<folder>.zip" beside it, holds sets as folders ("<set>/<rom>").
enum class SetForm { kFolder, kZip, kFolderZip, kSevenZip, kFolderSevenZip };

// One form of a set in one ROM folder: `path` is the folder, the archive or the ROM folder's own
// archive. `listed` is false for a set folder found by asking for it (its ROM folder could not
// be listed).
struct SetPlace {
  std::size_t folder = 0;  // which ROM folder, by its place in the search
  SetForm form = SetForm::kFolder;
  std::string path;
};

// The ROM folders, each listed once: what each holds under a set's name (a folder "<name>", an
// archive "<name>.zip" or "<name>.7z", matched as the system matches file names). Folders named
// twice, by the same text or by two names of one folder (links), are listed once and searched
// where they first come. A folder that exists but cannot be listed is asked set by set.
class RomFolders {
 public:
  // `folders` are absolute, each ending with the separator.
  explicit RomFolders(const std::vector<std::string>& folders);

  // The places of a set in the order the emulator searches them: folder by folder, each in the
  // order of SetForm. The ROM folders' own archives are places of every set.
  std::vector<SetPlace> Places(std::string_view set) const;
  // Whether a ROM folder holds "<set>.zip"; with `anyForm`, "<set>.7z" or a folder "<set>" too.
  bool HoldsSet(std::string_view set, bool anyForm) const;
  // The names (as file-name keys) of the sets the listings hold, each once.
  std::vector<std::string_view> ListedSets() const;
  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  struct Entry {
    std::size_t folder;
    SetForm form;
    std::string fileName;
  };
  // Asks the system for the set in a folder that could not be listed.
  void Probe(std::size_t folder, std::string_view set, std::vector<SetPlace>& places) const;

  std::vector<std::string> folders_;    // each ROM folder once, in the search's order
  std::vector<bool> first_;             // whether it is the first name of its folder
  std::vector<bool> unlisted_;          // exists but could not be listed
  std::vector<std::string> ownZip_;     // "<folder>.zip" when there is one
  std::vector<std::string> ownSevenZ_;  // "<folder>.7z" when there is one
  std::unordered_map<std::string, std::vector<Entry>> sets_;  // by file-name key, in order
};

// Which files and folders count as a game's ROM set.
enum class RomSets {
  kZip,         // "<name>.zip"
  kAnyArchive,  // "<name>.zip", "<name>.7z" or a folder "<name>"
};

// Answers whether a game's ROM set lies in one of the ROM folders. Relative folders resolve
// against the emulator's folder, or the working folder when that folder is empty or gone.
class RomAvailability {
 public:
  RomAvailability(const LineList& romPaths, const std::string& emulatorPath,
                  const std::string& workingFolder, RomSets sets = RomSets::kZip);
  bool IsRomAvailable(std::string_view name) const;

 private:
  RomSets sets_;
  RomFolders folders_;
};

}  // namespace fp
