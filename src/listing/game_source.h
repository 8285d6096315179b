#pragma once

#include <cstdint>
#include <functional>

#include "emulator/machine_needs.h"
#include "listing/game_record.h"
#include "listing/listing_parser.h"
#include "listing/machine_kind.h"
#include "text/text.h"

namespace fp {

// Where a game source reports how far its reading has come, in the source's own units.
class ReadProgress {
 public:
  virtual ~ReadProgress() = default;
  // One unit further (a line read), never past the maximum.
  virtual void Step() = 0;
  // `done` of `total` units, the total as it is known now.
  virtual void Reached(std::uint64_t done, std::uint64_t total) = 0;
};

// One kind of emulator listing, read once from its first game to its last.
class GameSource {
 public:
  using GameDone = std::function<void(GameRecord&)>;
  using NeedsDone = std::function<void(MachineNeeds&)>;

  virtual ~GameSource() = default;

  // Reads every game in the listing's order, handing each finished record to `gameDone`, which
  // may change it. Failures of the listing end the reading.
  virtual void ReadGames(const GameLookups& lookups, const GameDone& gameDone,
                         ReadProgress& progress) = 0;

  // Asks the reading to hand on what every machine needs of the ROM folders, filed or not, with
  // its texts kept in `texts`. A listing that does not say so hands on nothing.
  virtual void PassNeedsOn(TextArena& /*texts*/, NeedsDone /*needsDone*/) {}

  // How many machines the reading passed over, by kind; a listing of games alone passes over none.
  virtual MachineKindCounts LeftOut() const { return {}; }
};

}  // namespace fp
