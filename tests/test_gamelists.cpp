/*
 * Tests how Gamelists files GameRecords into numbered lists, formats them as pipe-delimited lines,
 * sorts them and saves them. Each test builds records with the helpers below and files them with
 * FileGameRecord against a Favourites set, with or without the availability filter. It may then
 * call Sort, and reads results back by list id through Lines or Count. Lines are compared against
 * FormatGamelistLine output and against std::stable_sort by the collation's SortKey. Saving writes
 * the lists in id order and stops at the first file it cannot create.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gamelists/gamelists.h"
#include "test_support.h"

namespace fp {
namespace {

// Builds a record with almost every field filled, so that one filing shows where each field lands
// in the formatted line.
GameRecord BlipBlop() {
  GameRecord r;
  r.description = "Blip Blop (set 1)";
  r.name = "blipblop";
  r.year = "198?";
  r.availability = "Yes";
  r.screen = "Raster";
  r.orientation = "Vertical";
  r.resolution = "224x288";
  r.aspect = "3x4";
  r.refresh = "60.61";
  r.colourDepth = "Unknown";
  r.stereo = "No";
  r.control = "Joy 4 Way";
  r.buttons = "1";
  r.players = "2";
  r.coins = "1";
  r.status = r.soundStatus = r.colourStatus = "Good";
  return r;
}

// Builds a minimal record whose description falls back to its name, so the first field of its line
// is the name when no description is given.
GameRecord Game(const std::string& name, const std::string& category, const std::string& cloneof,
                const std::string& availability, const std::string& description = "") {
  GameRecord r;
  r.name = name;
  r.description = description.empty() ? name : description;
  r.category = category;
  r.cloneof = cloneof;
  r.availability = availability;
  return r;
}

class GamelistsTest : public ::testing::Test {
 protected:
  // Each test gets its own collation, and the Favourites and Gamelists built in the test share it.
  std::unique_ptr<Collation> collation_ = MakeCollation("");
};

TEST_F(GamelistsTest, WorkedExampleLine) {
  GameRecord record = BlipBlop();
  Favourites none({}, *collation_);
  Gamelists lists(*collation_);
  // With the filter off, availability does not decide whether the record is filed.
  lists.FileGameRecord(record, none, false);
  // The empty clone and rom fields come out as None, and mame and arcade are written by the filing
  // code, not taken from the record.
  const std::string expected =
      "|Blip Blop (set 1)|blipblop|198?||None|None|||Yes|mame|arcade|||Raster|Vertical|224x288|"
      "3x4|60.61|Unknown|No|Joy 4 Way|1|2|1||Good|Good|Good|||||||||";
  EXPECT_EQ(lists.Lines(kAll), std::vector<std::string>{expected});
  // With a leading and a trailing pipe, 37 separators mean 36 fields.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '|'), 37);
  // An empty category falls into the Misc group, so the record appears in kMisc as well as kAll.
  EXPECT_EQ(lists.Lines(kMisc), std::vector<std::string>{expected});
}

TEST_F(GamelistsTest, CategoryGroups) {
  // Matching is a case-sensitive prefix test: Mazeish still counts as Maze, while lowercase maze,
  // a leading space and unknown groups such as Driving fall to Misc.
  const std::vector<std::pair<std::string, CategoryGroup>> cases = {
      {"Maze / Digging", CategoryGroup::kMaze},
      {"Shooter / Flying Vertical", CategoryGroup::kShooter},
      {"Fighter / Versus", CategoryGroup::kFighter},
      {"Puzzle", CategoryGroup::kPuzzle},
      {"Sports / Soccer", CategoryGroup::kSports},
      {"Platform / Run Jump", CategoryGroup::kPlatform},
      {"Mazeish", CategoryGroup::kMaze},
      {"maze / Digging", CategoryGroup::kMisc},
      {"Driving / Race", CategoryGroup::kMisc},
      {"", CategoryGroup::kMisc},
      {" Maze", CategoryGroup::kMisc},
  };
  for (const auto& [category, group] : cases)
    EXPECT_EQ(CategoryGroupOf(category), group) << category;
}

TEST_F(GamelistsTest, FilingByParentCloneFilterAndFavourite) {
  // Favourites are given as pipe-wrapped names and match regardless of case, so PARENTFAV picks up
  // parentfav.
  Favourites favourites({"|PARENTFAV|", "|clonefav|"}, *collation_);
  Gamelists lists(*collation_);
  std::vector<GameRecord> games = {
      Game("parent", "Maze / Digging", "", "Yes"), Game("clone", "Maze / Digging", "parent", "Yes"),
      Game("missing", "Shooter", "", "No"),        Game("parentfav", "Puzzle", "", "No"),
      Game("clonefav", "Sports", "x", "Yes"),
  };
  // With the filter on, games whose availability is No are left out of the category lists.
  for (GameRecord& g : games) lists.FileGameRecord(g, favourites, true);
  auto names = [&](int id) {
    std::vector<std::string> out;
    for (const std::string& line : lists.Lines(id)) out.push_back(test::FieldsOf(line).at(0));
    return out;
  };
  using V = std::vector<std::string>;
  // Group lists hold parents only and the All variants add clones; missing is unavailable, so
  // kShooter stays empty.
  EXPECT_EQ(names(kMaze), V{"parent"});
  EXPECT_EQ(names(kMazeAll), (V{"parent", "clone"}));  // filing order until sorted
  EXPECT_EQ(names(kShooter), V{});
  EXPECT_EQ(names(kPuzzleAll), V{});
  EXPECT_EQ(names(kSports), V{});
  EXPECT_EQ(names(kSportsAll), V{"clonefav"});
  EXPECT_EQ(names(kOriginals), V{"parent"});
  EXPECT_EQ(names(kAll), (V{"parent", "clone", "clonefav"}));
  // Favourites are listed whatever their availability, so parentfav appears here though kPuzzleAll
  // is empty.
  EXPECT_EQ(names(kFavorites), (V{"parentfav", "clonefav"}));
  // Filing writes back into the record: it marks favourites and turns an empty cloneof or romof
  // into None.
  EXPECT_EQ(games[3].favourite, "Favorite");
  EXPECT_EQ(games[0].cloneof, "None");
  EXPECT_EQ(games[0].romof, "None");
  EXPECT_EQ(games[1].cloneof, "parent");

  // The records were changed by the first filing, and a cloneof of None still files as a parent.
  Gamelists unfiltered(*collation_);
  for (GameRecord& g : games) unfiltered.FileGameRecord(g, favourites, false);
  EXPECT_EQ(unfiltered.Count(kShooter), 1u);
  EXPECT_EQ(unfiltered.Count(kAll), 5u);
}

TEST_F(GamelistsTest, SortIsLinguisticCaseInsensitiveAndStable) {
  Favourites none({}, *collation_);
  Gamelists lists(*collation_);
  std::vector<GameRecord> games = {
      Game("b", "", "", "Yes", "banana"),
      Game("a2", "", "", "Yes", "Apple"),
      Game("a1", "", "", "Yes", "apple"),
      Game("c", "", "", "Yes", "cherry (bis)"),
      Game("d", "", "", "Yes", "cherry"),
      Game("e", "", "", "Yes",
           "\xC9"
           "clair"),  // in the Windows code page
  };
  for (GameRecord& g : games) lists.FileGameRecord(g, none, false);
  lists.Sort();
  std::vector<std::string> order;
  for (const std::string& line : lists.Lines(kAll)) order.push_back(test::FieldsOf(line).at(0));
  // "Apple" and "apple" differ in their names, so they are not equal lines: a2 < a1 by name.
  const std::vector<std::string> expected = {"apple",
                                             "Apple",
                                             "banana",
                                             "cherry (bis)",
                                             "cherry",
                                             "\xC9"
                                             "clair"};
  EXPECT_EQ(order, expected);

  // Sorted twice, and once more after games filed since: the same order.
  Gamelists again(*collation_);
  // Sorting twice after the third game, then filing three more, must end in the same order as one
  // Sort at the end.
  for (std::size_t i = 0; i < games.size(); ++i) {
    again.FileGameRecord(games[i], none, false);
    if (i == 2) {
      again.Sort();
      again.Sort();
    }
  }
  again.Sort();
  order.clear();
  for (const std::string& line : again.Lines(kAll)) order.push_back(test::FieldsOf(line).at(0));
  EXPECT_EQ(order, expected);
}

// The three lines differ only in letter case, so under this collation they compare equal and must
// keep their filing order.
TEST_F(GamelistsTest, EqualLinesKeepFilingOrder) {
  Favourites none({}, *collation_);
  Gamelists lists(*collation_);
  std::vector<GameRecord> games = {Game("x", "", "", "Yes", "Same"),
                                   Game("X", "", "", "Yes", "same"),
                                   Game("x", "", "", "Yes", "SAME")};
  for (GameRecord& g : games) lists.FileGameRecord(g, none, false);
  lists.Sort();
  std::vector<std::string> lines = lists.Lines(kAll);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 6), "|Same|");
  EXPECT_EQ(lines[1].substr(0, 6), "|same|");
  EXPECT_EQ(lines[2].substr(0, 6), "|SAME|");
}

// Many lines, ordered in parts at once: every list is what one stable sort by the sort keys
// gives, with simple lines alone and with lines whose keys come from the system.
TEST_F(GamelistsTest, ManyLinesSortAsOneStableSortWould) {
  Favourites none({}, *collation_);
  // A fixed seed keeps the 30000 random lines the same on every run.
  std::mt19937 random(5);
  const std::string letters = "aAbB -c'9";
  // The first pass uses printable ASCII only; the second inserts the extra byte at position 0 or 1
  // in about one description in five.
  for (const std::string extra : {"", "\xC9"}) {
    Gamelists lists(*collation_);
    std::vector<std::pair<std::string, std::string>> all;      // sort key, line
    std::vector<std::pair<std::string, std::string>> parents;  // of kOriginals
    for (int i = 0; i < 30000; ++i) {
      std::string description;
      for (std::size_t n = 1 + random() % 6; n > 0; --n) description += letters[random() % 9];
      if (!extra.empty() && random() % 5 == 0) description.insert(random() % 2, extra);
      GameRecord game =
          Game(random() % 2 ? "n" : "N", "", random() % 3 ? "" : "p", "Yes", description);
      lists.FileGameRecord(game, none, false);
      // The line is formatted after filing, so it carries the None that filing put into an empty
      // cloneof.
      const std::string line = FormatGamelistLine(game);
      all.emplace_back(collation_->SortKey(line), line);
      if (game.cloneof == "None") parents.push_back(all.back());
    }
    lists.Sort();
    auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The reference order is std::stable_sort by sort key, applied to lines in filing order.
    std::stable_sort(all.begin(), all.end(), byKey);
    std::stable_sort(parents.begin(), parents.end(), byKey);
    auto lines = [](const auto& keyed) {
      std::vector<std::string> out;
      for (const auto& [key, line] : keyed) out.push_back(line);
      return out;
    };
    EXPECT_EQ(lists.Lines(kAll), lines(all)) << extra;
    EXPECT_EQ(lists.Lines(kOriginals), lines(parents)) << extra;
  }
}

// A comparison in the manner of word sort: '-' weighs only where the texts are otherwise equal,
// by where it stands; its simple rank is 0.
class HyphenLastCollation final : public Collation {
 public:
  // Printable ASCII ranks are lowercase-folded codes and the hyphen's rank is 0; entries outside
  // 32 to 126 stay 0.
  HyphenLastCollation() {
    unsigned char ranks[128] = {};
    for (int c = 32; c <= 126; ++c) ranks[c] = static_cast<unsigned char>(Fold(c));
    ranks['-'] = 0;
    SetSimpleRanks(ranks);
  }
  int Compare(std::string_view a, std::string_view b) const override {
    return SortKey(a).compare(SortKey(b));
  }
  // Builds the folded text with hyphens removed, then a 0x01 separator, then one byte per hyphen
  // equal to 2 plus the count of non-hyphen characters before it. The offset keeps position bytes
  // above the separator. Example: coop gives coop then 0x01; -coop adds 0x02; co-op adds 0x04;
  // coop- adds 0x06. The order is therefore coop, -coop, co-op, coop-, and coopa comes after all
  // four because a outranks 0x01.
  std::string SortKey(std::string_view text) const override {
    std::string key;
    std::string hyphens;
    for (char c : text) {
      if (c == '-') {
        hyphens.push_back(static_cast<char>(2 + key.size()));
      } else {
        key.push_back(static_cast<char>(Fold(c)));
      }
    }
    return key + '\x01' + hyphens;
  }
  // Returns the text unchanged, with no case mapping.
  std::string Upper(std::string_view text) const override { return std::string(text); }

 private:
  // Lowercases A to Z only; every other byte keeps its value.
  static int Fold(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
};

// Characters of rank 0 are left out of the order, wherever they stand, and break ties only.
TEST(GamelistsSort, CharactersOfRankZeroBreakTiesOnly) {
  HyphenLastCollation collation;
  Favourites none({}, collation);
  Gamelists lists(collation);
  const std::vector<std::string> descriptions = {
      "co-op",       "coop",         "coopa",       "-coop",          "coop-",     "Pac-Man Plus",
      "PacMan-Plus", "Pac-Man-Plus", "PacMan Plus", "P-a-c-M-a-n Jr", "PacMan Jr", "pacman",
  };
  std::vector<std::string> expected;
  for (const std::string& description : descriptions) {
    GameRecord game = Game("x", "", "", "Yes", description);
    lists.FileGameRecord(game, none, false);
    expected.push_back(FormatGamelistLine(game));
  }
  // The expected order is one stable sort of the formatted lines by this collation's keys,
  // starting from filing order.
  std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
    return collation.SortKey(a) < collation.SortKey(b);
  });
  lists.Sort();
  EXPECT_EQ(lists.Lines(kAll), expected);
}

TEST_F(GamelistsTest, SavingWritesEveryFileAndStopsAtTheFirstThatCannotBeCreated) {
  test::TempFolder folder;
  Favourites none({}, *collation_);
  Gamelists lists(*collation_);
  GameRecord record = BlipBlop();
  lists.FileGameRecord(record, none, false);
  for (int id = 0; id < kGamelistCount; ++id) {
    // Every list file starts with old content, so the test can tell rewritten files from untouched
    // ones.
    test::WriteFile(folder / GamelistFileName(id), "previous\r\n");
  }
  // A folder in place of Misc.atf: the files before it are written, the later ones untouched.
  std::filesystem::remove(folder.Path() / "Misc.atf");
  // A directory named Misc.atf makes creating that file fail.
  std::filesystem::create_directory(folder.Path() / "Misc.atf");
  EXPECT_EQ(test::FailureOf([&] { lists.Save(folder.Path().string()); }),
            "Cannot create file Misc.atf");
  const std::string line = FormatGamelistLine(record) + "\r\n";
  for (int id = 0; id < kGamelistCount; ++id) {
    if (id == kMisc) continue;
    // Lists with ids below kMisc are rewritten: they are empty for the Platform, Fighter and Maze
    // groups and hold the record's line otherwise. Lists from kMisc on keep their old content.
    std::string expected = id < kMisc ? (id == kPlatform || id == kPlatformAll || id == kFighter ||
                                                 id == kFighterAll || id == kMaze || id == kMazeAll
                                             ? ""
                                             : line)
                                      : "previous\r\n";
    EXPECT_EQ(test::ReadFile(folder / GamelistFileName(id)), expected) << GamelistFileName(id);
  }
  bool ok = false;
  EXPECT_EQ(ListFolder(folder.Path().string(), ok).size(), 17u);  // no temporary file left
}

}  // namespace
}  // namespace fp
