#pragma once

#include <cstddef>
#include <future>
#include <string>

#include "listing/game_source.h"
#include "listing/listing_reader.h"
#include "listing/lookups.h"
#include "platform/collation.h"

namespace fp {

// The line listing ("-listinfo"), one line at a time, with the details listing ("-listdetails")
// as the index of each game's details. Progress counts lines: one per listing line, one more
// for the name line read ahead at each game start.
class LineGameSource final : public GameSource {
 public:
  // Opens the listing and reads the details index while counting the listing's lines. Raises
  // "Cannot open file <path>" and the details file's failures.
  // The reader's chunks and the details index come from `memory`, the memory of the run.
  LineGameSource(const std::string& listingPath, const std::string& detailsPath,
                 const Collation& collation, std::pmr::memory_resource* memory);

  // The number of lines of the listing: the progress maximum.
  std::size_t LineCount() const { return count_; }

  // A game start on the last line raises "List index out of bounds (<line count>)".
  void ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) override;

 private:
  ListingReader reader_;
  std::future<std::size_t> counting_;  // the count of the listing, made while the details are read
  DetailsIndex details_;
  std::size_t count_;
};

}  // namespace fp
