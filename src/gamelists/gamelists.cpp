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
  std::string line;
  AppendGamelistLine(record, line);
  const auto id = static_cast<std::uint32_t>(lines_.size());
  lines_.push_back(std::move(line));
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
  // Sort keys once per line; simple lines use per-character ranks when the locale allows it.
  bool simple = collation_.HasSimpleKeys();
  for (std::size_t i = 0; simple && i < lines_.size(); ++i) simple = Collation::IsSimple(lines_[i]);
  std::vector<std::string> keys(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    keys[i] = simple ? collation_.SimpleKey(lines_[i]) : collation_.SortKey(lines_[i]);
  }
  for (auto& list : lists_) {
    std::stable_sort(list.begin(), list.end(),
                     [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  }
}

void Gamelists::Save(const std::string& folder) const {
  for (int id = 0; id < kGamelistCount; ++id) {
    AtomicFileWriter file(JoinPath(folder, GamelistFileName(id)), GamelistFileName(id));
    for (std::uint32_t line : lists_[id]) {
      file.Write(lines_[line]);
      file.Write("\r\n");
    }
    file.Commit();
  }
}

std::vector<std::string> Gamelists::Lines(int id) const {
  std::vector<std::string> out;
  out.reserve(lists_[id].size());
  for (std::uint32_t line : lists_[id]) out.push_back(lines_[line]);
  return out;
}

}  // namespace fp
