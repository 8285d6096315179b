/*
 * Tests for how a game listing is turned into game records. ParseAll feeds every line to a
 * ListingParser with its index and the line count, counting game starts and keeping each record
 * completed by a closing line. Further tests cover the category, details and favourites lookups,
 * ListingReader's line splitting and batching, and LineGameSource, whose threaded reading must
 * hand on what one in-order parser would. The remaining tests cover keyword scanning and packed
 * records. Each ListingTest builds one collation, which every index and parser in that test
 * borrows.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "listing/game_record.h"
#include "listing/keywords.h"
#include "listing/line_game_source.h"
#include "listing/listing_parser.h"
#include "listing/listing_reader.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "platform/run_error.h"
#include "test_support.h"

namespace fp {
namespace {

// Each test gets its own collation, made by MakeCollation from an empty argument; the indexes and
// parsers in the test hold it by reference or pointer, so it must outlive them, as a fixture
// member does.
class ListingTest : public ::testing::Test {
 protected:
  std::unique_ptr<Collation> collation_ = MakeCollation("");
};

// games holds the records in filing order; starts counts every kGameStart, so it can exceed
// games.size() when blocks are left open (three starts but one game in BlocksAndGameStarts).
struct Parsed {
  std::vector<GameRecord> games;
  std::size_t starts = 0;
};

// Drives the parser over a listing the way a build run does.
Parsed ParseAll(const LineList& lines, const GameLookups& lookups) {
  ListingParser parser(lookups);
  Parsed parsed;
  // The index and count let the parser read beyond the current line: on a start it takes the next
  // line as the name, which is why a start on the last line fails.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    switch (parser.ParseListingLine(lines[i], i, lines.size())) {
      case LineOutcome::kGameStart:
        ++parsed.starts;
        break;
      case LineOutcome::kGameComplete:
        // The vector keeps its own copy, because the next game start empties the parser's record.
        parsed.games.push_back(parser.Record());
        break;
      case LineOutcome::kNothing:
        break;
    }
  }
  return parsed;
}

// Worked through in WorkedExample: "x 224 y 288" becomes resolution "224x288", "aspectx 3 aspecty
// 4" becomes "3x4", "channels 1" gives stereo "No", "joy4way" gives "Joy 4 Way", and with neither
// colordeep nor palettedepth the colour depth is "Unknown".
const LineList kBlipBlop = {
    "game (",
    "\tname blipblop",
    "\tdescription \"Blip Blop (set 1)\"",
    "\tyear 198?",
    "\tvideo ( screen raster orientation vertical x 224 y 288 aspectx 3 aspecty 4 freq 60.61 )",
    "\tsound ( channels 1 )",
    "\tinput ( players 2 control joy4way buttons 1 coins 1 )",
    "\tdriver ( status good color good sound good palettesize 256 )",
    ")",
};

TEST_F(ListingTest, WorkedExample) {
  // The lookups are given as {category index, details index, collation}; with both indexes null,
  // category and details stay empty.
  Parsed parsed = ParseAll(kBlipBlop, {nullptr, nullptr, collation_.get()});
  ASSERT_EQ(parsed.games.size(), 1u);
  EXPECT_EQ(parsed.starts, 1u);
  const GameRecord& g = parsed.games[0];
  EXPECT_EQ(g.name, "blipblop");
  EXPECT_EQ(g.description, "Blip Blop (set 1)");
  EXPECT_EQ(g.year, "198?");
  EXPECT_EQ(g.screen, "Raster");
  EXPECT_EQ(g.orientation, "Vertical");
  EXPECT_EQ(g.resolution, "224x288");
  EXPECT_EQ(g.aspect, "3x4");
  EXPECT_EQ(g.refresh, "60.61");
  EXPECT_EQ(g.stereo, "No");
  EXPECT_EQ(g.players, "2");
  EXPECT_EQ(g.control, "Joy 4 Way");
  EXPECT_EQ(g.buttons, "1");
  EXPECT_EQ(g.coins, "1");
  EXPECT_EQ(g.status, "Good");
  EXPECT_EQ(g.colourStatus, "Good");
  EXPECT_EQ(g.soundStatus, "Good");
  EXPECT_EQ(g.colourDepth, "Unknown");
  EXPECT_EQ(g.cloneof, "");
  EXPECT_EQ(g.category, "");
}

// One game block with extra attribute lines; each case checks the field its line decides.
TEST_F(ListingTest, LineRules) {
  // field is a pointer to member, so one loop can check a different record field for each case.
  struct Case {
    std::vector<std::string> lines;
    std::string GameRecord::*field;
    std::string expected;
  };
  // Values are cut at fixed offsets from where a keyword text is found, not at word edges, and the
  // odd-looking expectations pin this: "romofx.bin" inside a rom line sets romof to ".bin size 4
  // )", "yearly" inside a manufacturer line sets year. Any line containing "history" sets nothing.
  // Repeated lines append ("22", "320x2401x2"), while a repeated status keeps the later value.
  const std::vector<Case> cases = {
      {{"\tdescription \"A natural history game\""}, &GameRecord::description, ""},
      {{"\tdescription no quotes"}, &GameRecord::description, "\tdescription no quote"},
      {{"\tdescription \"x\"", "\tdescription \"y\""}, &GameRecord::description, "y"},
      {{"\tmanufacturer \"Year Soft\""}, &GameRecord::manufacturer, "Year Soft"},
      {{"\tmanufacturer \"yearly\""}, &GameRecord::year, "acturer \"yearly\""},
      {{"\tyear"}, &GameRecord::year, ""},
      {{"\tcloneof pacman"}, &GameRecord::cloneof, "pacman"},
      {{"\tromof pacman"}, &GameRecord::romof, "pacman"},
      {{"\tcloneof a romof b"}, &GameRecord::cloneof, "a romof b"},
      {{"\trom ( name romofx.bin size 4 )"}, &GameRecord::romof, ".bin size 4 )"},
      {{"\tvideo ( screen vector orientation horizontal )"}, &GameRecord::screen, "Vector"},
      {{"\tvideo ( screen lcd )"}, &GameRecord::orientation, "Unknown"},
      {{"\tvideo ( screen vector orientation horizontal y 5 )"}, &GameRecord::resolution, ""},
      {{"\tvideo ( screen raster x 320"}, &GameRecord::resolution, "320"},
      {{"\tvideo ( x 320 y 240 )", "\tvideo ( x 1 y 2 )"}, &GameRecord::resolution, "320x2401x2"},
      {{"\tvideo ( aspecty 3 )"}, &GameRecord::aspect, ""},
      {{"\tvideo ( aspectx 4 aspecty 3 )"}, &GameRecord::aspect, "4x3"},
      {{"\tvideo ( x\t2 y 3 )"}, &GameRecord::resolution, ""},
      {{"\tvideo ( freq 57.5 )"}, &GameRecord::refresh, "57.5"},
      {{"\tsound ( channels 1 )", "\tsound ( channels 0 )"}, &GameRecord::stereo, ""},
      {{"\tsound ( channels 2 )", "\tsound ( )"}, &GameRecord::stereo, "Yes"},
      {{"\tinput ( players 2 control doublejoy8way )"}, &GameRecord::control, "Double Joy 8 Way"},
      {{"\tinput ( control doublejoy4way )"}, &GameRecord::control, "Double Joy 4 Way"},
      {{"\tinput ( control joy8way )"}, &GameRecord::control, "Joy 8 Way"},
      {{"\tinput ( control dial )"}, &GameRecord::control, "Dial"},
      {{"\tinput ( control paddle )"}, &GameRecord::control, "Paddle"},
      {{"\tinput ( control stick )"}, &GameRecord::control, "Stick"},
      {{"\tinput ( control trackball )"}, &GameRecord::control, "Trackball"},
      {{"\tinput ( control lightgun )"}, &GameRecord::control, "Unknown"},
      {{"\tinput ( players 1 buttons 3 )"}, &GameRecord::control, "Buttons"},
      {{"\tinput ( players 2 )", "\tinput ( players 2 )"}, &GameRecord::players, "22"},
      {{"\tinput ( coins 3 )"}, &GameRecord::coins, "3"},
      {{"\tdriver ( status preliminary )"}, &GameRecord::status, "Preliminary"},
      {{"\tdriver ( status imperfect color preliminary )"},
       &GameRecord::colourStatus,
       "Preliminary"},
      {{"\tdriver ( sound imperfect )"}, &GameRecord::soundStatus, "Imperfect"},
      {{"\tdriver ( status good )"}, &GameRecord::soundStatus, "Unknown"},
      {{"\tdriver ( colordeep 16 )"}, &GameRecord::colourDepth, "16 Bits"},
      {{"\tdriver ( palettedepth 8 )"}, &GameRecord::colourDepth, "8 Bits"},
      {{"\tdriver ( colordeep 32 palettedepth 8 )"}, &GameRecord::colourDepth, "32 Bits"},
      {{"\tdriver ( colordeep 8 palettedepth 16 )"}, &GameRecord::colourDepth, "16 Bits"},
      {{"\tdriver ( colordeep 88 )"}, &GameRecord::colourDepth, "8 Bits"},
      {{"\tdriver ( status bad status goodish )"}, &GameRecord::status, "Good"},
      {{"\tdriver ( status imperfect status preliminary )"}, &GameRecord::status, "Preliminary"},
      {{"\thistory ( video ( screen vector ) )"}, &GameRecord::screen, ""},
  };
  // Each case is wrapped as a one-game block with a name line, so exactly one record is filed; the
  // first case line labels any failure.
  for (const Case& c : cases) {
    LineList lines = {"game (", "\tname test"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back(")");
    Parsed parsed = ParseAll(lines, {nullptr, nullptr, collation_.get()});
    ASSERT_EQ(parsed.games.size(), 1u) << c.lines[0];
    EXPECT_EQ(parsed.games[0].*c.field, c.expected) << c.lines[0];
  }
}

TEST_F(ListingTest, BlocksAndGameStarts) {
  GameLookups none{nullptr, nullptr, collation_.get()};
  // An unclosed block is never filed; the next start empties the record.
  Parsed unclosed = ParseAll(
      {"game (", "\tname a", "\tyear 1980", "game (", "\tname b", ")", "game (", "\tname c"}, none);
  // Trace: the second start drops game a, including its year, so b is filed with an empty year;
  // the third start is never closed, giving three starts but one game.
  ASSERT_EQ(unclosed.games.size(), 1u);
  EXPECT_EQ(unclosed.games[0].name, "b");
  EXPECT_EQ(unclosed.games[0].year, "");
  EXPECT_EQ(unclosed.starts, 3u);

  // A resource block files nothing, and a ")" outside any game block files nothing.
  Parsed resource = ParseAll(
      {"game (", "\tname a", ")", "resource (", "\tname bios", "\tyear 1999", ")", ")"}, none);
  // The resource block's closing line and the stray ")" after it add no record, so only game a is
  // filed.
  ASSERT_EQ(resource.games.size(), 1u);
  EXPECT_EQ(resource.games[0].name, "a");

  // The name line is the next line as it stands, even a second "game (".
  Parsed doubled = ParseAll({"game (", "game (", "\tname z", ")"}, none);
  ASSERT_EQ(doubled.games.size(), 1u);
  EXPECT_EQ(doubled.games[0].name, "z");
  EXPECT_EQ(doubled.starts, 2u);

  // A name line with nothing after the keyword yields an empty name rather than a failure.
  Parsed shortName = ParseAll({"game (", "\tname", ")"}, none);
  ASSERT_EQ(shortName.games.size(), 1u);
  EXPECT_EQ(shortName.games[0].name, "");

  // "game (" only exactly: " game (" opens nothing.
  EXPECT_EQ(ParseAll({" game (", "\tname a", ")"}, none).games.size(), 0u);
}

TEST_F(ListingTest, GameStartOnTheLastLineFails) {
  // FailureOf returns the failure text; the reported index, 4, equals the line count, the position
  // of the name line the start asks for.
  EXPECT_EQ(test::FailureOf([&] {
              ParseAll({"game (", "\tname a", ")", "game ("}, {nullptr, nullptr, collation_.get()});
            }),
            "List index out of bounds (4)");
}

// Lookups go by the game name under the collation, so "OTHER" finds the lowercase "other" entries;
// the details line "other" has no second column, so its details stay empty.
TEST_F(ListingTest, GameStartConsultsTheIndexes) {
  CategoryIndex category({"[Category]", "blipblop=Maze / Digging", "other=Error", "[VerAdded]",
                          "blipblop=.37b5", "other=.36"},
                         *collation_);
  DetailsIndex details(*collation_);
  details.AddLine("blipblop blipblop.c");
  details.AddLine("other");
  GameLookups lookups{&category, &details, collation_.get()};
  LineList lines = kBlipBlop;
  lines.insert(lines.end(), {"game (", "\tname OTHER", ")"});
  Parsed parsed = ParseAll(lines, lookups);
  ASSERT_EQ(parsed.games.size(), 2u);
  EXPECT_EQ(parsed.games[0].category, "Maze / Digging");
  EXPECT_EQ(parsed.games[0].versionAdded, ".37b5");
  EXPECT_EQ(parsed.games[0].details, "blipblop.c");
  EXPECT_EQ(parsed.games[1].category, "");  // an answer of "Error" is no value
  EXPECT_EQ(parsed.games[1].versionAdded, ".36");
  EXPECT_EQ(parsed.games[1].details, "");
}

TEST_F(ListingTest, CategoryIndexFollowsTheIniRules) {
  // Worked rules: keys, section names and values are trimmed and compared case-insensitively;
  // lines before any header or without "=" are dropped; a value splits at the first "=" only
  // ("x=a=b" gives "a=b"). A header seen again starts its section over, so "first_only" from the
  // first Category section is gone, and "dup" reads the "third" given after the reopened header.
  CategoryIndex index(
      {
          "early=Before any section",
          "; a comment",
          "  [ category ]  ",
          "  dup = first ",
          "first_only=Shooter",
          "dup=second",
          "no equals sign",
          "[VerAdded]",
          "pacman=.30",
          "[Category]",
          "  PacMan =  Maze / Eat   ",
          "=empty key",
          "dup=third",
          "x=a=b",
      },
      *collation_);
  auto read = [&](const std::string& section, const std::string& key) {
    return index.ReadValue(section, key, "Error", *collation_);
  };
  EXPECT_EQ(read("Category", "pacman"), "Maze / Eat");
  EXPECT_EQ(read("CATEGORY", "PACMAN"), "Maze / Eat");
  EXPECT_EQ(read("Category", "first_only"), "Error");  // only under the earlier header
  EXPECT_EQ(read("Category", "dup"), "third");
  EXPECT_EQ(read("Category", "early"), "Error");
  EXPECT_EQ(read("Category", "no equals sign"), "Error");
  EXPECT_EQ(read("Category", ""), "empty key");
  EXPECT_EQ(read("Category", "x"), "a=b");
  EXPECT_EQ(read("VerAdded", "pacman"), ".30");
  EXPECT_EQ(read("Missing", "pacman"), "Error");

  // A byte-order mark before the first header keeps that section closed.
  CategoryIndex bom({"\xEF\xBB\xBF[Category]", "pacman=Maze", "[VerAdded]", "pacman=.30"},
                    *collation_);
  EXPECT_EQ(bom.ReadValue("Category", "pacman", "Error", *collation_), "Error");
  EXPECT_EQ(bom.ReadValue("VerAdded", "pacman", "Error", *collation_), ".30");

  // An empty key as the first text the index stores (found by fuzzing: it read before any
  // storage had been made).
  CategoryIndex emptyFirst({"[Category]", " = first", "pacman=Maze"}, *collation_);
  EXPECT_EQ(emptyFirst.ReadValue("Category", "", "Error", *collation_), "first");
  EXPECT_EQ(emptyFirst.ReadValue("Category", "pacman", "Error", *collation_), "Maze");
}

// The lookups move with their storage but are never assigned over one another (found by fuzzing:
// an assignment freed the storage of the entries it replaced).
static_assert(std::is_move_constructible_v<DetailsIndex> &&
              !std::is_move_assignable_v<DetailsIndex>);
static_assert(std::is_move_constructible_v<Favourites> && !std::is_move_assignable_v<Favourites>);

// The header and dash lines are not skipped: "name" becomes a key. Values come from fixed columns,
// so the short key "galaga" leaves its value cut to "alaga.c" and "short" has no value. Lookups
// ignore case, and the later "PACMAN second.c" entry does not replace the first.
TEST_F(ListingTest, DetailsIndexTakesColumnsAndTheFirstEntry) {
  DetailsIndex details(*collation_);
  for (const char* line :
       {"name      source file", "--------  ----------", "", "pacman    pacman.c   extra columns",
        "PACMAN    second.c", "short", "galaga  galaga.c", "ab=cd     v.c"}) {
    details.AddLine(line);
  }
  EXPECT_EQ(details.Find("pacman"), "pacman.c");
  EXPECT_EQ(details.Find("PacMan"), "pacman.c");
  EXPECT_EQ(details.Find("short"), "");
  EXPECT_EQ(details.Find("galaga"), "alaga.c");  // columns, not words
  EXPECT_EQ(details.Find("name"), "source fi");
  EXPECT_EQ(details.Find("ab"), "cd=v.c");
  EXPECT_EQ(details.Find("missing"), "");
}

TEST_F(ListingTest, FavouritesAreWholeBarredLines) {
  // Only lines wrapped in bars are entries, and the text between the bars is kept as is: the
  // leading space in "| dkong|" means "dkong" does not match. Matching ignores case, including the
  // entry with a non-ASCII byte, which still does not match a plain "mre".
  Favourites favourites({"|PACMAN|", "galaga", "| dkong|", "|mr\xE9|"}, *collation_);
  EXPECT_TRUE(favourites.IsFavourite("pacman"));
  EXPECT_FALSE(favourites.IsFavourite("galaga"));
  EXPECT_FALSE(favourites.IsFavourite("dkong"));
  EXPECT_TRUE(favourites.IsFavourite("MR\xC9"));
  EXPECT_FALSE(favourites.IsFavourite("mre"));
}

// Texts that are not printable ASCII still meet their equals among simple keys.
TEST_F(ListingTest, LookupsMatchAcrossSimpleAndOtherTexts) {
  DetailsIndex details(*collation_);
  details.AddLine("pacman    pacman.c");
  // A soft hyphen carries no weight.
  EXPECT_EQ(details.Find("pac\xADman"), "pacman.c");
  // A fullwidth "ｐ" differs from "p" only beyond the secondary strength.
  if (!test::kWindows) {
    // Run everywhere but Windows, as test::kWindows selects.
    EXPECT_EQ(details.Find("\xEF\xBD\x90"
                           "acman"),
              "pacman.c");
  }
  // Whether or not the key with a control byte compares equal to "pacman", a lookup of "pacman"
  // must still return the earlier entry.
  details.AddLine(
      "p\x01"
      "acman   later.c");
  EXPECT_EQ(details.Find("pacman"), "pacman.c");
  // A tab between the bars is kept as part of the entry and matched under the collation.
  Favourites favourites({"|PAC\tMAN|", "|mspacman|"}, *collation_);
  EXPECT_TRUE(favourites.IsFavourite("pac\tman"));
  EXPECT_TRUE(favourites.IsFavourite("MSPACMAN"));
}

// The reader splits lines exactly as a line list does, across chunk boundaries too.
TEST_F(ListingTest, ReaderSplitsLinesAsALineList) {
  std::vector<std::string> texts = {"",
                                    "a",
                                    "a\r\n",
                                    "a\n\nb\n",
                                    "a\rb\r\r",
                                    "\n",
                                    "a\n\r\nb",
                                    std::string("a\nb\0c\nd", 7),
                                    std::string("a\n\0b", 4),
                                    "\xEF\xBB\xBFgame (\r\n\tname x"};
  // A line of 1 MiB whose last byte is CR, followed by LF, so the CR LF pair and the 3 MiB line
  // after it lie across any chunk edge.
  std::string longLines(1 << 20, 'x');
  longLines.back() = '\r';
  longLines += "\nshort\n" + std::string(3 << 20, 'y') + "\r\nend";
  texts.push_back(longLines);
  std::string plain;
  // Grows to 5 << 19 bytes (2,621,440) of short lines; a copy without a final newline is added as
  // well.
  for (int i = 0; plain.size() < (5u << 19); ++i) plain += "\tline " + std::to_string(i) + "\n";
  texts.push_back(plain);
  texts.push_back(plain + "no end");
  // A fixed seed keeps the texts the same on every run; the alphabet favours CR, LF and keyword
  // letters, and the last ten texts reach up to 3,000,000 bytes.
  std::mt19937 random(7);
  const std::string alphabet = "ab \t\r\n\r\nromofyeardescriptiondriver (";
  for (int i = 0; i < 20; ++i) {
    std::string text;
    std::size_t size = random() % (i < 10 ? 300 : 3000000);
    for (std::size_t j = 0; j < size; ++j) text.push_back(alphabet[random() % alphabet.size()]);
    texts.push_back(text);
  }
  std::string games;
  while (games.size() < (1u << 20)) games += "game (\r\n\tname x\r\n\tyear 1980\r\n)\r\n";
  texts.push_back(games);
  // Mixes loose starts, the long lines and a NUL byte just before a final start line.
  texts.push_back(games + "game (\ngame (\n" + longLines + games + std::string("\0game (\n", 8));
  test::TempFolder folder;
  for (const std::string& text : texts) {
    test::WriteFile(folder / "ListInfo.tmp", text);
    // SplitLines is the reference that Count, Next and the batches must all agree with.
    LineList expected = SplitLines(text);
    ListingReader reader(folder / "ListInfo.tmp");
    ASSERT_EQ(reader.Count(), expected.size()) << text.substr(0, 40);
    // Counted in parts, the parts' edges fall anywhere: inside a CR LF, on a NUL byte.
    for (std::uint64_t part : {1, 2, 3, 7, 4096}) {
      ASSERT_EQ(reader.Count(part), expected.size()) << part << " " << text.substr(0, 40);
    }
    LineList lines;
    std::string_view line;
    while (reader.Next(line)) lines.emplace_back(line);
    ASSERT_EQ(lines, expected) << text.substr(0, 40);

    // Taken a batch at a time, the batches begin at game starts where they can.
    ListingReader byGames(folder / "ListInfo.tmp", std::pmr::get_default_resource(),
                          &ListingParser::IsGameStart);
    lines.clear();
    std::size_t apart = 0;
    while (std::unique_ptr<ListingReader::Batch> batch = byGames.TakeBatch()) {
      // A batch begins apart exactly when it is the first or its first line is a game start.
      EXPECT_EQ(batch->BeginsApart(),
                lines.empty() || (batch->Size() > 0 && batch->Line(0) == "game ("));
      apart += batch->BeginsApart();
      for (std::size_t i = 0; i < batch->Size(); ++i) lines.emplace_back(batch->Line(i));
      // The batch goes back only after its lines are copied into std::string values.
      byGames.GiveBack(std::move(batch));
    }
    ASSERT_EQ(lines, expected) << text.substr(0, 40);
    // A listing over 1 MiB that opens with a game start must be split at more than three game
    // starts.
    if (text.size() > (1u << 20) && text.substr(0, 6) == "game (") {
      EXPECT_GT(apart, 3u);
    }
  }
  EXPECT_THROW(ListingReader(folder / "absent.tmp"), RunError);
}

// What a reading hands on: each game's fields with the progress steps before it, then the steps
// after the last game and the failure that ended the reading.
class Trace final : public GameSink, public ReadProgress {
 public:
  void Game(GameRecord& record) override {
    std::string game = std::to_string(steps_);
    // Not the favourite mark, which is the sink's own and left as the sink set it.
    for (std::string GameRecord::*field : kRecordFields) {
      if (field != &GameRecord::favourite) game += "|" + record.*field;
    }
    events.push_back(game);
    steps_ = 0;
    // The sink may change the record, as the filing does.
    record.cloneof = "None";
    record.favourite = "Favorite";
  }
  void Step() override { ++steps_; }
  void Reached(std::uint64_t, std::uint64_t) override { events.push_back("reached"); }
  void End(const std::string& failure) { events.push_back(std::to_string(steps_) + " " + failure); }

  std::vector<std::string> events;

 private:
  std::size_t steps_ = 0;
};

// The source judges its batches on several threads; what it hands on is what one parser going
// through the lines in order hands on, including over games longer than a batch, a NUL byte and
// a failure far into the listing.
TEST_F(ListingTest, SourceHandsOnWhatOneParserInOrderWould) {
  std::string games;
  for (int i = 0; games.size() < (3u << 20); ++i) {
    // Every 97th game, starting at i = 5, gets a name with a non-ASCII byte; the details file
    // gives that game's name (i = 5) an entry.
    const std::string name = i % 97 == 5 ? "caf\xE9" + std::to_string(i) : "g" + std::to_string(i);
    games += "game (\r\n\tname " + name + "\r\n\tdescription \"Game " + std::to_string(i) +
             "\"\r\n\tyear 19" + std::to_string(80 + i % 20) + "\r\n";
    // Every third game names a clone parent, including "g-1" for i = 0.
    if (i % 3 == 0) games += "\tcloneof g" + std::to_string(i - 1) + "\r\n";
    games +=
        "\tvideo ( screen raster orientation vertical x 224 y 288 freq 60 )\r\n"
        "\tinput ( players 2 control joy8way buttons " +
        std::to_string(i % 7) + " )\r\n)\r\n";
    // Every 50th game is followed by a resource block, a stray ")" and an extra start that the
    // next game's start replaces.
    if (i % 50 == 0) games += "resource (\r\n\tname bios\r\n)\r\n)\r\ngame (\r\n";
  }
  // Grows past 600 KiB, so one game spans more than a batch.
  std::string longGame = "game (\n\tname long\n";
  while (longGame.size() < (600u << 10)) longGame += "\trom ( name x size 1 crc 0 )\n";
  longGame += "\tyear 1999\n)\n";
  // The texts add stray lines before the first game, a listing cut off midway, a NUL byte, and a
  // final start with and without its newline, which ends the reading in the last-line failure.
  const std::vector<std::string> texts = {
      games,
      "\tstray\n)\n" + games + longGame + longGame + games.substr(0, games.size() / 2),
      games + std::string("\0", 1) + games,
      games + "game (",
      games + "game (\n",
  };
  test::TempFolder folder;
  std::string details;
  // Entries for g0, g7, g14 and so on, each name padded to nine columns before its "<name>.c".
  for (int i = 0; i < 3000; i += 7) {
    const std::string name = std::string("g").append(std::to_string(i));
    details.append(name).append(9 - name.size(), ' ').append(name).append(".c\n");
  }
  details +=
      "caf\xE9"
      "5     cafe.c\n";
  test::WriteFile(folder / "ListDetails.tmp", details);
  const DetailsIndex index = DetailsIndex::Build(folder / "ListDetails.tmp", *collation_);
  for (const std::string& text : texts) {
    test::WriteFile(folder / "ListInfo.tmp", text);
    const LineList lines = SplitLines(text);
    // The reference run: one Step per line and another per game start, in line order, with any
    // failure kept as text.
    Trace expected;
    ListingParser parser({nullptr, &index, collation_.get()});
    expected.End(test::FailureOf([&] {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        expected.Step();
        switch (parser.ParseListingLine(lines[i], i, lines.size())) {
          case LineOutcome::kGameStart:
            expected.Step();
            break;
          case LineOutcome::kGameComplete:
            expected.Game(parser.Record());
            break;
          case LineOutcome::kNothing:
            break;
        }
      }
    }));
    // The source is given the details file and reads with null lookups, so the details in its
    // records come from that file, and must equal those from the index built here.
    LineGameSource source(folder / "ListInfo.tmp", folder / "ListDetails.tmp", *collation_,
                          std::pmr::get_default_resource());
    EXPECT_EQ(source.LineCount(), lines.size());
    Trace read;
    read.End(test::FailureOf([&] {
      source.ReadGames({nullptr, nullptr, collation_.get()}, read, read);
    }));
    // Guards against both traces agreeing only because little was read.
    ASSERT_GT(expected.events.size(), 1000u);
    ASSERT_EQ(read.events, expected.events) << text.substr(text.size() - 20);
  }
}

// Every scan path finds in a line what a plain search for each keyword finds, and where.
TEST(ListingKeywords, EveryScanPathFindsWhatAPlainSearchFinds) {
  // The pieces include keyword fragments such as "hi", "romo" and "r" so partial matches appear,
  // and every 500th line gets up to 2000 pieces to exceed one scan run.
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"history",  "description \"",
                                           "year ",    "manufacturer \"",
                                           "cloneof ", "romof ",
                                           "video ( ", "sound ( ",
                                           "input (",  "driver ( ",
                                           "x ",       "y ",
                                           "freq ",    "channels 2 ",
                                           "players ", "status good ",
                                           "hi",       "de",
                                           "romo",     "r",
                                           " ",        "\t",
                                           "\"",       "joy8way "};
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    // Some lines longer than a scan's run.
    for (int piece = random() % (i % 500 == 0 ? 2000 : 24); piece > 0; --piece) {
      line += pieces[random() % pieces.size()];
    }
    lines.push_back(line);
  }
  // Paths this processor cannot run are reported and skipped.
  for (ScanPath path : kScanPaths) {
    if (!ScanPathRuns(path)) {
      std::cout << "no " << ScanPathName(path) << " on this processor: not tried\n";
      continue;
    }
    for (const std::string& line : lines) {
      const keywords::KeywordScan scan = keywords::ScanKeywords(line, path);
      for (int k = 0; k < keywords::kKeywordCount; ++k) {
        const std::size_t at = line.find(keywords::kKeywords[k]);
        // Bit k of present must be set exactly when keyword k occurs anywhere in the line.
        ASSERT_EQ((scan.present >> k & 1u) != 0, at != std::string::npos)
            << ScanPathName(path) << " " << keywords::kKeywords[k] << " in \"" << line << '"';
        // Positions are checked only for keywords up to kRomof and are one past the plain search's
        // offset, so a keyword at offset 0 reads 1.
        if (k <= keywords::kRomof && at != std::string::npos) {
          ASSERT_EQ(scan.position[k], at + 1) << ScanPathName(path) << " \"" << line << '"';
        }
      }
    }
  }
}

TEST(PackedGameRecords, EveryFieldComesBackAsItWasKept) {
  // Sizes on both sides of the one-byte size, empty fields, and bytes of every value.
  std::vector<GameRecord> records(3);
  std::size_t size = 0;
  for (GameRecord& record : records) {
    for (std::string GameRecord::*field : kRecordFields) {
      // Field sizes follow 1, 8, 57, 400, 401 and so on below 600, crossing 255; bytes i * 13 run
      // through byte values as i grows.
      size = (size * 7 + 1) % 600;
      for (std::size_t i = 0; i < size; ++i) (record.*field).push_back(static_cast<char>(i * 13));
    }
  }
  // Lengths 254 and 255 sit on both sides of the one-byte size, and an empty favourite checks the
  // zero case.
  records[1].name = std::string(254, 'a');
  records[1].year = std::string(255, 'b');
  records[1].favourite.clear();
  PackedGameRecords packed;
  for (const GameRecord& record : records) packed.Add(record);
  const std::vector<std::string_view> names = packed.Names();
  ASSERT_EQ(names.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(names[i], records[i].name) << i;
  std::vector<GameRecord> back;
  packed.TakeEach([&](GameRecord& record) { back.push_back(record); });
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::string GameRecord::*field : kRecordFields) {
      EXPECT_EQ(back[i].*field, records[i].*field) << i;
    }
  }
  // TakeEach hands each record out once; a second call must find none.
  packed.TakeEach([](GameRecord&) { ADD_FAILURE() << "records taken twice"; });
}

TEST_F(ListingTest, RealListingOfVersion078) {
  std::string folder = test::SharedData("mame078");
  // Skipped when the shared listing data is not present.
  if (folder.empty()) GTEST_SKIP() << test::SharedDataAbsent("mame078");
  LineList lines = LoadLineList(folder + "/ListInfo.txt");
  auto category = CategoryIndex::Load(folder + "/Catver.ini", *collation_);
  DetailsIndex details = DetailsIndex::Build(folder + "/ListDetails.txt", *collation_);
  Parsed parsed = ParseAll(lines, {category.get(), &details, collation_.get()});
  // Every start in this listing is closed, so starts and filed games both come to 4712.
  EXPECT_EQ(parsed.games.size(), 4712u);
  EXPECT_EQ(parsed.starts, 4712u);
  const GameRecord& puckman = parsed.games[0];
  EXPECT_EQ(puckman.name, "puckman");
  EXPECT_EQ(puckman.description, "PuckMan (Japan set 1)");
  EXPECT_EQ(puckman.resolution, "224x288");
  EXPECT_EQ(puckman.refresh, "60.606060");
  EXPECT_EQ(puckman.control, "Joy 4 Way");
  EXPECT_EQ(puckman.details, "pacman.c");
  EXPECT_FALSE(puckman.category.empty());
}

}  // namespace
}  // namespace fp
