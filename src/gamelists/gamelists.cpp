#include "gamelists/gamelists.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <memory>
#include <numeric>
#include <thread>

#include "platform/files.h"
#include "platform/run_error.h"

namespace fp {
namespace {

struct GroupLists {
  int parents;
  int all;
};

// Each group's two lists follow each other in saving order, in the order of the groups.
GroupLists ListsOf(CategoryGroup group) {
  static_assert(kFighter == 0 && kMaze == 2 && kPlatform == 4 && kMisc == 6 && kPuzzle == 8 &&
                kShooter == 10 && kSports == 12 && kSportsAll == 13);
  static_assert(static_cast<int>(CategoryGroup::kMaze) == 1 &&
                static_cast<int>(CategoryGroup::kMisc) == 3 &&
                static_cast<int>(CategoryGroup::kSports) == 6);
  const int parents = 2 * static_cast<int>(group);
  return {parents, parents + 1};
}

}  // namespace

void AppendGamelistLine(const GameRecord& r, std::string& line) {
  auto field = [&line](const std::string& value) {
    line.append(value);
    line.push_back('|');
  };
  line.push_back('|');
  field(r.description);
  field(r.name);
  field(r.year);
  field(r.manufacturer);
  field(r.cloneof);
  field(r.romof);
  field(r.category);
  field(r.versionAdded);
  line.append(r.availability);
  line.append("|mame|arcade||");
  field(r.favourite);
  field(r.screen);
  field(r.orientation);
  field(r.resolution);
  field(r.aspect);
  field(r.refresh);
  field(r.colourDepth);
  field(r.stereo);
  field(r.control);
  field(r.buttons);
  field(r.players);
  field(r.coins);
  field(r.details);
  field(r.status);
  field(r.soundStatus);
  line.append(r.colourStatus);
  line.append("|||||||||");
}

std::string FormatGamelistLine(const GameRecord& record) {
  std::string line;
  line.reserve(256);
  AppendGamelistLine(record, line);
  return line;
}

CategoryGroup CategoryGroupOf(std::string_view category) {
  static constexpr std::pair<std::string_view, CategoryGroup> kGroups[] = {
      {"Maze", CategoryGroup::kMaze},       {"Shooter", CategoryGroup::kShooter},
      {"Fighter", CategoryGroup::kFighter}, {"Puzzle", CategoryGroup::kPuzzle},
      {"Sports", CategoryGroup::kSports},   {"Platform", CategoryGroup::kPlatform}};
  for (const auto& [prefix, group] : kGroups) {
    if (category.substr(0, prefix.size()) == prefix) return group;
  }
  return CategoryGroup::kMisc;
}

const char* GamelistFileName(int id) {
  static constexpr const char* kNames[kGamelistCount] = {
      "Fighter.atf",      "Fighter_all.atf", "Maze.atf",     "Maze_all.atf",   "Platform.atf",
      "Platform_all.atf", "Misc.atf",        "Misc_all.atf", "Puzzle.atf",     "Puzzle_all.atf",
      "Shooter.atf",      "Shooter_all.atf", "Sports.atf",   "Sports_all.atf", "All.atf",
      "Originals.atf",    "Favorites.atf"};
  return kNames[id];
}

Gamelists::Gamelists(const Collation& collation, std::pmr::memory_resource* memory)
    : collation_(collation), memory_(memory) {
  lists_.reserve(kGamelistCount);
  for (int id = 0; id < kGamelistCount; ++id) lists_.emplace_back(memory_);
}

void Gamelists::FileGameRecord(GameRecord& record, const Favourites& favourites,
                               bool filterAvailable) {
  sorted_ = false;
  if (record.cloneof.empty()) record.cloneof = "None";
  if (record.romof.empty()) record.romof = "None";
  const bool favourite = favourites.IsFavourite(record.name);
  record.favourite = favourite ? "Favorite" : "";
  const auto id = static_cast<std::uint32_t>(member_.size());
  scratch_.clear();
  AppendGamelistLine(record, scratch_);
  lines_.push_back(text_.Store(scratch_));
  member_.push_back(0);
  if (favourite) Append(kFavorites, id);
  if (filterAvailable && record.availability == "No") return;
  GroupLists group = ListsOf(CategoryGroupOf(record.category));
  if (record.cloneof != "None") {
    Append(kAll, id);
    Append(group.all, id);
  } else {
    Append(kOriginals, id);
    Append(kAll, id);
    Append(group.parents, id);
    Append(group.all, id);
  }
}

namespace {

// A line's place in the sort: its key's first eight bytes, big-endian, decide most comparisons
// without touching the rest of the key. Equal keys keep filing order: the line number breaks
// ties. With simple keys the rest is the line itself, ranked byte by byte as it is compared, so
// that no key is stored; bytes of rank 0 are left out, and lines whose ranks tie are ordered by
// their full sort keys.
struct SortEntry {
  std::uint64_t prefix;
  std::string_view rest;
  std::uint32_t line;
  bool head = false;  // the rest is only the beginning of the key (Collation::KeyHead)
};

SortEntry MakeEntry(std::string_view key, std::uint32_t line, const unsigned char* ranks) {
  std::uint64_t prefix = 0;
  std::size_t taken = 0;
  std::size_t i = 0;
  for (; taken < 8 && i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    const unsigned char weight = ranks ? ranks[byte] : byte;
    if (ranks && weight == 0) continue;
    prefix = prefix << 8 | weight;
    ++taken;
  }
  for (; taken < 8; ++taken) prefix <<= 8;
  return {prefix, key.substr(i), line};
}

struct EntryOrder {
  const unsigned char* ranks;  // null: the rest is a stored sort key
  const Collation* collation;
  const std::pmr::vector<std::string_view>* lines;

  bool operator()(const SortEntry& a, const SortEntry& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    int c = ranks ? Ranked(a.rest, b.rest) : Keyed(a, b);
    if (c == 0 && (ranks || a.head || b.head)) c = FullKey(a).compare(FullKey(b));
    return c < 0 || (c == 0 && a.line < b.line);
  }

  std::string FullKey(const SortEntry& entry) const {
    return collation->SortKey((*lines)[entry.line]);
  }

  // The order of two stored keys; 0 also where a head ends before the keys differ.
  static int Keyed(const SortEntry& a, const SortEntry& b) {
    const std::size_t n = std::min(a.rest.size(), b.rest.size());
    const int c = n == 0 ? 0 : std::memcmp(a.rest.data(), b.rest.data(), n);
    if (c != 0 || a.head || b.head) return c;
    return a.rest.size() < b.rest.size() ? -1 : (a.rest.size() > b.rest.size() ? 1 : 0);
  }

  int Ranked(std::string_view a, std::string_view b) const {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
      while (i < a.size() && ranks[static_cast<unsigned char>(a[i])] == 0) ++i;
      while (j < b.size() && ranks[static_cast<unsigned char>(b[j])] == 0) ++j;
      if (i == a.size() || j == b.size()) return (i < a.size()) - (j < b.size());
      const unsigned char x = ranks[static_cast<unsigned char>(a[i++])];
      const unsigned char y = ranks[static_cast<unsigned char>(b[j++])];
      if (x != y) return x < y ? -1 : 1;
    }
  }
};

// The parts the entries are ordered in, each on a thread of its own: enough entries to make a
// thread worth its start.
std::size_t SortParts(std::size_t count) {
  constexpr std::size_t kEntriesPerPart = 4096;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(count / kEntriesPerPart, 1, std::min<std::size_t>(cores, 4));
}

// Hands `take` the lines of the ordered parts (part p is [bounds[p], bounds[p + 1])) in their
// merged order.
template <class Take>
void MergeParts(const std::pmr::vector<SortEntry>& entries,
                const std::vector<std::uint32_t>& bounds, const EntryOrder& less, Take&& take) {
  const std::size_t parts = bounds.size() - 1;
  std::vector<std::uint32_t> next(bounds.begin(), bounds.end() - 1);
  for (std::size_t taken = 0; taken < entries.size(); ++taken) {
    std::size_t least = parts;
    for (std::size_t part = 0; part < parts; ++part) {
      if (next[part] < bounds[part + 1] &&
          (least == parts || less(entries[next[part]], entries[next[least]]))) {
        least = part;
      }
    }
    take(entries[next[least]++].line);
  }
}

}  // namespace

void Gamelists::Sort() {
  if (sorted_) return;
  const auto count = static_cast<std::uint32_t>(member_.size());
  for (auto& list : lists_) list.clear();
  const bool simple =
      collation_.HasSimpleKeys() && std::all_of(lines_.begin(), lines_.end(), Collation::IsSimple);
  // With simple keys the entries hold the lines themselves; otherwise keys from the system, only
  // where the collation cannot tell their beginnings itself (a beginning too short for the
  // prefix is no help), kept in each part's own arena.
  const unsigned char* ranks = simple ? collation_.SimpleRanks() : nullptr;
  const EntryOrder less{ranks, &collation_, &lines_};
  std::pmr::vector<SortEntry> entries(count, memory_);
  const std::size_t parts = SortParts(count);
  std::vector<TextArena> keys(simple ? 0 : parts);
  std::vector<std::uint32_t> bounds;  // part p is [bounds[p], bounds[p + 1])
  for (std::size_t part = 0; part < parts; ++part) {
    bounds.push_back(static_cast<std::uint32_t>(count / parts * part));
  }
  bounds.push_back(count);
  auto order = [&](std::size_t part) {
    std::string head;
    for (std::uint32_t i = bounds[part]; i < bounds[part + 1]; ++i) {
      if (simple) {
        entries[i] = MakeEntry(Line(i), i, ranks);
        continue;
      }
      const bool known = collation_.KeyHead(Line(i), head) && head.size() >= 8;
      entries[i] =
          MakeEntry(keys[part].Store(known ? head : collation_.SortKey(Line(i))), i, nullptr);
      entries[i].head = known;
    }
    std::sort(entries.begin() + bounds[part], entries.begin() + bounds[part + 1], less);
  };
  std::vector<std::future<void>> ordered;
  for (std::size_t part = 1; part < parts; ++part) {
    ordered.push_back(std::async(std::launch::async, order, part));
  }
  order(0);
  for (std::future<void>& part : ordered) part.get();
  // Every list is the global order restricted to its own lines: the parts are merged as the
  // lists take them.
  MergeParts(entries, bounds, less, [this](std::uint32_t line) {
    for (std::uint32_t bits = member_[line]; bits != 0; bits &= bits - 1) {
      lists_[std::countr_zero(bits)].push_back(line);
    }
  });
  sorted_ = true;
}

void Gamelists::Save(const std::string& folder) const {
  // Every file is written before the first is committed, so that the disk takes them all in one
  // go rather than waiting for each in turn; they are still put in place in saving order, and a
  // file that cannot be written still leaves the ones before it saved.
  std::vector<std::unique_ptr<AtomicFileWriter>> files;
  auto pathOf = [&](std::size_t id) {
    return JoinPath(folder, GamelistFileName(static_cast<int>(id)));
  };
  auto commitWritten = [&] {
    for (std::size_t id = 0; id < files.size(); ++id) {
      AboutFile(pathOf(id), FileRole::kGamelist, [&] { files[id]->Commit(); });
    }
    FlushFolder(folder);
  };
  for (int id = 0; id < kGamelistCount; ++id) {
    try {
      auto file = std::make_unique<AtomicFileWriter>(pathOf(id), GamelistFileName(id));
      const std::pmr::vector<std::uint32_t>& list = lists_[id];
      for (std::uint32_t line : list) {
        file->Write(Line(line));
        file->Write("\r\n");
      }
      file->Finish();
      files.push_back(std::move(file));
    } catch (const RunError& error) {
      commitWritten();
      throw RunError(error.Message(), pathOf(id), FileRole::kGamelist);
    }
  }
  commitWritten();
}

std::vector<std::string> Gamelists::Lines(int id) const {
  std::vector<std::string> out;
  out.reserve(lists_[id].size());
  for (std::uint32_t line : lists_[id]) out.emplace_back(Line(line));
  return out;
}

}  // namespace fp
