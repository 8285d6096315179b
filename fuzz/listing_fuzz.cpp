// The listing path of a run: the streaming reader, the record parser and
// the gamelists, held against plain forms of the same rules (byte-by-byte line splitting and a
// parser built on std::string_view::find alone).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "gamelists/gamelists.h"
#include "listing/listing_parser.h"
#include "listing/listing_reader.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "platform/run_error.h"
#include "text/text.h"

namespace fp::fuzz {
namespace {

bool Has(std::string_view line, std::string_view key) {
  return line.find(key) != std::string_view::npos;
}

std::string_view Drop(std::string_view line, std::size_t n) {
  // Also covers n == size, giving an empty view.
  return n >= line.size() ? std::string_view() : line.substr(n);
}

// Takes what follows the first quote, minus its last character: description "Pac-Man" gives
// Pac-Man. With no quote, the whole line loses its last character, and an empty remainder stays
// empty.
std::string_view Quoted(std::string_view line) {
  std::size_t quote = line.find('"');
  std::string_view rest = quote == std::string_view::npos ? line : line.substr(quote + 1);
  return rest.empty() ? rest : rest.substr(0, rest.size() - 1);
}

// Appends the value after key up to a space; tells whether it ended at a space.
bool AppendAfter(std::string_view line, std::string_view key, std::string& field,
                 bool* atSpace = nullptr) {
  // Appends, never replaces. A key at the very end of the line appends nothing yet still returns
  // true, with atSpace false.
  std::size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  std::size_t start = at + key.size();
  std::size_t stop = line.find(' ', start);
  if (atSpace) *atSpace = stop != std::string_view::npos;
  field.append(line.substr(start, std::min(stop, line.size()) - start));
  return true;
}

const char* Status(std::string_view line, const char* good, const char* preliminary,
                   const char* imperfect) {
  // The three tests run in order, so a line holding both "status good" and "status imperfect"
  // gives "Good".
  return Has(line, good)          ? "Good"
         : Has(line, preliminary) ? "Preliminary"
         : Has(line, imperfect)   ? "Imperfect"
                                  : "Unknown";
}

// The parser's rules, one find per test.
class PlainParser {
 public:
  explicit PlainParser(const GameLookups& lookups) : lookups_(lookups) {}

  // The line after "game (" is taken as the name line through namePending_ on the next call. Start
  // resets the record from it, and the same line still goes through the field tests below.
  LineOutcome Judge(std::string_view l, std::size_t index, std::size_t count) {
    if (namePending_) {
      namePending_ = false;
      Start(l);
    }
    if (l == "game (") {
      // A "game (" on the last line throws with the 1-based index: count 5 and index 4 give "(5)".
      if (index + 1 >= count) {
        throw RunError("List index out of bounds (" + std::to_string(index + 1) + ")");
      }
      namePending_ = open_ = true;
      return LineOutcome::kGameStart;
    }
    GameRecord& r = record;
    // Tested first, so a history line mentioning "year" or "description" changes nothing. Later
    // tests are reached only when earlier ones fail, so a line holding both "description" and
    // "year" sets only the description.
    if (Has(l, "history")) {
    } else if (Has(l, "description")) {
      r.description = Quoted(l);
    } else if (Has(l, "year")) {
      // Six characters are dropped wherever "year" sits: a tab, then "year 1980", gives "1980".
      r.year = Drop(l, 6);
    } else if (Has(l, "manufacturer")) {
      r.manufacturer = Quoted(l);
    } else if (Has(l, "cloneof")) {
      // Skips the key plus one character after it, so "cloneof pacman" gives "pacman"; Drop turns
      // a skip past the end into an empty value.
      r.cloneof = Drop(l, l.find("cloneof") + 1 + 7);
    } else if (Has(l, "romof")) {
      r.romof = Drop(l, l.find("romof") + 1 + 5);
    } else if (Has(l, "video (")) {
      Video(l);
    } else if (Has(l, "sound (")) {
      if (Has(l, "channels 0")) {
        r.stereo.clear();
      } else if (Has(l, "channels 1")) {
        r.stereo = "No";
      } else if (Has(l, "channels 2")) {
        r.stereo = "Yes";
      }
    } else if (Has(l, "input (")) {
      Input(l);
    } else if (Has(l, "driver (")) {
      // A ")" closes a game only while one is open; a stray one gives kNothing.
      Driver(l);
    } else if (l == ")" && open_) {
      open_ = false;
      return LineOutcome::kGameComplete;
    }
    return LineOutcome::kNothing;
  }

  GameRecord record;

 private:
  void Start(std::string_view nameLine) {
    GameRecord fresh;
    // Only favourite survives the reset, carried over from the previous record.
    fresh.favourite = record.favourite;
    record = fresh;
    record.name = Drop(nameLine, 6);
    if (const CategoryIndex* index = lookups_.category) {
      for (auto [section, field] :
           {std::pair{"Category", &record.category}, std::pair{"VerAdded", &record.versionAdded}}) {
        // "Error" serves as the not-found default, so a stored value of "Error" (as for b in
        // Fixed) is treated as absent and leaves the field as reset.
        std::string value = index->ReadValue(section, record.name, "Error", *lookups_.collation);
        if (value != "Error") *field = value;
      }
    }
    if (lookups_.details) record.details = lookups_.details->Find(record.name);
  }

  void Video(std::string_view l) {
    GameRecord& r = record;
    r.screen = Has(l, "screen raster") ? "Raster" : Has(l, "screen vector") ? "Vector" : "Unknown";
    r.orientation = Has(l, "orientation vertical")     ? "Vertical"
                    : Has(l, "orientation horizontal") ? "Horizontal"
                                                       : "Unknown";
    bool atSpace = false;
    // Example: " x 320 y 240 " gives "320", then "x", then "240", so "320x240". Fields are reset
    // only in Start, so a second video line in one game extends the resolution.
    if (AppendAfter(l, " x ", r.resolution, &atSpace)) {
      if (atSpace) r.resolution += "x";
      AppendAfter(l, " y ", r.resolution);
    }
    if (AppendAfter(l, "aspectx ", r.aspect, &atSpace)) {
      if (atSpace) r.aspect += "x";
      AppendAfter(l, "aspecty ", r.aspect);
    }
    AppendAfter(l, " freq ", r.refresh);
  }

  void Input(std::string_view l) {
    GameRecord& r = record;
    if (!Has(l, "control ")) {
      r.control = "Buttons";
    } else if (Has(l, "doublejoy4way")) {
      r.control = "Double Joy 4 Way";
    } else if (Has(l, "doublejoy8way")) {
      r.control = "Double Joy 8 Way";
    } else if (Has(l, "joy4way")) {
      r.control = "Joy 4 Way";
    } else if (Has(l, "joy8way")) {
      r.control = "Joy 8 Way";
    } else if (Has(l, "dial")) {
      r.control = "Dial";
    } else if (Has(l, "paddle")) {
      r.control = "Paddle";
    } else if (Has(l, "stick")) {
      r.control = "Stick";
    } else if (Has(l, "trackball")) {
      r.control = "Trackball";
    } else {
      r.control = "Unknown";
    }
    AppendAfter(l, "players ", r.players);
    AppendAfter(l, "coins ", r.coins);
    AppendAfter(l, "buttons ", r.buttons);
  }

  void Driver(std::string_view l) {
    GameRecord& r = record;
    r.status = Status(l, "status good", "status preliminary", "status imperfect");
    r.colourStatus = Status(l, "color good", "color preliminary", "color imperfect");
    r.soundStatus = Status(l, "sound good", "sound preliminary", "sound imperfect");
    r.colourDepth = "Unknown";
    // The first depth in this order that follows either key wins, so a line with colordeep 8 and
    // palettedepth 16 gives "16 Bits".
    for (const char* depth : {"32", "24", "16", "15", "8"}) {
      if (Has(l, std::string("colordeep ") + depth) ||
          Has(l, std::string("palettedepth ") + depth)) {
        r.colourDepth = std::string(depth) + " Bits";
        break;
      }
    }
  }

  // Held by value; the index and collation its pointers name must outlive the parser.
  GameLookups lookups_;
  bool namePending_ = false;
  bool open_ = false;
};

// Joins the 23 compared fields with the unit separator 0x1F, so "ab" then "" cannot match "a" then
// "b". Availability and favourite are left out.
std::string Fields(const GameRecord& r) {
  std::string out;
  for (const std::string* f :
       {&r.description, &r.name,         &r.year,   &r.manufacturer, &r.cloneof,     &r.romof,
        &r.category,    &r.versionAdded, &r.screen, &r.orientation,  &r.resolution,  &r.aspect,
        &r.refresh,     &r.colourDepth,  &r.stereo, &r.control,      &r.buttons,     &r.players,
        &r.coins,       &r.details,      &r.status, &r.soundStatus,  &r.colourStatus}) {
    out += *f;
    out += '\x1F';
  }
  return out;
}

// What a pass over the listing gave: each line's outcome, every completed record and the failure.
struct Trace {
  std::vector<LineOutcome> outcomes;
  std::vector<GameRecord> games;
  // Empty when the pass ended without a RunError.
  std::string failure;
};

// Built once as a static. Members initialise in declaration order, so the collations exist before
// the index, details and favourites that take them.
struct Fixed {
  std::unique_ptr<Collation> collation = MakeCollation("");
  std::unique_ptr<Collation> tailored = MakeCollation("sv_SE");
  CategoryIndex category{SplitLines("[Category]\nblipblop=Maze / Digging\ngame=Shooter\n"
                                    "a=Sports\n[VerAdded]\nblipblop=.37b5\nb=Error\n"),
                         *collation};
  DetailsIndex details{*collation};
  Favourites favourites{{"|blipblop|", "|A|", "|gAmE|"}, *collation};
  Fixed() {
    details.AddLine("blipblop blip.c");
    details.AddLine("a        a.c");
  }
};

// The record is taken by reference and copied at each kGameComplete, so it must be the parser's
// live record. A RunError ends the pass and keeps the outcomes so far; other exceptions propagate.
template <class Judge>
Trace Pass(std::size_t count, Judge&& judge, const GameRecord& record) {
  Trace trace;
  try {
    for (std::size_t i = 0; i < count; ++i) {
      LineOutcome outcome = LineOutcome::kNothing;
      if (!judge(i, outcome)) break;
      trace.outcomes.push_back(outcome);
      if (outcome == LineOutcome::kGameComplete) trace.games.push_back(record);
    }
  } catch (const RunError& e) {
    trace.failure = e.Message();
  }
  return trace;
}

// Failure texts are compared first, then outcomes, then the game count, then each game's fields.
void Compare(const Trace& a, const Trace& b, const char* what) {
  Check(a.failure == b.failure, what, a.failure + " / " + b.failure);
  Check(a.outcomes == b.outcomes, what, "outcomes differ");
  Check(a.games.size() == b.games.size(), what, "game counts differ");
  for (std::size_t i = 0; i < a.games.size(); ++i) {
    Check(Fields(a.games[i]) == Fields(b.games[i]), what,
          Fields(a.games[i]) + "\n  " + Fields(b.games[i]));
  }
}

// Files every game, sorts, and checks the order and the members of All.
void CheckGamelists(const std::vector<GameRecord>& games, const Collation& collation,
                    const Favourites& favourites, bool filter) {
  Gamelists gamelists(collation);
  std::vector<std::string> all;
  std::size_t favourite = 0;
  for (std::size_t i = 0; i < games.size(); ++i) {
    GameRecord record = games[i];
    // Games 0, 3, 6 and so on are unavailable. With the filter on, only the others are expected in
    // All.
    record.availability = i % 3 == 0 ? "No" : "Yes";
    gamelists.FileGameRecord(record, favourites, filter);
    if (!filter || record.availability == "Yes") all.push_back(FormatGamelistLine(record));
    // Counted from the local copy as it stands after filing.
    favourite += record.favourite == "Favorite";
  }
  gamelists.Sort();
  Check(gamelists.Count(kFavorites) == favourite, "favourites filed");
  for (int id = 0; id < kGamelistCount; ++id) {
    std::vector<std::string> lines = gamelists.Lines(id);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // Every gamelist must be non-decreasing under the chosen collation.
      Check(collation.Compare(lines[i - 1], lines[i]) <= 0, "gamelist order",
            lines[i - 1] + "\n  " + lines[i]);
    }
    if (id == kAll) {
      // Both sides are sorted by bytes, so All is compared as a multiset whatever order the
      // collation left tied lines in.
      std::sort(lines.begin(), lines.end());
      std::sort(all.begin(), all.end());
      Check(lines == all, "All holds every filed game");
    }
  }
}

}  // namespace
}  // namespace fp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fp;
  using fuzz::Check;
  using fuzz::Trace;
  static fuzz::Fixed fixed;
  if (size == 0) return 0;
  fuzz::ChunkedInput input = fuzz::LayOut(data, size);
  const fuzz::Lines lines = fuzz::PlainSplitLines(input.text);
  // The byte-by-byte split must match SplitLines on the exact text both parsers receive, including
  // the filler line when padded.
  Check(SplitLines(input.text) == lines, "SplitLines");

  const std::size_t count = lines.size();
  // Bit 4 turns the category and details lookups on; the root collation is always used for
  // parsing.
  const bool withLookups = (data[0] & 4) != 0;
  GameLookups lookups{withLookups ? &fixed.category : nullptr,
                      withLookups ? &fixed.details : nullptr, fixed.collation.get()};

  // The reader costs a large buffer and a thread; half the inputs take it.
  std::optional<Trace> fromReader;
  // Bit 1 sends the text through a scratch file and the streaming reader as well.
  if ((data[0] & 1) != 0) {
    ListingReader reader(fuzz::WriteScratch("ListInfo.tmp", input.text));
    Check(reader.Count() == count, "reader line count");
    ListingParser fromFile(lookups);
    fromReader = fuzz::Pass(
        count,
        [&](std::size_t i, LineOutcome& outcome) {
          std::string_view line;
          // The reader must give a line for each index the list has.
          Check(reader.Next(line), "reader ends early", std::to_string(i));
          Check(line == lines[i], "reader line", line);
          outcome = fromFile.ParseListingLine(line, i, count);
          return true;
        },
        fromFile.Record());
    // Only after a full pass must the reader be exhausted; a RunError stops early and leaves lines
    // unread.
    if (fromReader->failure.empty()) {
      std::string_view line;
      Check(!reader.Next(line), "reader goes past the last line", line);
    }
  }

  ListingParser scanned(lookups);
  Trace fromLines = fuzz::Pass(
      count,
      [&](std::size_t i, LineOutcome& outcome) {
        outcome = scanned.ParseListingLine(lines[i], i, count);
        return true;
      },
      scanned.Record());
  fuzz::PlainParser plain(lookups);
  Trace fromPlain = fuzz::Pass(
      count,
      [&](std::size_t i, LineOutcome& outcome) {
        outcome = plain.Judge(lines[i], i, count);
        return true;
      },
      plain.record);
  // The reader-fed run is checked against the list-fed run, and that run against the plain rules,
  // so all three must agree.
  if (fromReader) fuzz::Compare(*fromReader, fromLines, "the reader against the line list");
  fuzz::Compare(fromLines, fromPlain, "parser against the plain rules");

  // Gamelists are checked only for unpadded inputs with at most 64 games. Bit 8 turns the
  // availability filter on, and bit 16 picks the sv_SE collation.
  if (!input.padded && fromLines.games.size() <= 64) {
    const bool filter = (data[0] & 8) != 0;
    const Collation& collation = (data[0] & 16) ? *fixed.tailored : *fixed.collation;
    fuzz::CheckGamelists(fromLines.games, collation, fixed.favourites, filter);
  }
  return 0;
}
