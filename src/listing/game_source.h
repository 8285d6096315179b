#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
  // `count` units further, one at a time, as if each had been read then.
  void Steps(std::uint64_t count) {
    for (; count > 0; --count) Step();
  }
  // `done` of `total` units, the total as it is known now.
  virtual void Reached(std::uint64_t done, std::uint64_t total) = 0;
};

// What a game source hands on as it reads: each finished game and, when the sink asks for them,
// what every machine needs of the ROM folders, filed or not.
class GameSink {
 public:
  virtual ~GameSink() = default;
  // A finished record, which the sink may change.
  virtual void Game(GameRecord& record) = 0;
  // Where the texts of the needs are to be kept; none when the sink wants no needs.
  virtual TextArena* NeedsTexts() { return nullptr; }
  // One machine's needs, its texts in NeedsTexts().
  virtual void Needs(MachineNeeds&& /*needs*/) {}
};

// One kind of emulator listing, read once from its first game to its last.
class GameSource {
 public:
  virtual ~GameSource() = default;

  // Reads every game in the listing's order into `sink`, and every machine's needs when it asks
  // and the listing says them. Failures of the listing end the reading.
  virtual void ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) = 0;

  // How many machines the reading passed over, by kind; a listing of games alone passes over none.
  virtual MachineKindCounts LeftOut() const { return {}; }

  // The listing read is now in place for later runs (its capture ended well): a source may keep
  // what serves them. What it cannot keep goes to `warn`, as it fails no run.
  using Warn = std::function<void(const std::string&)>;
  virtual void ListingKept(const Warn& /*warn*/) {}
};

}  // namespace fp
