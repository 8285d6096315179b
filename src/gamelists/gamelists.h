#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "listing/game_record.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "text/memory_resources.h"
#include "text/text.h"

namespace fp {

// The gamelist line of a record: 36 fields, each followed by "|", after a leading "|".
std::string FormatGamelistLine(const GameRecord& record);
void AppendGamelistLine(const GameRecord& record, std::string& line);

// The six named category groups and the catch-all, by the first name a category begins with.
enum class CategoryGroup { kFighter, kMaze, kPlatform, kMisc, kPuzzle, kShooter, kSports };
CategoryGroup CategoryGroupOf(std::string_view category);

// The seventeen gamelists, in the order in which they are saved.
enum GamelistId : int {
  kFighter,
  kFighterAll,
  kMaze,
  kMazeAll,
  kPlatform,
  kPlatformAll,
  kMisc,
  kMiscAll,
  kPuzzle,
  kPuzzleAll,
  kShooter,
  kShooterAll,
  kSports,
  kSportsAll,
  kAll,
  kOriginals,
  kFavorites,
  kGamelistCount
};
const char* GamelistFileName(int id);

// The gamelists of one run. Each filed line is stored once and referred to by every list that
// holds it, so its sort key is computed once and one sort orders every list.
class Gamelists {
 public:
  // The lists and the sort's entries come from `memory`, the memory of the run.
  explicit Gamelists(const Collation& collation,
                     std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  // Files a completed record (availability already set) into the lists it belongs to.
  void FileGameRecord(GameRecord& record, const Favourites& favourites, bool filterAvailable);

  // Sorts every list ascending by the collation; lines that compare equal keep filing order.
  // Nothing is done again for lists sorted since the last filing.
  void Sort();
  // Writes the seventeen files into `folder` in saving order, each replaced whole. A failure
  // leaves the earlier files written and the later ones untouched.
  void Save(const std::string& folder) const;

  std::size_t Count(int id) const { return lists_[id].size(); }
  std::vector<std::string> Lines(int id) const;

 private:
  void Append(int id, std::uint32_t line) {
    lists_[id].push_back(line);
    member_[line] |= 1u << id;
  }
  std::string_view Line(std::uint32_t line) const { return lines_[line]; }

  const Collation& collation_;
  // The lists grow with the run: from large blocks, they cost a few page faults, not hundreds.
  std::pmr::memory_resource* memory_;
  TextArena text_;                                      // every filed line
  std::pmr::vector<std::string_view> lines_{memory_};   // in filing order
  std::pmr::vector<std::uint32_t> member_{memory_};     // one bit per list holding a line
  std::string scratch_;                                 // the line being built
  std::vector<std::pmr::vector<std::uint32_t>> lists_;  // kGamelistCount of them
  bool sorted_ = false;
};

}  // namespace fp
