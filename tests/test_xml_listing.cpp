/*
 * Checks the XML listing reader and the game source built on it by writing small listings to a
 * temporary folder and comparing what comes out. XmlListingTest chains XmlListing into a machine
 * sink, then XmlMachineFiling, then a game sink, so one helper turns a fragment of machine
 * elements into the records filed from it and leaves the per-kind counts in a member. The needs
 * test reads one file through the listing and through a test oracle and expects the same needs
 * from both. The XmlGameSource tests read one listing every way, with and without a digest, and
 * compare each reading's text lines with a plain reading.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "listing/lookups.h"
#include "listing/xml_game_source.h"
#include "listing/xml_listing.h"
#include "platform/collation.h"
#include "test_support.h"
#include "xml_needs_oracle.h"

namespace fp {
namespace {

using Fields = std::map<std::string, std::string>;

// The record's fields by name.
Fields FieldsOf(const GameRecord& r) {
  // The keys go into a std::map, so a caller that walks the result sees the fields in the order of
  // their names, not in this order; every record gets all 23 keys, so at() on any of them finds a
  // value.
  return {{"description", r.description},
          {"name", r.name},
          {"year", r.year},
          {"manufacturer", r.manufacturer},
          {"cloneof", r.cloneof},
          {"romof", r.romof},
          {"category", r.category},
          {"versionAdded", r.versionAdded},
          {"screen", r.screen},
          {"orientation", r.orientation},
          {"resolution", r.resolution},
          {"aspect", r.aspect},
          {"refresh", r.refresh},
          {"colourDepth", r.colourDepth},
          {"stereo", r.stereo},
          {"control", r.control},
          {"buttons", r.buttons},
          {"players", r.players},
          {"coins", r.coins},
          {"details", r.details},
          {"status", r.status},
          {"soundStatus", r.soundStatus},
          {"colourStatus", r.colourStatus}};
}

// Members set up each Records call: a test may set selection_ and category_ before calling it, and
// kinds_ holds what the latest call counted.
class XmlListingTest : public ::testing::Test {
 protected:
  // The records of a listing made of `machines`, as the run receives them.
  std::vector<Fields> Records(const std::string& machines) {
    // Each call rewrites the same file, so a test that calls Records several times reads only its
    // latest fragment; the header and root element are added here, so callers pass bare machine
    // elements.
    test::WriteFile(folder_ / "ListXml.tmp",
                    "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n" + machines + "</mame>\n");
    // Keeps a copy of every filed record's fields, in the order the filing hands them on.
    struct Keep final : GameSink {
      std::vector<Fields> records;
      void Game(GameRecord& record) override { records.push_back(FieldsOf(record)); }
    } sink;
    // category_ stays null unless a test sets it first, as MapsAWholeMachine does.
    GameLookups lookups{category_.get(), nullptr, collation_.get()};
    // The filing reads selection_ to decide which machines reach the sink, and FilesArcadeGames
    // expects the same counts under both selections, so it counts machines whether it files them
    // or not.
    XmlMachineFiling filing(lookups, sink, selection_);
    // Forwards each parsed machine to the filing, so the listing itself deals only with machines
    // and never with records or selection.
    struct Machines final : XmlMachineSink {
      explicit Machines(XmlMachineFiling& f) : filing(f) {}
      XmlMachineFiling& filing;
      void Machine(XmlMachine& machine) override { filing.Take(machine); }
    } each(filing);
    XmlListing(each).Read({folder_ / "ListXml.tmp"});
    // Taken only after the read has returned, when the whole listing has been through the filing.
    kinds_ = filing.Kinds();
    return sink.records;
  }

  // How each machine maps does not depend on which machines are filed.
  MachineSelection selection_ = MachineSelection::kAllMachines;
  // Overwritten by each Records call; FilesArcadeGames compares it after each of its two reads.
  MachineKindCounts kinds_{};

  // Shared by the category indexes the tests build and by the lookups in Records; declared before
  // category_, so it is destroyed after it.
  std::unique_ptr<Collation> collation_ = MakeCollation("");
  // Null by default, and the lookups in Records receive it as it is.
  std::shared_ptr<const CategoryIndex> category_;
  test::TempFolder folder_;
};

// One full modern machine element, with ROMs, devices, a chip, a DIP switch and a driver line,
// checked against every field, so the elements no field uses must leave the mapping as it is.
TEST_F(XmlListingTest, MapsAWholeMachine) {
  // Two sections of the category file give this machine both its category and the version it was
  // added in.
  category_ = std::make_shared<CategoryIndex>(
      LineList{"[Category]", "pacman=Maze / Collect", "[VerAdded]", "pacman=.30"}, *collation_);
  const std::vector<Fields> records = Records(R"(
	<machine name="pacman" sourcefile="pacman/pacman.cpp" cloneof="puckman" romof="puckman">
		<description>Pac-Man (Midway)</description>
		<year>1980</year>
		<manufacturer>Namco (Midway license)</manufacturer>
		<rom name="pacman.6e" size="4096" crc="c1e6ab10" region="maincpu" offset="0"/>
		<device_ref name="z80"/>
		<chip type="cpu" tag="maincpu" name="Zilog Z80" clock="3072000"/>
		<display tag="screen" type="raster" rotate="90" width="288" height="224" refresh="60.606061" />
		<sound channels="1"/>
		<input players="2" coins="2">
			<control type="joy" player="1" ways="4"/>
			<control type="joy" player="2" ways="4"/>
		</input>
		<dipswitch name="Lives" tag="DSW1" mask="12">
			<dipvalue name="3" value="8" default="yes"/>
		</dipswitch>
		<driver status="good" emulation="good" savestate="supported"/>
	</machine>
)");
  ASSERT_EQ(records.size(), 1u);
  // Traced from the element: rotate 90 makes the screen vertical and turns 288 by 224 into
  // 224x288, one sound channel gives No, two four-way joysticks give Joy 4 Way, no buttons
  // attribute leaves buttons empty, the folder is dropped from pacman/pacman.cpp, and with no
  // feature elements sound and colour status stay Good.
  EXPECT_EQ(records[0], (Fields{{"description", "Pac-Man (Midway)"},
                                {"name", "pacman"},
                                {"year", "1980"},
                                {"manufacturer", "Namco (Midway license)"},
                                {"cloneof", "puckman"},
                                {"romof", "puckman"},
                                {"category", "Maze / Collect"},
                                {"versionAdded", ".30"},
                                {"screen", "Raster"},
                                {"orientation", "Vertical"},
                                {"resolution", "224x288"},
                                {"aspect", ""},
                                {"refresh", "60.606061"},
                                {"colourDepth", "Unknown"},
                                {"stereo", "No"},
                                {"control", "Joy 4 Way"},
                                {"buttons", ""},
                                {"players", "2"},
                                {"coins", "2"},
                                {"details", "pacman.cpp"},
                                {"status", "Good"},
                                {"soundStatus", "Good"},
                                {"colourStatus", "Good"}}));
}

// A machine with the given inner elements.
std::string Machine(const std::string& inner, const std::string& attributes = "") {
  // The attributes text is appended right after the source file attribute, so it must begin with a
  // space, as every caller's does.
  return "<machine name=\"m\" sourcefile=\"m.cpp\"" + attributes + ">\n" + inner + "</machine>\n";
}

// Each case is read as a listing of its own and checks only the fields it names, so one case can
// pin one rule without restating every other field.
TEST_F(XmlListingTest, MapsEachFieldByTheRulesOfTheXmlListing) {
  struct Case {
    const char* what;
    std::string machine;
    Fields expected;  // the fields that matter to the case
  };
  const std::string joy8 = "<input players=\"1\"><control type=\"joy\" ways=\"8\"/></input>";
  // Traced examples: rotate 270 on a 256 by 224 raster gives Vertical and 224x256; a flip by 180
  // stays Horizontal at 384x224; two or six sound channels give Yes; the largest buttons value
  // among the controls wins, 6 out of 2, 6 and 3; and only the first display, input, control and
  // description are used.
  const std::vector<Case> cases = {
      {"a vector screen has no resolution",
       Machine("<display type=\"vector\" rotate=\"0\" refresh=\"40.000000\"/>"),
       {{"screen", "Vector"},
        {"orientation", "Horizontal"},
        {"resolution", ""},
        {"refresh", "40.000000"}}},
      {"a flipped raster screen is horizontal, its size as written",
       Machine("<display type=\"raster\" rotate=\"180\" width=\"384\" height=\"224\"/>"),
       {{"screen", "Raster"}, {"orientation", "Horizontal"}, {"resolution", "384x224"}}},
      {"a screen turned the other way is vertical too",
       Machine("<display type=\"raster\" rotate=\"270\" width=\"256\" height=\"224\"/>"),
       {{"orientation", "Vertical"}, {"resolution", "224x256"}}},
      {"an LCD screen without rotation has its size all the same",
       Machine("<display type=\"lcd\" width=\"100\" height=\"80\" refresh=\"60\"/>"),
       {{"screen", "Unknown"}, {"orientation", "Unknown"}, {"resolution", "100x80"}}},
      {"a turned SVG screen too, as it is seen",
       Machine("<display type=\"svg\" rotate=\"270\" width=\"1920\" height=\"1080\"/>"),
       {{"screen", "Unknown"}, {"orientation", "Vertical"}, {"resolution", "1080x1920"}}},
      {"no screen, no sound, no input (a mechanical machine)",
       Machine("<description>Reels</description>", " ismechanical=\"yes\""),
       {{"screen", "Unknown"},
        {"orientation", "Unknown"},
        {"stereo", ""},
        {"control", "Buttons"},
        {"players", ""},
        {"status", "Unknown"},
        {"soundStatus", "Good"},
        {"colourStatus", "Good"}}},
      {"the first screen counts",
       Machine("<display type=\"vector\" rotate=\"90\"/>\n<display type=\"raster\" rotate=\"0\" "
               "width=\"1\" height=\"2\"/>"),
       {{"screen", "Vector"}, {"orientation", "Vertical"}, {"resolution", ""}}},
      {"no channels", Machine("<sound channels=\"0\"/>"), {{"stereo", ""}}},
      {"two channels", Machine("<sound channels=\"2\"/>"), {{"stereo", "Yes"}}},
      {"six channels", Machine("<sound channels=\"6\"/>"), {{"stereo", "Yes"}}},
      {"an eight-way joystick, and the largest button count of all controls",
       Machine("<input players=\"2\" coins=\"1\"><control type=\"joy\" ways=\"8\" buttons=\"2\"/>"
               "<control type=\"joy\" ways=\"8\" buttons=\"6\"/><control type=\"pedal\" "
               "buttons=\"3\"/></input>"),
       {{"control", "Joy 8 Way"}, {"buttons", "6"}, {"players", "2"}, {"coins", "1"}}},
      {"a double joystick",
       Machine("<input players=\"2\"><control type=\"doublejoy\" ways=\"4\" "
               "ways2=\"4\"/></input>"),
       {{"control", "Double Joy 4 Way"}}},
      {"a two-way joystick is none of the named ones",
       Machine("<input players=\"1\"><control type=\"joy\" ways=\"2\"/></input>"),
       {{"control", "Unknown"}}},
      {"a half-eight joystick too",
       Machine("<input players=\"1\"><control type=\"joy\" ways=\"5 (half8)\"/></input>"),
       {{"control", "Unknown"}}},
      {"the first control counts",
       Machine("<input players=\"1\"><control type=\"dial\"/><control type=\"joy\" "
               "ways=\"8\"/></input>"),
       {{"control", "Dial"}}},
      {"paddle",
       Machine("<input players=\"1\"><control type=\"paddle\"/></input>"),
       {{"control", "Paddle"}}},
      {"stick",
       Machine("<input players=\"1\"><control type=\"stick\"/></input>"),
       {{"control", "Stick"}}},
      {"trackball",
       Machine("<input players=\"1\"><control type=\"trackball\"/></input>"),
       {{"control", "Trackball"}}},
      {"buttons only",
       Machine("<input players=\"1\"><control type=\"only_buttons\" buttons=\"4\"/></input>"),
       {{"control", "Buttons"}, {"buttons", "4"}}},
      {"an input without controls",
       Machine("<input players=\"1\" coins=\"1\"/>"),
       {{"control", "Buttons"}, {"buttons", ""}}},
      {"other controls",
       Machine("<input players=\"1\"><control type=\"mahjong\"/></input>"),
       {{"control", "Unknown"}}},
      {"the first input counts",
       Machine(joy8 + "<input players=\"4\"><control type=\"dial\" "
                      "buttons=\"9\"/></input>"),
       {{"control", "Joy 8 Way"}, {"players", "1"}, {"buttons", ""}}},
      {"driver status, sound and colours from the features",
       Machine("<driver status=\"imperfect\"/><feature type=\"sound\" status=\"unemulated\"/>"
               "<feature type=\"graphics\" status=\"imperfect\"/>"),
       {{"status", "Imperfect"}, {"soundStatus", "Preliminary"}, {"colourStatus", "Imperfect"}}},
      {"the worst of the palette and the graphics, overall when there is no status",
       Machine("<driver status=\"preliminary\"/><feature type=\"palette\" overall=\"unemulated\"/>"
               "<feature type=\"graphics\" status=\"imperfect\"/><feature type=\"sound\" "
               "overall=\"imperfect\"/><feature type=\"timing\" status=\"unemulated\"/>"),
       {{"status", "Preliminary"}, {"soundStatus", "Imperfect"}, {"colourStatus", "Preliminary"}}},
      {"the machine's own status before the overall one",
       Machine("<driver status=\"good\"/><feature type=\"sound\" status=\"imperfect\" "
               "overall=\"unemulated\"/>"),
       {{"status", "Good"}, {"soundStatus", "Imperfect"}, {"colourStatus", "Good"}}},
      {"texts with entities decoded once, kept on one line",
       Machine("<description>Tom &amp;amp; Jerry &lt;&#10;&quot;set 2&quot;&gt;</description>"
               "<manufacturer>A &amp; B</manufacturer><year>198?</year>"
               "<description>a second one</description>"),
       {{"description", "Tom &amp; Jerry < \"set 2\">"},
        {"manufacturer", "A & B"},
        {"year", "198?"}}},
      {"a source file without a folder", Machine(""), {{"details", "m.cpp"}}},
      {"line breaks from character references in every value",
       "<machine name=\"a&#10;b\" cloneof=\"p&#13;&#10;q\" romof=\"r&#13;s\" "
       "sourcefile=\"d/m&#10;n.cpp\"><year>19&#10;80</year>"
       "<display type=\"raster\" rotate=\"0\" width=\"2&#10;\" height=\"1\" "
       "refresh=\"6&#13;0\"/><input players=\"&#10;2\" coins=\"1&#10;\" "
       "buttons=\"3&#13;\"/></machine>\n",
       {{"name", "a b"},
        {"cloneof", "p  q"},
        {"romof", "r s"},
        {"details", "m n.cpp"},
        {"year", "19 80"},
        {"resolution", "2 x1"},
        {"refresh", "6 0"},
        {"players", " 2"},
        {"coins", "1 "},
        {"buttons", "3 "}}},
  };
  // A case that yields no record or more than one stops here, naming the case, before at() is
  // tried on a record that is not there.
  for (const Case& c : cases) {
    std::vector<Fields> records = Records(c.machine);
    ASSERT_EQ(records.size(), 1u) << c.what;
    // at() rather than [] so a field name typed wrong in a case throws instead of quietly
    // comparing against an empty value.
    for (const auto& [field, value] : c.expected) {
      EXPECT_EQ(records[0].at(field), value) << c.what << ": " << field;
    }
  }
}

// Game elements carry the screen, input and driver details as attributes instead of child
// elements: orientation, control and the colour and sound statuses come from attributes, and
// aspect is built from aspectx and aspecty, 3 and 4 giving 3x4.
TEST_F(XmlListingTest, ReadsTheGameElementsOfOlderListings) {
  // The shape of the listings of the years between the text listing and the machine elements.
  const std::vector<Fields> records = Records(R"(
	<game name="puckman" sourcefile="pacman.c">
		<description>PuckMan (Japan set 1, Probably Bootleg)</description>
		<year>1980</year>
		<manufacturer>Namco</manufacturer>
		<video screen="raster" orientation="vertical" width="224" height="288" aspectx="3" aspecty="4" refresh="60.606060"/>
		<sound channels="1"/>
		<input players="2" control="joy4way" buttons="1" coins="2"/>
		<driver status="good" color="imperfect" sound="preliminary" palettesize="512"/>
	</game>
	<game name="neogeo" sourcefile="neogeo.c" isbios="yes" runnable="no">
		<description>Neo-Geo</description>
	</game>
)");
  // The second game is a BIOS that cannot run, so only the first is filed.
  ASSERT_EQ(records.size(), 1u);
  Fields expected = {{"screen", "Raster"},
                     {"orientation", "Vertical"},
                     {"resolution", "224x288"},
                     {"aspect", "3x4"},
                     {"refresh", "60.606060"},
                     {"control", "Joy 4 Way"},
                     {"buttons", "1"},
                     {"status", "Good"},
                     {"colourStatus", "Imperfect"},
                     {"soundStatus", "Preliminary"},
                     {"details", "pacman.c"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(records[0].at(field), value) << field;
}

// Of five machines the first three are a BIOS, a device and a part that cannot run; only the last
// two are expected, in listing order, so explicit no values and a clone reference keep no machine
// out.
TEST_F(XmlListingTest, PassesOverDevicesBiosSetsAndMachinesThatCannotRun) {
  const std::vector<Fields> records =
      Records(Machine("<description>BIOS</description>", " isbios=\"yes\"") +
              Machine("<description>Device</description>", " isdevice=\"yes\" runnable=\"no\"") +
              Machine("<description>Stand-alone part</description>", " runnable=\"no\"") +
              Machine("<description>Game</description>", " isbios=\"no\" isdevice=\"no\"") +
              Machine("<description>Clone</description>", " cloneof=\"m\" romof=\"m\""));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("description"), "Game");
  EXPECT_EQ(records[1].at("description"), "Clone");
  EXPECT_EQ(records[1].at("cloneof"), "m");
}

// What the listing below needs, however it is read.
void ExpectNeeds(const std::vector<MachineNeeds>& needs);

// The needs are read straight from the listing, with no filing, so the BIOS and the device show up
// as well; the listing and the test oracle read the same file and must both yield what ExpectNeeds
// checks.
TEST_F(XmlListingTest, NeedsOfEveryMachineForTheRomAudit) {
  const std::string listing =
      "<machine name=\"neogeo\" sourcefile=\"neogeo.cpp\" isbios=\"yes\">\n"
      "<description>BIOS</description>\n"
      "<biosset name=\"euro\" description=\"Europe MVS\" default=\"yes\"/>\n"
      "<biosset name=\"japan\" description=\"Japan MVS\"/>\n"
      "<rom name=\"sp-s2.sp1\" bios=\"euro\" size=\"131072\" crc=\"9036d879\"/>\n"
      "</machine>\n"
      "<machine name=\"namco54\" sourcefile=\"namco54.cpp\" isdevice=\"yes\" runnable=\"no\">\n"
      "<description>Device</description><rom name=\"54xx.bin\" size=\"1024\" crc=\"ee7357e0\"/>\n"
      "</machine>\n"
      "<machine name=\"galagao\" sourcefile=\"galaga.cpp\" cloneof=\"galaga\" romof=\"galaga\">\n"
      "<description>Game</description>\n"
      "<!-- <rom name=\"in a comment\"/> -->\n"
      "<rom name=\"gg1-1.3p\" size=\"4096\" crc=\"A3A0F743\" sha1=\"ab\" region=\"maincpu\"/>\n"
      "<rom name=\"gg1-9.4l\" merge=\"gg1_9.4l\" size=\"4096\" crc=\"58b2f47c\"/>\n"
      "<rom name=\"pal.bin\" size=\"260\" status=\"nodump\"/>\n"
      "<rom name=\"opt.bin\" size=\"16\" crc=\"00000001\" status=\"baddump\" optional=\"yes\"/>\n"
      "<disk name='g&amp;g&#x21;' sha1=\"0123456789abcdef0123456789abcdef01234567\"\n"
      "      merge=\"g\tg0\"/>\n"
      "<device_ref name=\"namco54\"/><device_ref name=\"z80\"/><device_ref name=\"namco54\"/>\n"
      "<display type=\"raster\" rotate=\"90\"/>\n"
      "</machine>\n";
  // Written once before the loop, so both readings open the same bytes.
  test::WriteFile(folder_ / "ListXml.tmp",
                  "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n" + listing + "</mame>\n");
  // The listing's reading by path and the oracle's by depth find the same.
  for (const bool oracle : {false, true}) {
    // Tags each failure with the reader it came from, since both branches share one set of
    // expectations.
    SCOPED_TRACE(oracle ? "oracle" : "listing");
    // This sink drops machines and keeps only needs; it returns an arena from NeedsTexts, the same
    // call through which Recorded below asks for needs or not.
    struct Keep final : XmlMachineSink {
      TextArena texts;
      std::vector<MachineNeeds> needs;
      void Machine(XmlMachine&) override {}
      TextArena* NeedsTexts() override { return &texts; }
      void Needs(MachineNeeds&& machine) override { needs.push_back(std::move(machine)); }
    } sink;
    if (oracle) {
      // The oracle hands each machine on by reference, so it is copied into the list here.
      test::XmlNeedsOracle(sink.texts, [&](MachineNeeds& machine) {
        sink.needs.push_back(machine);
      }).Read(folder_ / "ListXml.tmp");
    } else {
      XmlListing(sink).Read({folder_ / "ListXml.tmp"});
    }
    ExpectNeeds(sink.needs);
  }
}

// The needs come in file order: neogeo, namco54, galagao.
void ExpectNeeds(const std::vector<MachineNeeds>& needs) {
  // The BIOS and the device too, which are not filed.
  ASSERT_EQ(needs.size(), 3u);
  const MachineNeeds& bios = needs[0];
  EXPECT_EQ(bios.name, "neogeo");
  ASSERT_EQ(bios.biosSets.size(), 2u);
  EXPECT_EQ(bios.biosSets[0].name, "euro");
  EXPECT_EQ(bios.biosSets[0].description, "Europe MVS");
  EXPECT_TRUE(bios.biosSets[0].isDefault);
  // Only euro carries default, so japan's flag is false.
  EXPECT_FALSE(bios.biosSets[1].isDefault);
  ASSERT_EQ(bios.roms.size(), 1u);
  EXPECT_EQ(bios.roms[0].bios, "euro");
  EXPECT_EQ(bios.roms[0].size, 131072u);
  EXPECT_EQ(needs[1].name, "namco54");
  ASSERT_EQ(needs[1].roms.size(), 1u);
  EXPECT_EQ(needs[1].roms[0].crc, 0xee7357e0u);

  const MachineNeeds& game = needs[2];
  EXPECT_EQ(game.name, "galagao");
  EXPECT_EQ(game.cloneOf, "galaga");
  EXPECT_EQ(game.romOf, "galaga");
  // Four ROMs, not five: the ROM inside the XML comment is not read.
  ASSERT_EQ(game.roms.size(), 4u);
  EXPECT_EQ(game.roms[0].name, "gg1-1.3p");
  // A CRC written in upper case parses to the same number as in lower case.
  EXPECT_EQ(game.roms[0].crc, 0xa3a0f743u);
  EXPECT_TRUE(game.roms[0].hasCrc);
  EXPECT_EQ(game.roms[0].status, DumpStatus::kGood);
  EXPECT_FALSE(game.roms[0].optional);
  EXPECT_EQ(game.roms[1].merge, "gg1_9.4l");
  EXPECT_EQ(game.roms[2].status, DumpStatus::kNoDump);
  // A nodump ROM has no CRC attribute, so hasCrc is false, while its size is still kept.
  EXPECT_FALSE(game.roms[2].hasCrc);
  EXPECT_EQ(game.roms[2].size, 260u);
  EXPECT_EQ(game.roms[3].status, DumpStatus::kBadDump);
  EXPECT_TRUE(game.roms[3].optional);
  ASSERT_EQ(game.disks.size(), 1u);
  // The name is in single quotes and holds a named and a hexadecimal character reference, both
  // decoded.
  EXPECT_EQ(game.disks[0].name, "g&g!");
  EXPECT_EQ(game.disks[0].sha1, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(game.disks[0].merge, "g g0");  // blanks in a value become spaces
  // The repeated namco54 is kept at its first place, so the names keep the order in which they
  // first appear.
  EXPECT_EQ(game.deviceRefs, (std::vector<std::string_view>{"namco54", "z80"}));  // each once
}

// Builds one listing from every case, reads it under both selections, and checks which names are
// filed, in what order, and the counts by kind.
TEST_F(XmlListingTest, FilesArcadeGamesAndCountsWhatItLeavesOutByKind) {
  const std::string raster = "<display type=\"raster\" rotate=\"0\" width=\"256\" height=\"224\"/>";
  const std::string joy = "<control type=\"joy\" ways=\"8\" buttons=\"2\"/>";
  struct Case {
    const char* name;  // tells the case
    std::string attributes;
    std::string inner;
    MachineKind kind;
  };
  // Each case's name becomes the machine's name, which is what the filed records are compared by;
  // the same raster board with an eight-way joystick is arcade with coins (coinop) and a home
  // system without them (coinless_board_with_controls).
  const std::vector<Case> cases = {
      {"coinop", "", raster + "<input players=\"2\" coins=\"1\">" + joy + "</input>",
       MachineKind::kArcade},
      {"gambling_hall", "",
       raster + "<input players=\"1\"><control type=\"gambling\" buttons=\"5\"/></input>",
       MachineKind::kGambling},
      {"discrete_board", "", raster + "<input players=\"2\"/>", MachineKind::kArcade},
      {"vector_board_without_input", "", "<display type=\"vector\" rotate=\"0\"/>",
       MachineKind::kArcade},
      {"lcd_cabinet", "",
       "<display type=\"lcd\" rotate=\"0\" width=\"640\" height=\"480\"/>"
       "<input players=\"1\" coins=\"1\"/>",
       MachineKind::kArcade},
      {"older_game_element", "",
       "<video screen=\"raster\" orientation=\"vertical\" width=\"224\" height=\"288\"/>"
       "<input players=\"2\" control=\"joy4way\" buttons=\"1\" coins=\"2\"/>",
       MachineKind::kArcade},
      {"console", "",
       raster + "<input players=\"2\">" + joy + "</input><softwarelist name=\"carts\"/>",
       MachineKind::kHomeSystem},
      {"computer", "",
       raster +
           "<input players=\"1\"><control type=\"keyboard\"/></input><ramoption>64</ramoption>",
       MachineKind::kHomeSystem},
      {"coinless_board_with_controls", "", raster + "<input players=\"1\">" + joy + "</input>",
       MachineKind::kHomeSystem},
      {"tv_game_with_a_cartridge_slot", "",
       raster + "<input players=\"1\"/><device type=\"cartridge\" tag=\"cart\"/>",
       MachineKind::kHomeSystem},
      {"tv_game_with_a_software_list", "",
       raster + "<input players=\"1\"/><softwarelist name=\"carts\"/>", MachineKind::kHomeSystem},
      {"trainer_with_ram_options", "", raster + "<ramoption default=\"1\">1K</ramoption>",
       MachineKind::kHomeSystem},
      {"board_with_slots", "", raster + "<slot name=\"rs232\"/>", MachineKind::kArcade},
      {"terminal", "", "<description>ADM 23 Smart Terminal</description>" + raster,
       MachineKind::kHomeSystem},
      {"disc_based_board", "", raster + "<input players=\"1\"/><device type=\"cdrom\"/>",
       MachineKind::kArcade},
      {"pc_in_a_cabinet", "",
       raster + "<input players=\"1\"><control type=\"keyboard\"/></input>" +
           "<device type=\"harddisk\"/>",
       MachineKind::kArcade},
      {"plug_and_play", " sourcefile=\"tvgames/xavix.cpp\"", raster + "<input players=\"1\"/>",
       MachineKind::kHomeSystem},
      // No inputs and no word of a terminal: only its maker's folder tells it from a board.
      {"terminal_of_a_terminal_maker", " sourcefile=\"wyse/wy55.cpp\"", raster,
       MachineKind::kHomeSystem},
      {"board_of_a_folder_named_alike", " sourcefile=\"dechiper/board.cpp\"", raster,
       MachineKind::kArcade},
      {"coin_op_in_a_home_folder", " sourcefile=\"commodore/arcade.cpp\"",
       raster + "<input players=\"1\" coins=\"1\"/>", MachineKind::kArcade},
      {"handheld", "", "<display type=\"lcd\" width=\"100\" height=\"80\"/><input players=\"1\"/>",
       MachineKind::kHomeSystem},
      {"second_screen_an_svg", "", raster + "<display type=\"svg\" width=\"1\" height=\"1\"/>",
       MachineKind::kHomeSystem},
      {"slot_machine", " ismechanical=\"yes\"", raster + "<input players=\"1\" coins=\"1\"/>",
       MachineKind::kMechanical},
      {"jukebox", "", "<input players=\"1\" coins=\"1\"/>", MachineKind::kNoScreen},
      {"bios", " isbios=\"yes\"", raster + "<input players=\"1\" coins=\"1\"/>",
       MachineKind::kBios},
      {"device", " isdevice=\"yes\" runnable=\"no\"", raster, MachineKind::kDevice},
      {"part", " runnable=\"no\"", raster + "<input players=\"1\" coins=\"1\"/>",
       MachineKind::kDevice},
  };
  // No header here, since Records adds it.
  std::string listing;
  MachineKindCounts expectedKinds{};
  std::vector<std::string> arcade;
  std::vector<std::string> runnable;
  for (const Case& c : cases) {
    listing += "<machine name=\"" + std::string(c.name) + "\"" + c.attributes + ">" + c.inner +
               "</machine>\n";
    // Every case is counted under its kind whatever the selection, because the filing's counts
    // must match this after both reads.
    ++expectedKinds[static_cast<std::size_t>(c.kind)];
    // The arcade selection files arcade and gambling machines, in listing order.
    if (c.kind == MachineKind::kArcade || c.kind == MachineKind::kGambling) {
      arcade.push_back(c.name);
    }
    // The all-machines selection files every kind but devices and BIOS sets, mechanical and
    // screenless machines included.
    if (c.kind != MachineKind::kDevice && c.kind != MachineKind::kBios) runnable.push_back(c.name);
  }
  // Reduces records to their names in filing order, so the comparison checks both which machines
  // were filed and in what order.
  auto names = [](const std::vector<Fields>& records) {
    std::vector<std::string> filed;
    for (const Fields& record : records) filed.push_back(record.at("name"));
    return filed;
  };

  // Records reads selection_ when it builds the filing, so it must be set before each call.
  selection_ = MachineSelection::kArcade;
  EXPECT_EQ(names(Records(listing)), arcade);
  // The same counts are expected under both selections, so they cover every machine in the
  // listing, filed or not.
  EXPECT_EQ(kinds_, expectedKinds);
  selection_ = MachineSelection::kAllMachines;
  EXPECT_EQ(names(Records(listing)), runnable);
  EXPECT_EQ(kinds_, expectedKinds);
}

}  // namespace
}  // namespace fp

namespace fp {
namespace {

// A listing that another thread writes a piece at a time while it is read.
class SlowWriter final : public GrowingFile {
 public:
  // Bytes appended per step; the listing of EveryConfigurationHandsOnTheSame is many times this,
  // so the reader meets the file at many sizes.
  static constexpr std::size_t kPiece = 40000;

  // The file is made empty before the thread starts, so it exists when the reader first opens it.
  SlowWriter(std::string path, std::string bytes) : path_(std::move(path)) {
    test::WriteFile(path_, "");
    // The thread reaches path_ and ended_ through this, and the destructor's join keeps them in
    // place until it has finished.
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        // A new stream per piece, opened to append and closed at the end of the statement, so each
        // piece is written out before the pause.
        std::ofstream(path_, std::ios::binary | std::ios::app) << bytes.substr(at, kPiece);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Set only after the last piece, so a reader that sees true can take the file as whole.
      ended_ = true;
    });
  }
  ~SlowWriter() override { writer_.join(); }
  // While the writer runs, waits a tenth of the time asked and reports whether it has finished;
  // asked for 100 ms it sleeps 10 ms and returns false until the last piece is in.
  bool WaitForEnd(int milliseconds) override {
    if (!ended_) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds) / 10);
    return ended_;
  }
  std::uint64_t ExpectedSize() const override { return 1; }
  // The open error code is dropped; only success is passed back.
  bool Open(InputFile& file) override {
    int error = 0;
    return file.Open(path_, error);
  }

 private:
  std::string path_;
  // Atomic because the writer thread sets it while the reading thread polls it.
  std::atomic<bool> ended_{false};
  // Joined in the destructor, so leaving a SlowWriter's scope waits for the last piece.
  std::thread writer_;
};

// Everything a source hands on, as one text per game and per machine's needs.
struct Recorded final : GameSink {
  explicit Recorded(bool needs) : wantsNeeds(needs) {}
  bool wantsNeeds;
  TextArena texts;
  std::vector<std::string> lines;
  void Game(GameRecord& record) override {
    std::string line = "game";
    // FieldsOf returns a map, so the fields are joined in name order, the same for every reading.
    for (const auto& [name, value] : FieldsOf(record)) line += " " + name + "=" + value;
    lines.push_back(line);
  }
  // Null when needs are not wanted; this is how each reading asks for needs or not.
  TextArena* NeedsTexts() override { return wantsNeeds ? &texts : nullptr; }
  void Needs(MachineNeeds&& needs) override {
    // Every field of each need goes into the line, booleans as 0 or 1 and statuses as their enum
    // numbers, so a difference in any of them changes the text.
    std::string line = "needs " + std::string(needs.name) + " " + std::string(needs.romOf);
    for (const RomNeed& rom : needs.roms) {
      line += " rom:" + std::string(rom.name) + "/" + std::string(rom.merge) + "/" +
              std::string(rom.bios) + "/" + std::to_string(rom.size) + "/" +
              std::to_string(rom.crc) + std::to_string(rom.hasCrc) +
              std::to_string(static_cast<int>(rom.status)) + std::to_string(rom.optional);
    }
    for (const DiskNeed& disk : needs.disks) {
      line += " disk:" + std::string(disk.name) + "/" + std::string(disk.sha1) + "/" +
              std::string(disk.merge) + std::to_string(static_cast<int>(disk.status)) +
              std::to_string(disk.optional);
    }
    // Devices are joined in the order given, so a change in their order or in how repeats are
    // dropped shows too.
    for (std::string_view device : needs.deviceRefs) line += " device:" + std::string(device);
    for (const BiosSet& set : needs.biosSets) {
      line += " bios:" + std::string(set.name) + "/" + std::string(set.description) +
              std::to_string(set.isDefault);
    }
    lines.push_back(line);
  }
};

// Progress is not checked, so every report is ignored.
struct NoProgress final : ReadProgress {
  void Step() override {}
  void Reached(std::uint64_t, std::uint64_t) override {}
};

// One listing through every configuration of the XML game source: read whole or as it is
// written, its digest written and then read in its place, the needs asked for or not (under
// every scan form, as the whole test binary runs under each). Whatever a path gets wrong shows
// as a difference from the plain reading.
TEST(XmlGameSources, EveryConfigurationHandsOnTheSame) {
  // Machines of every kind, with every kind of need, many times over: the digest runs over
  // several of its reader's chunks.
  const std::string machines =
      "<machine name=\"neogeo@\" sourcefile=\"neogeo.cpp\" isbios=\"yes\">"
      "<description>BIOS</description><biosset name=\"euro\" description=\"Europe\" "
      "default=\"yes\"/><rom name=\"sp.sp1\" bios=\"euro\" size=\"131072\" crc=\"9036d879\"/>"
      "</machine>\n"
      "<machine name=\"namco54@\" sourcefile=\"namco54.cpp\" isdevice=\"yes\" runnable=\"no\">"
      "<rom name=\"54xx.bin\" size=\"1024\" crc=\"ee7357e0\"/></machine>\n"
      "<machine name=\"galaga@\" sourcefile=\"namco/galaga.cpp\" cloneof=\"gal\" romof=\"gal\">\n"
      "\t<description>Galaga &amp; &#x263A;</description><year>1981</year>"
      "<manufacturer>Namco</manufacturer>\n"
      "\t<rom name=\"gg1-1.3p\" size=\"4096\" crc=\"A3A0F743\"/>"
      "<rom name=\"gg1-9\" merge=\"gg1-9\" size=\"4096\" status=\"nodump\"/>"
      "<rom name=\"opt\" size=\"16\" crc=\"1\" status=\"baddump\" optional=\"yes\"/>"
      "<disk name=\"d\" sha1=\"0123\" merge=\"e\"/><device_ref name=\"namco54@\"/>"
      "<device_ref name=\"z80\"/><device_ref name=\"namco54@\"/>\n"
      "\t<display type=\"raster\" rotate=\"90\" width=\"288\" height=\"224\" "
      "refresh=\"60.6\"/><sound channels=\"1\"/><input players=\"2\" coins=\"1\">"
      "<control type=\"joy\" ways=\"4\" buttons=\"1\"/></input>"
      "<driver status=\"imperfect\"/><feature type=\"sound\" status=\"imperfect\"/>\n"
      "</machine>\n"
      "<machine name=\"console@\" sourcefile=\"c.cpp\"><display type=\"lcd\"/>"
      "<input players=\"1\"><control type=\"joy\"/></input>"
      "<softwarelist name=\"carts\"/></machine>\n"
      "<machine name=\"slots@\" sourcefile=\"s.cpp\" ismechanical=\"yes\"><display "
      "type=\"raster\"/></machine>\n"
      "<machine name=\"vt@\" sourcefile=\"vt.cpp\"><description>VT Terminal</description>"
      "<display type=\"raster\"/><input players=\"1\"/></machine>\n"
      "<machine name=\"pc@\" sourcefile=\"pc.cpp\"><display type=\"raster\"/><input "
      "players=\"1\"><control type=\"gambling\"/></input><device type=\"harddisk\"/>"
      "</machine>\n"
      "<machine name=\"tv@\" sourcefile=\"tvgames/tv.cpp\"><video screen=\"vector\" "
      "orientation=\"vertical\" aspectx=\"4\" aspecty=\"3\"/><input players=\"1\" "
      "control=\"joy8way\" buttons=\"2\"/><driver status=\"good\" color=\"good\" "
      "sound=\"preliminary\"/></machine>\n";
  std::string listing = "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n";
  // Three thousand copies of the eight machines, so the growing read meets the file across many of
  // SlowWriter's pieces.
  for (int copy = 0; copy < 3000; ++copy) {
    std::string copied = machines;
    // Every @ in a copy becomes its number, so names stay unique: copy 7 yields galaga7 and copy 8
    // yields console8, the two names the category index below matches.
    for (std::size_t at; (at = copied.find('@')) != std::string::npos;) {
      copied.replace(at, 1, std::to_string(copy));
    }
    listing += copied;
  }
  listing += "</mame>\n";
  const std::unique_ptr<Collation> collation = MakeCollation("");
  // Only galaga7 and console8 get a category, so just those lines carry one, and a path that looks
  // categories up differently shows in them.
  const CategoryIndex category(
      LineList{"[Category]", "galaga7=Shooter / Flying Vertical", "console8=Game Console"},
      *collation);
  const GameLookups lookups{&category, nullptr, collation.get()};
  // Four configurations, each with its own temporary folder, so no digest made in one is seen by
  // another.
  for (const MachineSelection selection :
       {MachineSelection::kArcade, MachineSelection::kAllMachines}) {
    for (const bool needs : {false, true}) {
      SCOPED_TRACE(std::string(needs ? "with needs" : "without needs") +
                   (selection.allMachines ? ", every machine" : ", arcade"));
      test::TempFolder folder;
      const std::string listingPath = folder / "ListXml.tmp";
      const std::string digestPath = folder / kListXmlDigestFile;
      test::WriteFile(listingPath, listing);
      // Returns every line handed on, followed by one left line per kind count, so the counts of
      // what was left out are compared too.
      auto read = [&](XmlFileBytes bytes, XmlDigestPlace digest, bool* fromDigest = nullptr) {
        Recorded sink(needs);
        NoProgress quiet;
        XmlGameSource source(std::move(bytes), selection, std::move(digest));
        source.ReadGames(lookups, sink, quiet);
        // Any warning about keeping the listing fails the test.
        source.ListingKept([](const std::string& warning) { ADD_FAILURE() << warning; });
        if (fromDigest) *fromDigest = source.ReadFromDigest();
        const MachineKindCounts left = source.LeftOut();
        for (std::size_t count : left) sink.lines.push_back("left " + std::to_string(count));
        return sink.lines;
      };
      // An empty digest place gives the plain reading that every other path must match.
      const std::vector<std::string> plain = read({listingPath}, {});
      // Guards against a reading that yields almost nothing, which would let every comparison
      // below pass.
      ASSERT_GT(plain.size(), 10u);
      // Starts true, so the check below shows that the source itself reported reading no digest.
      bool fromDigest = true;
      // The listing read whole, its digest written beside it.
      EXPECT_EQ(read({listingPath}, {digestPath, listingPath, true}, &fromDigest), plain);
      // The first reading with a digest place finds no digest and reads the listing, writing the
      // digest beside it.
      EXPECT_FALSE(fromDigest);
      // The digest read in its place.
      EXPECT_EQ(read({listingPath}, {digestPath, listingPath, true}, &fromDigest), plain);
      // The same call now finds the digest made by the previous one and reads from it.
      EXPECT_TRUE(fromDigest);
      // As the emulator writes it, a digest written as it is read.
      std::filesystem::remove(digestPath);
      // The growing copy has its own path, which the digest place below names as the listing.
      const std::string growingPath = folder / "ListXml.growing";
      {
        // The writer's scope ends right after the read, so its thread is joined before the
        // finished file is read again.
        SlowWriter writer(growingPath, listing);
        // Read while the writer is still appending, with the digest written during that read.
        EXPECT_EQ(read({growingPath, &writer}, {digestPath, growingPath, false}), plain);
      }
      // The digest written during the growing read serves a later whole read of the finished file.
      EXPECT_EQ(read({growingPath}, {digestPath, growingPath, true}, &fromDigest), plain);
      EXPECT_TRUE(fromDigest);
    }
  }
}

// A digest is read only when it is whole, of this version and of the listing as it stands, and
// holds the needs when they are asked for; otherwise the listing is read and the digest made anew.
TEST(XmlGameSources, ADigestThatDoesNotAgreeIsNeverTrusted) {
  const std::string head = "<?xml version=\"1.0\"?>\n<mame>\n";
  // One arcade machine with one ROM, so the digest holds both a game and its needs.
  const std::string machine =
      "<machine name=\"m\" sourcefile=\"m.cpp\"><description>M</description>"
      "<rom name=\"r\" size=\"1\" crc=\"00000001\"/><display type=\"raster\"/>"
      "<input players=\"1\" coins=\"1\"/></machine>\n";
  const std::string listing = head + machine + "</mame>\n";
  const std::unique_ptr<Collation> collation = MakeCollation("");
  // No category index, since only whether the digest is used matters here.
  const GameLookups lookups{nullptr, nullptr, collation.get()};
  // asksNeeds is true unless a case says otherwise, so each case asks for needs on its second and
  // third read.
  struct Case {
    const char* what;
    std::function<void(const std::string& digest, const std::string& listing)> spoil;
    bool asksNeeds = true;
  };
  // Overwrites one byte counted from the end, keeping the file's size; with 60, the byte at size
  // minus 60 becomes X.
  auto patch = [](const std::string& file, std::size_t fromEnd, char byte) {
    std::string bytes = test::ReadFile(file);
    bytes[bytes.size() - fromEnd] = byte;
    test::WriteFile(file, bytes);
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string& d, const std::string&) { std::filesystem::remove(d); }},
      {"cut short",
       [](const std::string& d, const std::string&) { std::filesystem::resize_file(d, 30); }},
      {"a byte of its entries changed",
       [&](const std::string& d, const std::string&) { patch(d, 60, 'X'); }},
      {"of another version",
       [](const std::string& d, const std::string&) {
         std::string bytes = test::ReadFile(d);
         // Changes one byte near the start by one, keeping the size.
         bytes[8] = static_cast<char>(bytes[8] + 1);
         test::WriteFile(d, bytes);
       }},
      {"of another listing of the same size",
       [&](const std::string&, const std::string& l) {
         std::string bytes = test::ReadFile(l);
         // The listing holds no "M" text, so the first find fails and the replace lands on >M<,
         // the description: same size, other content.
         bytes.replace(bytes.find("\"M\"") == std::string::npos ? bytes.find(">M<") : 0, 3, ">N<");
         test::WriteFile(l, bytes);
       }},
      {"without the needs asked for", [](const std::string&, const std::string&) {}, true},
  };
  // Each case starts in a fresh folder: a first read makes the digest, the case spoils it or the
  // listing, and the next two reads must pass it over and then use the one they made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const std::string listingPath = folder / "ListXml.tmp";
    const std::string digestPath = folder / kListXmlDigestFile;
    test::WriteFile(listingPath, listing);
    auto read = [&](bool needs, bool& fromDigest) {
      Recorded sink(needs);
      NoProgress quiet;
      XmlGameSource source({listingPath}, MachineSelection::kArcade,
                           {digestPath, listingPath, true});
      source.ReadGames(lookups, sink, quiet);
      source.ListingKept([](const std::string& warning) { ADD_FAILURE() << warning; });
      fromDigest = source.ReadFromDigest();
      return sink.lines;
    };
    // Matched by the case's text: only that case makes its first digest without needs, so renaming
    // it changes what it tests.
    const bool lastHasNeeds = std::string(c.what) != "without the needs asked for";
    bool fromDigest = false;
    // This reading writes the digest that the case then spoils.
    read(lastHasNeeds, fromDigest);
    c.spoil(digestPath, listingPath);
    // The expected lines come from a copy of the listing as it now stands, read in another folder,
    // so no digest beside the listing can reach them.
    const std::vector<std::string> expected = [&] {
      bool unused = false;
      test::TempFolder other;
      test::WriteFile(other / "ListXml.tmp", test::ReadFile(listingPath));
      Recorded sink(c.asksNeeds);
      NoProgress quiet;
      // No digest place is given, so this is the plain reading the others are measured against.
      XmlGameSource({other / "ListXml.tmp"}, MachineSelection::kArcade)
          .ReadGames(lookups, sink, quiet);
      (void)unused;
      return sink.lines;
    }();
    // The spoiled or missing digest is passed over and the listing read instead.
    EXPECT_EQ(read(c.asksNeeds, fromDigest), expected);
    // This read is also the one that writes the new digest for the read below.
    EXPECT_FALSE(fromDigest);
    // Made anew, it serves the next run.
    EXPECT_EQ(read(c.asksNeeds, fromDigest), expected);
    EXPECT_TRUE(fromDigest);
  }
}

}  // namespace
}  // namespace fp
