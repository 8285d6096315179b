#include "listing/line_game_source.h"

#include "platform/run_error.h"

namespace fp {

LineGameSource::LineGameSource(const std::string& listingPath, const std::string& detailsPath,
                               const Collation& collation, std::pmr::memory_resource* memory)
    : reader_(AboutFile(listingPath, FileRole::kListing,
                        [&] { return ListingReader(listingPath, memory); })),
      counting_(std::async(std::launch::async, [this] { return reader_.Count(); })),
      details_(AboutFile(detailsPath, FileRole::kDetails,
                         [&] { return DetailsIndex::Build(detailsPath, collation, memory); })),
      count_(counting_.get()) {
  reader_.Start();
}

void LineGameSource::ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) {
  GameLookups withDetails = lookups;
  withDetails.details = &details_;
  ListingParser parser(withDetails);
  std::string_view line;
  for (std::size_t i = 0; i < count_ && reader_.Next(line); ++i) {
    progress.Step();
    switch (parser.ParseListingLine(line, i, count_)) {
      case LineOutcome::kGameStart:
        progress.Step();
        break;
      case LineOutcome::kGameComplete:
        sink.Game(parser.Record());
        break;
      case LineOutcome::kNothing:
        break;
    }
  }
}

}  // namespace fp
