#pragma once

#include <cstddef>
#include <string_view>

#include "listing/game_record.h"
#include "listing/lookups.h"

namespace fp {

// What judging one line did.
enum class LineOutcome {
  kNothing,
  kGameStart,     // a game opened; its name line was read ahead (one progress step)
  kGameComplete,  // the current record is a finished game
};

// The lookups a game consults; either index may be absent.
struct GameLookups {
  const CategoryIndex* category = nullptr;
  const DetailsIndex* details = nullptr;
  const Collation* collation = nullptr;
};

// A line-at-a-time recogniser with one current record: each listing line is judged by the
// keywords it contains, wherever they stand in it.
class ListingParser {
 public:
  explicit ListingParser(const GameLookups& lookups);

  // Judges line `index` of a listing of `count` lines. A game start that is the last line
  // raises "List index out of bounds (<index + 1>)". The name line of a game start is taken
  // from the following call, which must pass line index + 1.
  LineOutcome ParseListingLine(std::string_view line, std::size_t index, std::size_t count);

  // The line that starts a game. What a listing's lines from such a line on give does not depend
  // on the lines before it, so a parser may begin there with Restart().
  static bool IsGameStart(std::string_view line) { return line == "game ("; }
  // Judges the next line as the first of a listing.
  void Restart();

  GameRecord& Record() { return record_; }
  const GameRecord& Record() const { return record_; }

 private:
  void StartGame(std::string_view nameLine);
  void CompleteGame(LineOutcome& outcome);
  void JudgeLine(std::string_view line, LineOutcome& outcome);
  void VideoRules(std::string_view line);
  void InputRules(std::string_view line);
  void DriverRules(std::string_view line);

  GameLookups lookups_;
  CategoryLookup categories_;
  GameRecord record_;
  bool nameLinePending_ = false;
  bool gameOpen_ = false;
  bool lookupsPending_ = false;  // the started game's category and details are still to be found
};

}  // namespace fp
