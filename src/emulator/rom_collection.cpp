#include "emulator/rom_collection.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "emulator/chd_header.h"
#include "emulator/shared_work.h"
#include "platform/files.h"

namespace fp {
namespace {

// The threads that read the sets ahead, at most.
constexpr std::size_t kReadingThreads = 4;
// Their names' blocks: small, so that the threads' last blocks, partly filled, cost little.
constexpr std::size_t kAheadNamesBlock = 256 << 10;

// An archive file read through the platform's file door.
class FileSource final : public ByteSource {
 public:
  FileSource(InputFile& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    return file_.ReadAt(offset, data, size) == size;
  }

 private:
  InputFile& file_;
  std::uint64_t size_;
};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders names regardless of letter case, as archive entries are matched by name.
int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]);
    const char y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The part of an archive path after its last "/".
std::string_view LastPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool InFolder(std::string_view path) {
  return path.find('/') != std::string_view::npos;
}

// Whether the file is a CHD the emulator opens.
bool IsChdFile(const std::string& path, std::uint64_t fileSize, std::string& sha1) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return false;
  FileSource source(file, fileSize);
  return IsChdImage(source, &sha1);
}

// Whether an archive path is `inner` or lies under it in a folder, regardless of letter case.
bool IsPath(std::string_view path, std::string_view inner, bool partial) {
  if (!partial) return CompareFolded(path, inner) == 0;
  return path.size() > inner.size() && path[path.size() - inner.size() - 1] == '/' &&
         CompareFolded(path.substr(path.size() - inner.size()), inner) == 0;
}

}  // namespace

struct RomCollection::Holding {
  SetForm form = SetForm::kFolder;
  std::string path;
  bool read = false;
  bool listed = false;  // a set folder's listing
  DirectoryRead state = DirectoryRead::kUnreadable;
  // Folders: their files, by name key. Archives: their entries by CRC, with `byName` ordering
  // them by name regardless of letter case.
  std::vector<ArchiveEntry> entries;
  std::vector<std::uint32_t> byName;
  // Entries inside a folder of the archive, ordered by the last part of their path.
  std::vector<std::uint32_t> byLastPart;
};

struct RomCollection::Set {
  std::vector<std::unique_ptr<Holding>> own;
  std::vector<Holding*> holdings;  // in the order they are searched
};

RomCollection::RomCollection(const std::vector<std::string>& folders)
    : given_([folders] { return folders; }) {}

RomCollection::RomCollection(std::function<std::vector<std::string>()> folders,
                             std::optional<std::vector<std::string>> guess)
    : given_(std::move(folders)), guess_(std::move(guess)) {}

RomCollection::~RomCollection() {
  stopAhead_ = true;
  if (ahead_.valid()) ahead_.wait();
}

void RomCollection::ReadAhead() {
  if (folders_ || ahead_.valid()) return;
  ahead_ = std::async(std::launch::async, [this] {
    List(guess_ ? *guess_ : given_());
    ReadListedSets();
  });
}

void RomCollection::ReadListedSets() {
  std::vector<Set*> sets;
  for (std::string_view name : folders_->ListedSets()) sets.push_back(FindSet(name));
  ReadHoldings(sets);
}

void RomCollection::ReadHoldings(const std::vector<Set*>& sets) {
  std::vector<Holding*> holdings;
  std::unordered_set<const Holding*> seen;
  for (const Set* set : sets) {
    for (Holding* holding : set->holdings) {
      if (!holding->read && seen.insert(holding).second) holdings.push_back(holding);
    }
  }
  // Reading a directory is mostly waiting for the system to open and read a file: a few threads
  // wait side by side.
  const std::size_t threads = std::clamp<std::size_t>(holdings.size() / 16, 1, kReadingThreads);
  for (std::size_t i = aheadReadings_.size(); i < threads; ++i) {
    aheadReadings_.push_back(std::make_unique<Reading>(kAheadNamesBlock));
  }
  ShareOut(
      holdings.size(), threads,
      [&](std::size_t thread, std::size_t at) { Read(*holdings[at], *aheadReadings_[thread]); },
      &stopAhead_);
}

void RomCollection::ReadyToShare(const std::vector<std::string_view>& sets) {
  Ready();
  std::vector<Set*> asked;
  for (std::string_view name : sets) {
    if (name.empty()) continue;
    std::string key = FileNameKey(name);
    if (auto known = sets_.find(key); known != sets_.end()) {
      asked.push_back(known->second.get());
      continue;
    }
    // A set that is nowhere takes no room: asked when shared, it is found nowhere all the same.
    std::vector<SetPlace> places = folders_->Places(name);
    if (!places.empty()) asked.push_back(MakeSet(std::move(key), std::move(places)));
  }
  ReadHoldings(asked);
  shared_ = true;
}

void RomCollection::Ready() {
  // The reading ahead ends before any answer, so that the holdings are read by one thread at a
  // time; what it raised is raised here.
  if (ahead_.valid()) ahead_.get();
  if (!settled_ && !fromGuess_) Settled();
}

bool RomCollection::AnswerFromGuess() {
  fromGuess_ = guess_.has_value();
  return fromGuess_;
}

bool RomCollection::Settled() {
  if (ahead_.valid()) ahead_.get();
  if (settled_) return true;
  std::vector<std::string> folders = given_();
  fromGuess_ = false;
  settled_ = true;
  if (folders_ && folders == listed_) return true;
  // A wrong guess: what was read of it is no answer.
  shared_ = false;
  sets_.clear();
  ownArchives_.clear();
  List(std::move(folders));
  return false;
}

void RomCollection::List(std::vector<std::string> folders) {
  listed_ = std::move(folders);
  folders_ = std::make_unique<RomFolders>(listed_);
}

RomCollection::Set* RomCollection::FindSet(std::string_view name) {
  if (name.empty()) return nullptr;
  std::string key = FileNameKey(name);
  if (auto known = sets_.find(key); known != sets_.end()) return known->second.get();
  if (shared_) return nullptr;
  return MakeSet(std::move(key), folders_->Places(name));
}

RomCollection::Set* RomCollection::MakeSet(std::string key, std::vector<SetPlace> places) {
  auto set = std::make_unique<Set>();
  auto made = [](SetPlace& place) {
    auto holding = std::make_unique<Holding>();
    holding->form = place.form;
    holding->path = std::move(place.path);
    return holding;
  };
  for (SetPlace& place : places) {
    if (place.form == SetForm::kFolderZip || place.form == SetForm::kFolderSevenZip) {
      std::unique_ptr<Holding>& shared = ownArchives_[place.path];
      if (!shared) shared = made(place);
      set->holdings.push_back(shared.get());
      continue;
    }
    set->holdings.push_back(set->own.emplace_back(made(place)).get());
  }
  return sets_.emplace(std::move(key), std::move(set)).first->second.get();
}

const RomCollection::Holding& RomCollection::Read(Holding& holding, Reading& reading) {
  if (holding.read) return holding;
  holding.read = true;
  if (holding.form == SetForm::kFolder) {
    for (const FolderEntry& entry : ListFolderEntries(holding.path, holding.listed)) {
      if (entry.kind != EntryKind::kFile) continue;
      holding.entries.push_back(
          {reading.names.Store(FileNameKey(entry.name)), entry.size, 0, false});
    }
    std::sort(holding.entries.begin(), holding.entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
    holding.state = DirectoryRead::kRead;
    return holding;
  }
  InputFile file;
  int error = 0;
  if (!file.Open(holding.path, error)) return holding;
  FileSource source(file, file.SizeHint());
  const bool zip = holding.form == SetForm::kZip || holding.form == SetForm::kFolderZip;
  reading.entries.clear();
  holding.state = zip ? ReadZipDirectory(source, reading.names, reading.entries)
                      : ReadSevenZipDirectory(source, reading.names, reading.entries);
  holding.entries.assign(reading.entries.begin(), reading.entries.end());
  std::stable_sort(holding.entries.begin(), holding.entries.end(),
                   [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.crc < b.crc; });
  holding.byName.resize(holding.entries.size());
  for (std::uint32_t i = 0; i < holding.byName.size(); ++i) holding.byName[i] = i;
  std::stable_sort(holding.byName.begin(), holding.byName.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return CompareFolded(holding.entries[a].name, holding.entries[b].name) < 0;
                   });
  holding.byLastPart.reserve(static_cast<std::size_t>(
      std::count_if(holding.entries.begin(), holding.entries.end(),
                    [](const ArchiveEntry& entry) { return InFolder(entry.name); })));
  for (std::uint32_t i = 0; i < holding.entries.size(); ++i) {
    if (InFolder(holding.entries[i].name)) holding.byLastPart.push_back(i);
  }
  std::stable_sort(
      holding.byLastPart.begin(), holding.byLastPart.end(), [&](std::uint32_t a, std::uint32_t b) {
        return CompareFolded(LastPart(holding.entries[a].name), LastPart(holding.entries[b].name)) <
               0;
      });
  return holding;
}

RomLookup RomCollection::FindInFolder(Holding& holding, std::string_view name) {
  const Holding& read = Read(holding);
  const std::string key = FileNameKey(name);
  if (read.listed) {
    auto at =
        std::lower_bound(read.entries.begin(), read.entries.end(), key,
                         [](const ArchiveEntry& e, const std::string& k) { return e.name < k; });
    if (at == read.entries.end() || at->name != key) return {};
  }
  // The emulator opens the file itself: one it may not open is not there, and a folder it may
  // search but not list still gives up its files.
  const std::string path = read.path + PathSeparator() + std::string(name);
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return {};
  return {true, file.SizeHint(), false, 0, path};
}

namespace {

// The first entry of an archive's directory that the emulator takes for a ROM, in the order of
// its search: by CRC and name, by CRC and name in a folder, by CRC alone, by name, by name in a
// folder.
const ArchiveEntry* Search(const std::vector<ArchiveEntry>& entries,
                           const std::vector<std::uint32_t>& byName,
                           const std::vector<std::uint32_t>& byLastPart, std::string_view inner,
                           std::optional<std::uint32_t> crc) {
  if (crc) {
    auto [first, last] = std::equal_range(
        entries.begin(), entries.end(), ArchiveEntry{{}, 0, *crc, true},
        [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.crc < b.crc; });
    for (const bool partial : {false, true}) {
      for (auto at = first; at != last; ++at) {
        if (at->hasCrc && IsPath(at->name, inner, partial)) return &*at;
      }
    }
    for (auto at = first; at != last; ++at) {
      if (at->hasCrc) return &*at;
    }
  }
  auto at = std::lower_bound(byName.begin(), byName.end(), inner, [&](std::uint32_t i, auto n) {
    return CompareFolded(entries[i].name, n) < 0;
  });
  if (at != byName.end() && CompareFolded(entries[*at].name, inner) == 0) return &entries[*at];
  const std::string_view part = LastPart(inner);
  auto from = std::lower_bound(
      byLastPart.begin(), byLastPart.end(), part,
      [&](std::uint32_t i, auto n) { return CompareFolded(LastPart(entries[i].name), n) < 0; });
  for (; from != byLastPart.end() && CompareFolded(LastPart(entries[*from].name), part) == 0;
       ++from) {
    if (IsPath(entries[*from].name, inner, true)) return &entries[*from];
  }
  return nullptr;
}

}  // namespace

RomLookup RomCollection::FindRom(std::string_view set, std::string_view name,
                                 std::optional<std::uint32_t> crc) {
  Ready();
  Set* found = FindSet(set);
  if (!found || name.empty()) return {};
  // In a ROM folder's own archive, the set is a folder.
  std::string inFolder;
  for (Holding* holding : found->holdings) {
    if (holding->form == SetForm::kFolder) {
      RomLookup file = FindInFolder(*holding, name);
      if (file.found) return file;
      continue;
    }
    const Holding& read = Read(*holding);
    if (read.state != DirectoryRead::kRead) continue;
    const bool own = read.form == SetForm::kFolderZip || read.form == SetForm::kFolderSevenZip;
    if (own && inFolder.empty()) inFolder = std::string(set) + "/" + std::string(name);
    if (const ArchiveEntry* entry =
            Search(read.entries, read.byName, read.byLastPart, own ? inFolder : name, crc)) {
      return {true, entry->size, entry->hasCrc, entry->crc, {}};
    }
  }
  return {};
}

std::optional<std::uint32_t> RomCollection::FileCrc(const std::string& path) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return std::nullopt;
  std::uint32_t crc = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::ptrdiff_t n = file.Read(buffer.data(), buffer.size(), error);
    if (n < 0) return std::nullopt;
    if (n == 0) return crc;
    crc = Crc32(std::string_view(buffer.data(), static_cast<std::size_t>(n)), crc);
  }
}

std::optional<std::string> RomCollection::FindDisk(std::string_view set, std::string_view disk) {
  Ready();
  Set* found = FindSet(set);
  if (!found || disk.empty()) return std::nullopt;
  const std::string file = std::string(disk) + ".chd";
  for (Holding* holding : found->holdings) {
    if (holding->form != SetForm::kFolder) continue;
    const RomLookup chd = FindInFolder(*holding, file);
    std::string sha1;
    if (chd.found && IsChdFile(chd.folderFile, chd.size, sha1)) return sha1;
  }
  return std::nullopt;
}

}  // namespace fp
