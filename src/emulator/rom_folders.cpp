/*
 * Lists each ROM folder once and files every entry that stands for a set (a folder, a ".zip" or a
 * ".7z") under the set's file-name key, with the index of its ROM folder. Places answers a set
 * from these listings, asks the system directly for folders that could not be listed and for names
 * that reach into a subfolder, adds each folder's own archives, and orders each folder's places by
 * SetForm. HoldsSet asks the same question but counts only some forms, and RomAvailability answers
 * through it.
 */
#include "emulator/rom_folders.h"

#include <algorithm>
#include <unordered_set>

#include "emulator/emulator.h"
#include "platform/files.h"

namespace fp {
namespace {

// The set a folder entry stands for, and in which form; false for an entry that is none.
bool SetOfEntry(const FolderEntry& entry, std::string& key, SetForm& form) {
  // The key is set even when false is returned; a folder keeps its whole name as its key.
  key = FileNameKey(entry.name);
  if (entry.kind == EntryKind::kFolder) {
    form = SetForm::kFolder;
    return true;
  }
  if (entry.kind != EntryKind::kFile) return false;
  for (const auto& [extension, kind] :
       {std::pair{".zip", SetForm::kZip}, std::pair{".7z", SetForm::kSevenZip}}) {
    // The extension goes through FileNameKey like the name, so both compare in the same form:
    // "pacman.zip" has size 10 and the suffix has size 4, so the match starts at 6 and the key
    // becomes "pacman".
    const std::string suffix = FileNameKey(extension);
    if (key.size() >= suffix.size() &&
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
      key.resize(key.size() - suffix.size());
      form = kind;
      return true;
    }
  }
  return false;
}

bool InSubfolder(std::string_view name) {
  return name.find('/') != std::string_view::npos ||
         name.find(PathSeparator()) != std::string_view::npos;
}

// A ROM folder's own archive: its path without the last separator, with the extension.
std::string OwnArchive(const std::string& folder, const char* extension) {
  std::string path = folder;
  while (!path.empty() && path.back() == PathSeparator()) path.pop_back();
  // A path cut back to nothing, or one ending in ':', gets no own archive.
  if (path.empty() || path.back() == ':') return {};
  path += extension;
  return FileExists(path) ? path : std::string();
}

}  // namespace

RomFolders::RomFolders(const std::vector<std::string>& folders) {
  std::unordered_set<std::string> seenNames;
  std::vector<FolderIdentity> seenFolders;
  for (const std::string& folder : folders) {
    // Only kept folders are pushed, so `index` is each entry's place in folders_ and in the
    // parallel vectors.
    if (!seenNames.insert(FileNameKey(folder)).second) continue;
    const std::size_t index = folders_.size();
    folders_.push_back(folder);
    ownZip_.push_back(OwnArchive(folder, ".zip"));
    ownSevenZ_.push_back(OwnArchive(folder, ".7z"));
    // Another name of a folder listed before holds nothing new: the search has been there.
    FolderIdentity identity;
    const bool known = IdentityOfFolder(folder, identity);
    // A folder whose identity cannot be learnt counts as first. A later name of a known folder is
    // neither listed nor probed, but it still gets its own archives.
    const bool first =
        !known || std::find(seenFolders.begin(), seenFolders.end(), identity) == seenFolders.end();
    if (known && first) seenFolders.push_back(identity);
    first_.push_back(first);
    bool listed = false;
    std::vector<FolderEntry> entries;
    if (first) entries = ListFolderEntries(folder, listed, EntrySizes::kNotWanted);
    // A folder is unlisted only when it is first, its listing failed and it exists; such a folder
    // is probed set by set in Places and HoldsSet.
    unlisted_.push_back(first && !listed && FolderExists(folder));
    std::string key;
    SetForm form = SetForm::kFolder;
    for (FolderEntry& entry : entries) {
      if (!SetOfEntry(entry, key, form) || (form == SetForm::kFolder && key.empty())) continue;
      sets_[key].push_back({index, form, std::move(entry.name)});
    }
  }
}

void RomFolders::Probe(std::size_t folder, std::string_view set,
                       std::vector<SetPlace>& places) const {
  const std::string path = folders_[folder] + std::string(set);
  // An empty set would make `path` the ROM folder itself, so it is not taken as a set folder.
  if (!set.empty() && FolderExists(path)) places.push_back({folder, SetForm::kFolder, path});
  if (FileExists(path + ".zip")) places.push_back({folder, SetForm::kZip, path + ".zip"});
  if (FileExists(path + ".7z")) places.push_back({folder, SetForm::kSevenZip, path + ".7z"});
}

std::vector<SetPlace> RomFolders::Places(std::string_view set) const {
  std::vector<SetPlace> places;
  auto listed = sets_.find(FileNameKey(set));
  for (std::size_t folder = 0; folder < folders_.size(); ++folder) {
    const std::size_t start = places.size();
    // Names holding a separator are never in a listing, so they are always probed.
    if (unlisted_[folder] || InSubfolder(set)) {
      Probe(folder, set, places);
    } else if (listed != sets_.end()) {
      for (const Entry& entry : listed->second) {
        if (entry.folder == folder) {
          places.push_back({folder, entry.form, folders_[folder] + entry.fileName});
        }
      }
    }
    if (!ownZip_[folder].empty()) places.push_back({folder, SetForm::kFolderZip, ownZip_[folder]});
    if (!ownSevenZ_[folder].empty()) {
      places.push_back({folder, SetForm::kFolderSevenZip, ownSevenZ_[folder]});
    }
    // Only this folder's places are sorted, so the search stays folder by folder. Being stable,
    // the sort keeps the listing's order within one form. For example, a listed "pacman.7z" and
    // folder "pacman" plus an own zip give folder, own zip, 7z.
    std::stable_sort(places.begin() + static_cast<std::ptrdiff_t>(start), places.end(),
                     [](const SetPlace& a, const SetPlace& b) { return a.form < b.form; });
  }
  return places;
}

bool RomFolders::HoldsSet(std::string_view set, bool anyForm) const {
  // A set's zip always counts; with anyForm, its folder and 7z count too. Own archives never
  // count.
  auto counts = [anyForm](SetForm form) {
    return form == SetForm::kZip ||
           (anyForm && (form == SetForm::kFolder || form == SetForm::kSevenZip));
  };
  if (!InSubfolder(set)) {
    auto listed = sets_.find(FileNameKey(set));
    if (listed != sets_.end() &&
        std::any_of(listed->second.begin(), listed->second.end(),
                    [&](const Entry& entry) { return counts(entry.form); })) {
      return true;
    }
  }
  // A name that reaches into a subfolder is in no listing, and a folder that could not be
  // listed is asked for the set itself.
  for (std::size_t folder = 0; folder < folders_.size(); ++folder) {
    // Listed folders were answered by the lookup above unless the name reaches into a subfolder.
    if (!unlisted_[folder] && !InSubfolder(set)) continue;
    std::vector<SetPlace> places;
    Probe(folder, set, places);
    if (std::any_of(places.begin(), places.end(),
                    [&](const SetPlace& place) { return counts(place.form); })) {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> RomFolders::ListedSets() const {
  std::vector<std::string_view> names;
  names.reserve(sets_.size());
  // The views point into the keys of sets_, which only the constructor fills, so they last as long
  // as this object.
  for (const auto& [key, entries] : sets_) names.push_back(key);
  return names;
}

RomAvailability::RomAvailability(const LineList& romPaths, const std::string& emulatorPath,
                                 const std::string& workingFolder, RomSets sets)
    : sets_(sets), folders_(ResolveRomFolders(romPaths, emulatorPath, workingFolder)) {}

bool RomAvailability::IsRomAvailable(std::string_view name) const {
  // kZip counts only "<name>.zip".
  return folders_.HoldsSet(name, sets_ == RomSets::kAnyArchive);
}

}  // namespace fp
