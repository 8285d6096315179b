#include "emulator/rom_collection.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/files.h"

namespace fp {
namespace {

// An archive file read through the platform's file door.
class FileSource final : public ByteSource {
 public:
  FileSource(InputFile& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    if (!file_.Seek(offset)) return false;
    int error = 0;
    while (size > 0) {
      const std::ptrdiff_t n = file_.Read(data, size, error);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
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

std::uint64_t BigEndian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// Whether the file starts with a CHD header the emulator can open: its tag, a version it knows
// with that version's header length, and (for version 5) a block map within the file.
bool IsChdFile(const std::string& path, std::uint64_t fileSize) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return false;
  unsigned char header[124];
  FileSource source(file, fileSize);
  if (fileSize < 16 || !source.ReadAt(0, reinterpret_cast<char*>(header), 16) ||
      std::memcmp(header, "MComprHD", 8) != 0) {
    return false;
  }
  const std::uint64_t length = BigEndian(header + 8, 4);
  const std::uint64_t version = BigEndian(header + 12, 4);
  if (version == 3 || version == 4)
    return length == (version == 3 ? 120u : 108u) && fileSize >= length;
  if (version != 5 || length != 124 || fileSize < 124 ||
      !source.ReadAt(0, reinterpret_cast<char*>(header), 124)) {
    return false;
  }
  const std::uint64_t compressor = BigEndian(header + 16, 4);
  const std::uint64_t logical = BigEndian(header + 32, 8);
  const std::uint64_t mapOffset = BigEndian(header + 40, 8);
  const std::uint64_t hunkBytes = BigEndian(header + 56, 4);
  const std::uint64_t unitBytes = BigEndian(header + 60, 4);
  if (hunkBytes == 0 || unitBytes == 0 || mapOffset > fileSize) return false;
  const std::uint64_t hunks = logical / hunkBytes + (logical % hunkBytes != 0 ? 1 : 0);
  // An uncompressed map holds 4 bytes a block; a compressed one starts with a 16-byte header.
  const std::uint64_t mapSize = compressor == 0 ? hunks * 4 : 16;
  return hunks <= fileSize && mapSize <= fileSize - mapOffset;
}

}  // namespace

struct RomCollection::Holding {
  std::size_t folder = 0;
  Kind kind = Kind::kFolder;
  std::string fileName;  // as the folder lists it
  bool read = false;
  DirectoryRead state = DirectoryRead::kUnreadable;
  // Folders: their files, by name key. Archives: their entries by CRC, with `byName` ordering
  // them by name regardless of letter case.
  std::vector<ArchiveEntry> entries;
  std::vector<std::uint32_t> byName;
  // Entries inside a folder of the archive, ordered by the last part of their path.
  std::vector<std::uint32_t> byLastPart;
};

struct RomCollection::Set {
  std::vector<Holding> holdings;  // in the order they are searched
};

RomCollection::RomCollection(const std::vector<std::string>& folders) : given_(folders) {}

RomCollection::~RomCollection() {
  stopAhead_ = true;
  if (ahead_.valid()) ahead_.wait();
}

void RomCollection::ReadAhead() {
  if (listed_ || ahead_.valid()) return;
  ahead_ = std::async(std::launch::async, [this] {
    List(given_);
    for (auto& [key, set] : sets_) {
      for (Holding& holding : set->holdings) {
        if (stopAhead_) return;
        Read(holding);
      }
    }
  });
}

void RomCollection::Ready() {
  if (ahead_.valid()) {
    stopAhead_ = true;
    ahead_.get();
  }
  if (!listed_) List(given_);
}

void RomCollection::List(const std::vector<std::string>& folders) {
  listed_ = true;
  const std::string zip = FileNameKey(".zip");
  const std::string sevenZip = FileNameKey(".7z");
  std::unordered_set<std::string> seen;
  for (const std::string& folder : folders) {
    if (!seen.insert(FileNameKey(folder)).second) continue;
    const std::size_t index = folders_.size();
    folders_.push_back(folder);
    bool ok = false;
    for (FolderEntry& entry : ListFolderEntries(folder, ok)) {
      std::string key = FileNameKey(entry.name);
      Kind kind = Kind::kFolder;
      if (entry.kind == EntryKind::kFile) {
        auto endsWith = [&](const std::string& suffix) {
          return key.size() > suffix.size() &&
                 key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (endsWith(zip)) {
          kind = Kind::kZip;
          key.resize(key.size() - zip.size());
        } else if (endsWith(sevenZip)) {
          kind = Kind::kSevenZip;
          key.resize(key.size() - sevenZip.size());
        } else {
          continue;
        }
      } else if (entry.kind != EntryKind::kFolder) {
        continue;
      }
      std::unique_ptr<Set>& set = sets_[std::move(key)];
      if (!set) set = std::make_unique<Set>();
      Holding& holding = set->holdings.emplace_back();
      holding.folder = index;
      holding.kind = kind;
      holding.fileName = std::move(entry.name);
    }
  }
  for (auto& [key, set] : sets_) {
    std::stable_sort(set->holdings.begin(), set->holdings.end(),
                     [](const Holding& a, const Holding& b) {
                       return a.folder != b.folder ? a.folder < b.folder : a.kind < b.kind;
                     });
  }
}

RomCollection::Set* RomCollection::FindSet(std::string_view set) {
  Ready();
  if (set.empty()) return nullptr;
  auto found = sets_.find(FileNameKey(set));
  return found == sets_.end() ? nullptr : found->second.get();
}

bool RomCollection::HasSet(std::string_view set) {
  Ready();
  return !set.empty() && sets_.count(FileNameKey(set)) != 0;
}

const RomCollection::Holding& RomCollection::Read(Holding& holding) {
  if (holding.read) return holding;
  holding.read = true;
  const std::string path = folders_[holding.folder] + holding.fileName;
  if (holding.kind == Kind::kFolder) {
    bool ok = false;
    for (const FolderEntry& entry : ListFolderEntries(path, ok)) {
      if (entry.kind != EntryKind::kFile) continue;
      holding.entries.push_back({names_.Store(FileNameKey(entry.name)), entry.size, 0, false});
    }
    std::sort(holding.entries.begin(), holding.entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
    holding.state = DirectoryRead::kRead;
    return holding;
  }
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return holding;
  FileSource source(file, file.SizeHint());
  holding.state = holding.kind == Kind::kZip
                      ? ReadZipDirectory(source, names_, holding.entries)
                      : ReadSevenZipDirectory(source, names_, holding.entries);
  std::stable_sort(holding.entries.begin(), holding.entries.end(),
                   [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.crc < b.crc; });
  holding.byName.resize(holding.entries.size());
  for (std::uint32_t i = 0; i < holding.byName.size(); ++i) holding.byName[i] = i;
  std::stable_sort(holding.byName.begin(), holding.byName.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return CompareFolded(holding.entries[a].name, holding.entries[b].name) < 0;
                   });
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

RomLookup RomCollection::FindRom(std::string_view set, std::string_view name,
                                 std::optional<std::uint32_t> crc) {
  Set* found = FindSet(set);
  if (!found || name.empty()) return {};
  const std::string key = FileNameKey(name);
  for (Holding& holding : found->holdings) {
    const Holding& read = Read(holding);
    const std::vector<ArchiveEntry>& entries = read.entries;
    if (read.kind == Kind::kFolder) {
      auto at =
          std::lower_bound(entries.begin(), entries.end(), key,
                           [](const ArchiveEntry& e, const std::string& k) { return e.name < k; });
      if (at != entries.end() && at->name == key) return {true, at->size, false, 0};
      continue;
    }
    if (read.state != DirectoryRead::kRead) continue;
    auto answer = [](const ArchiveEntry& e) { return RomLookup{true, e.size, e.hasCrc, e.crc}; };
    // A ROM name holds no "/", so a path that ends in "/" and the name is one whose last part
    // is the name.
    const bool plainName = !InFolder(name);
    if (crc) {
      auto [first, last] = std::equal_range(
          entries.begin(), entries.end(), ArchiveEntry{{}, 0, *crc, true},
          [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.crc < b.crc; });
      for (auto at = first; at != last; ++at) {
        if (at->hasCrc && CompareFolded(at->name, name) == 0) return answer(*at);
      }
      for (auto at = first; at != last; ++at) {
        if (at->hasCrc && plainName && InFolder(at->name) &&
            CompareFolded(LastPart(at->name), name) == 0) {
          return answer(*at);
        }
      }
      for (auto at = first; at != last; ++at) {
        if (at->hasCrc) return answer(*at);
      }
    }
    auto at = std::lower_bound(
        read.byName.begin(), read.byName.end(), name,
        [&](std::uint32_t i, std::string_view n) { return CompareFolded(entries[i].name, n) < 0; });
    if (at != read.byName.end() && CompareFolded(entries[*at].name, name) == 0) {
      return answer(entries[*at]);
    }
    if (!plainName) continue;
    auto part = std::lower_bound(read.byLastPart.begin(), read.byLastPart.end(), name,
                                 [&](std::uint32_t i, std::string_view n) {
                                   return CompareFolded(LastPart(entries[i].name), n) < 0;
                                 });
    if (part != read.byLastPart.end() && CompareFolded(LastPart(entries[*part].name), name) == 0) {
      return answer(entries[*part]);
    }
  }
  return {};
}

std::optional<std::uint32_t> RomCollection::FolderFileCrc(std::string_view set,
                                                          std::string_view name) {
  Set* found = FindSet(set);
  if (!found || name.empty()) return std::nullopt;
  const std::string key = FileNameKey(name);
  for (Holding& holding : found->holdings) {
    if (holding.kind != Kind::kFolder) continue;
    const std::vector<ArchiveEntry>& entries = Read(holding).entries;
    auto at =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [](const ArchiveEntry& e, const std::string& k) { return e.name < k; });
    if (at == entries.end() || at->name != key) continue;
    InputFile file;
    int error = 0;
    const std::string path =
        folders_[holding.folder] + holding.fileName + PathSeparator() + std::string(name);
    if (!file.Open(path, error)) return std::nullopt;
    std::uint32_t crc = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const std::ptrdiff_t n = file.Read(buffer.data(), buffer.size(), error);
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      crc = Crc32(std::string_view(buffer.data(), static_cast<std::size_t>(n)), crc);
    }
    return crc;
  }
  return std::nullopt;
}

bool RomCollection::HasDisk(std::string_view set, std::string_view disk) {
  Set* found = FindSet(set);
  if (!found || disk.empty()) return false;
  const std::string key = FileNameKey(std::string(disk) + ".chd");
  for (Holding& holding : found->holdings) {
    if (holding.kind != Kind::kFolder) continue;
    const Holding& read = Read(holding);
    auto at =
        std::lower_bound(read.entries.begin(), read.entries.end(), key,
                         [](const ArchiveEntry& e, const std::string& k) { return e.name < k; });
    if (at == read.entries.end() || at->name != key) continue;
    const std::string folder = folders_[holding.folder] + holding.fileName + PathSeparator();
    if (IsChdFile(folder + std::string(disk) + ".chd", at->size)) return true;
  }
  return false;
}

}  // namespace fp
