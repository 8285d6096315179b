#include "gamelists/gamelists.h"

#include <algorithm>
#include <numeric>

#include "platform/files.h"

namespace fp {
namespace {

struct GroupLists {
  int parents;
  int all;
};

GroupLists ListsOf(CategoryGroup group) {
  switch (group) {
    case CategoryGroup::kFighter:
      return {kFighter, kFighterAll};
    case CategoryGroup::kMaze:
      return {kMaze, kMazeAll};
    case CategoryGroup::kPlatform:
      return {kPlatform, kPlatformAll};
    case CategoryGroup::kPuzzle:
      return {kPuzzle, kPuzzleAll};
    case CategoryGroup::kShooter:
      return {kShooter, kShooterAll};
    case CategoryGroup::kSports:
      return {kSports, kSportsAll};
    case CategoryGroup::kMisc:
      break;
  }
  return {kMisc, kMiscAll};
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

Gamelists::Gamelists(const Collation& collation) : collation_(collation) {}

void Gamelists::FileGameRecord(GameRecord& record, const Favourites& favourites,
                               bool filterAvailable) {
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

void Gamelists::Sort() {
  const std::size_t count = member_.size();
  // One sort key per line; simple lines use per-character ranks when the locale allows it, and
  // one line that is not simple puts every line on full sort keys.
  std::string keys;
  std::vector<std::size_t> keyStarts{0};
  keyStarts.reserve(count + 1);
  bool simple = collation_.HasSimpleKeys();
  if (simple) {
    keys.reserve(text_.Size());
    for (std::uint32_t i = 0; i < count && simple; ++i) {
      simple = collation_.AppendSimpleKey(Line(i), keys);
      keyStarts.push_back(keys.size());
    }
  }
  if (!simple) {
    keys.clear();
    keyStarts.assign(1, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      keys.append(collation_.SortKey(Line(i)));
      keyStarts.push_back(keys.size());
    }
  }
  // The first eight key bytes, big-endian, decide most comparisons without touching the keys.
  struct Entry {
    std::uint64_t prefix;
    std::uint32_t line;
  };
  std::vector<Entry> order(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t prefix = 0;
    const std::size_t size = keyStarts[i + 1] - keyStarts[i];
    for (std::size_t b = 0; b < 8; ++b) {
      prefix = prefix << 8 | (b < size ? static_cast<unsigned char>(keys[keyStarts[i] + b]) : 0u);
    }
    order[i] = {prefix, i};
  }
  auto rest = [&](std::uint32_t i) {
    std::size_t start = std::min(keyStarts[i] + 8, keyStarts[i + 1]);
    return std::string_view(keys).substr(start, keyStarts[i + 1] - start);
  };
  // Equal lines keep filing order: the line number breaks ties.
  std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    int c = rest(a.line).compare(rest(b.line));
    return c < 0 || (c == 0 && a.line < b.line);
  });
  // Every list is the global order restricted to its own lines.
  for (auto& list : lists_) list.clear();
  for (const Entry& entry : order) {
    for (std::uint32_t bits = member_[entry.line]; bits != 0; bits &= bits - 1) {
      lists_[__builtin_ctz(bits)].push_back(entry.line);
    }
  }
}

void Gamelists::Save(const std::string& folder) const {
  for (int id = 0; id < kGamelistCount; ++id) {
    AtomicFileWriter file(JoinPath(folder, GamelistFileName(id)), GamelistFileName(id));
    for (std::uint32_t line : lists_[id]) {
      file.Write(Line(line));
      file.Write("\r\n");
    }
    file.Commit();
  }
}

std::vector<std::string> Gamelists::Lines(int id) const {
  std::vector<std::string> out;
  out.reserve(lists_[id].size());
  for (std::uint32_t line : lists_[id]) out.emplace_back(Line(line));
  return out;
}

}  // namespace fp
