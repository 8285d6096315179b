#pragma once

#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "text/memory_resources.h"
#include "text/text.h"
#include "text/text_view_map.h"

namespace fp {

// Which files and folders count as a game's ROM set.
enum class RomSets {
  kZip,         // "<name>.zip"
  kAnyArchive,  // "<name>.zip", "<name>.7z" or a folder "<name>"
};

// Answers whether a game's ROM set lies in one of the ROM folders. Relative folders resolve
// against the emulator's folder, or the working folder when that folder is empty or gone.
class RomAvailability {
 public:
  // The name tables come from `memory`, the memory of the run.
  RomAvailability(const LineList& romPaths, const std::string& emulatorPath,
                  const std::string& workingFolder, RomSets sets = RomSets::kZip,
                  std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  bool IsRomAvailable(std::string_view name) const;

 private:
  // Asks the file system itself whether a set of that name lies in the folder.
  bool HasSet(const std::string& prefix, std::string_view name) const;

  RomSets sets_;
  std::vector<std::string> extensionKeys_;  // ".zip" (and ".7z") as this system matches names
  std::vector<std::string> folders_;        // each resolved folder with its separator
  TextArena names_;                         // the keys of the two sets below
  TextViewMap archives_;                    // names whose archive lies in a listed folder
  TextViewMap others_;                      // names of listed entries that are no files
  std::vector<std::string> unlisted_;       // folders that exist but could not be listed
};

}  // namespace fp
