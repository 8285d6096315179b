#include "emulator/rom_folders.h"

#include <algorithm>
#include <unordered_set>

#include "emulator/emulator.h"
#include "platform/files.h"

namespace fp {

RomAvailability::RomAvailability(const LineList& romPaths, const std::string& emulatorPath,
                                 const std::string& workingFolder, RomSets sets,
                                 std::pmr::memory_resource* memory)
    : sets_(sets), archives_(memory), others_(memory) {
  extensionKeys_.push_back(FileNameKey(".zip"));
  if (sets_ == RomSets::kAnyArchive) extensionKeys_.push_back(FileNameKey(".7z"));
  // Each folder is read once; the games' sets are then looked up by name.
  for (std::string& prefix : ResolveRomFolders(romPaths, emulatorPath, workingFolder)) {
    folders_.push_back(prefix);
    bool listed = false;
    std::unordered_set<std::string> files;
    for (const std::string& file : ListFolderFiles(prefix, listed)) {
      std::string key = FileNameKey(file);
      for (const std::string& extension : extensionKeys_) {
        if (key.size() >= extension.size() &&
            key.compare(key.size() - extension.size(), extension.size(), extension) == 0) {
          const std::string_view name =
              std::string_view(key).substr(0, key.size() - extension.size());
          if (archives_.Find(name) == nullptr) archives_.InsertOrAssign(names_.Store(name), {});
        }
      }
      if (sets_ == RomSets::kAnyArchive) files.insert(std::move(key));
    }
    // A folder that exists but cannot be listed is asked file by file.
    if (!listed && FolderExists(prefix)) unlisted_.push_back(prefix);
    if (listed && sets_ == RomSets::kAnyArchive) {
      // Entries that are no regular files may be folders; those are asked for when wanted.
      bool ok = false;
      for (const std::string& entry : ListFolder(prefix, ok)) {
        std::string key = FileNameKey(entry);
        if (files.count(key) == 0 && others_.Find(key) == nullptr) {
          others_.InsertOrAssign(names_.Store(key), {});
        }
      }
    }
  }
}

bool RomAvailability::HasSet(const std::string& prefix, std::string_view name) const {
  const std::string path = prefix + std::string(name);
  if (FileExists(path + ".zip")) return true;
  if (sets_ == RomSets::kZip) return false;
  return FileExists(path + ".7z") || (!name.empty() && FolderExists(path));
}

bool RomAvailability::IsRomAvailable(std::string_view name) const {
  // A name that reaches into a subfolder is not in any listing: ask for the file itself.
  if (name.find('/') != std::string_view::npos ||
      name.find(PathSeparator()) != std::string_view::npos) {
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const std::string& prefix) { return HasSet(prefix, name); });
  }
  const std::string key = FileNameKey(name);
  if (archives_.Find(key) != nullptr) return true;
  if (!name.empty() && others_.Find(key) != nullptr &&
      std::any_of(folders_.begin(), folders_.end(), [&](const std::string& prefix) {
        return FolderExists(prefix + std::string(name));
      })) {
    return true;
  }
  return std::any_of(unlisted_.begin(), unlisted_.end(),
                     [&](const std::string& prefix) { return HasSet(prefix, name); });
}

}  // namespace fp
