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
  AppendGamelistLine(record, text_);
  starts_.push_back(text_.size());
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
  // One sort key per line; simple lines use per-character ranks when the locale allows it.
  const bool simple = collation_.HasSimpleKeys() && Collation::IsSimple(text_);
  std::string keys;
  std::vector<std::size_t> keyStarts{0};
  keyStarts.reserve(count + 1);
  if (simple) keys.reserve(text_.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (simple) {
      collation_.AppendSimpleKey(Line(i), keys);
    } else {
      keys.append(collation_.SortKey(Line(i)));
    }
    keyStarts.push_back(keys.size());
  }
  auto key = [&](std::uint32_t i) {
    return std::string_view(keys).substr(keyStarts[i], keyStarts[i + 1] - keyStarts[i]);
  };
  // Equal lines keep filing order: the line number breaks ties.
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    int c = key(a).compare(key(b));
    return c < 0 || (c == 0 && a < b);
  });
  // Every list is the global order restricted to its own lines.
  for (auto& list : lists_) list.clear();
  for (std::uint32_t line : order) {
    for (std::uint32_t bits = member_[line]; bits != 0; bits &= bits - 1) {
      lists_[__builtin_ctz(bits)].push_back(line);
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
