// Micro-benchmarks of the hot paths: one listing line of each common kind, and the sort.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gamelists/gamelists.h"
#include "listing/listing_parser.h"
#include "platform/collation.h"

namespace {

// Opens a game block and names it before timing, so every timed call parses its line as one more
// line inside that game, as in a real listing.
void ParseLine(benchmark::State& state, const char* line) {
  auto collation = fp::MakeCollation("");
  fp::ListingParser parser({nullptr, nullptr, collation.get()});
  parser.ParseListingLine("game (", 0, 1000);
  parser.ParseListingLine("\tname bench", 1, 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.ParseListingLine(line, 2, 1000));
    // Keep appended fields from growing without bound.
    if (parser.Record().resolution.size() + parser.Record().players.size() > 64) {
      // Repeated video and input lines append to resolution and players; once the two together
      // pass 64 characters the record is cleared, keeping each iteration's work the same size.
      parser.Record().ClearForNewGame();
    }
  }
  // Throughput is iterations times line length, so the closing ")" counts one byte per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::char_traits<char>::length(line)));
}

BENCHMARK_CAPTURE(ParseLine, rom,
                  "\trom ( name namcopac.6e size 4096 crc fee263b3 sha1 "
                  "87117ba5082cd7a615b4ec7c02dd819003fbd669 region cpu1 offs 0 )");
BENCHMARK_CAPTURE(ParseLine, video,
                  "\tvideo ( screen raster orientation vertical x 224 y 288 aspectx 3 aspecty 4 "
                  "freq 60.606060 )");
BENCHMARK_CAPTURE(ParseLine, input, "\tinput ( players 2 control joy4way coins 2 )");
BENCHMARK_CAPTURE(ParseLine, description, "\tdescription \"PuckMan (Japan set 1)\"");
BENCHMARK_CAPTURE(ParseLine, closing, ")");

void SortGamelists(benchmark::State& state) {
  auto collation = fp::MakeCollation("");
  fp::Favourites favourites({}, *collation);
  // The game count comes from Arg, 4712 or 47120.
  const long long games = state.range(0);
  for (auto _ : state) {
    // Building and filing the lists is left out of the timing, so only Sort is measured.
    state.PauseTiming();
    fp::Gamelists lists(*collation);
    fp::GameRecord record;
    for (long long i = 0; i < games; ++i) {
      record.ClearForNewGame();
      // Multiplying by 7919 scatters the names so they are not filed in order, e.g. with 4712
      // games, i = 1 gives "game3207".
      record.name = "game" + std::to_string(i * 7919 % games);
      record.description = "Description of game " + std::to_string(i * 104729 % games);
      // Every third game is filed as a clone of the same parent.
      record.cloneof = i % 3 == 0 ? "parent" : "";
      record.category = i % 2 ? "Maze / Digging" : "Shooter / Flying";
      record.availability = "No";
      lists.FileGameRecord(record, favourites, false);
    }
    state.ResumeTiming();
    lists.Sort();
  }
  state.SetItemsProcessed(state.iterations() * games);
}
BENCHMARK(SortGamelists)->Arg(4712)->Arg(47120)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
