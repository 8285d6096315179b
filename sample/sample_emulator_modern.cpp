// A stand-in for a present-day emulator build, for the demo and the tests: it refuses the old
// listing options as such builds do, and answers "-listxml" (its machines in the XML listing
// shape, document type declaration and all), "-version" and "-showconfig" (its settings, with the
// ROM folders taken from the "mame.ini" beside it).
#include <cstdio>
#include <cstring>
#include <string>

#include "listxml_doctype.h"

namespace {

// One machine of the XML listing, turned by PrintMachine into attributes and child elements. name,
// kind, description, source, displays, controls and features must never be nullptr. kind is
// dereferenced, the line lists are copied into std::string, and the rest go to %s.
struct Machine {
  const char* name;
  const char* kind;  // further machine attributes: isbios, isdevice, ismechanical; or ""
  // Parent set; nullptr leaves out the cloneof attribute.
  const char* cloneOf;
  // Set whose ROMs are shared; nullptr leaves out romof. The cartridge games set only this field,
  // naming cartbios.
  const char* romOf;
  // Printed without any escaping, so a literal & or < must already be written as an entity.
  // quizking's literal is split after its hex escape because \x would otherwise swallow the
  // following letter d as another hex digit.
  const char* description;  // as it stands in the listing, entities and all
  const char* year;         // nullptr when the listing has none
  // nullptr leaves out the manufacturer element, as for the two device entries.
  const char* manufacturer;
  // Printed as the sourcefile attribute.
  const char* source;
  const char* displays;  // attributes of each display element, one per line; "" for none
  int channels;          // -1: no sound element
  const char* input;     // attributes of the input element; nullptr for none
  const char* controls;  // attributes of each control element, one per line
  const char* driver;    // status words of the driver element; nullptr for none
  const char* features;  // attributes of each feature element, one per line
};

// Display attributes printed after tag="screen". rotate takes only the DTD's values 0, 90, 180 or
// 270, and refresh is required on each display. The vector display omits width and height, which
// the DTD allows.
constexpr const char* kTall =
    "type=\"raster\" rotate=\"90\" width=\"288\" height=\"224\" "
    "refresh=\"60.606061\"";
constexpr const char* kTallLeft =
    "type=\"raster\" rotate=\"270\" width=\"256\" height=\"224\" "
    "refresh=\"59.185606\"";
constexpr const char* kWide =
    "type=\"raster\" rotate=\"0\" width=\"256\" height=\"224\" "
    "refresh=\"60.000000\"";
constexpr const char* kWider =
    "type=\"raster\" rotate=\"0\" width=\"320\" height=\"240\" "
    "refresh=\"57.550000\"";
constexpr const char* kFlipped =
    "type=\"raster\" rotate=\"180\" width=\"384\" height=\"224\" "
    "refresh=\"59.637405\"";
constexpr const char* kVector = "type=\"vector\" rotate=\"0\" flipx=\"no\" refresh=\"40.000000\"";
constexpr const char* kLcd =
    "type=\"lcd\" rotate=\"0\" width=\"1252\" height=\"1080\" "
    "refresh=\"60.000000\"";
// Each word fills both status and emulation of the driver element, so it must be one of good,
// imperfect or preliminary.
constexpr const char* kGood = "good";
constexpr const char* kImperfect = "imperfect";
constexpr const char* kPreliminary = "preliminary";
// Shared input attribute sets; entries that need other player or coin counts spell them out.
constexpr const char* kTwoPlayers = "players=\"2\" coins=\"2\"";
constexpr const char* kOnePlayer = "players=\"1\" coins=\"1\"";

// Printed in this order: the BIOS first, then the games with clones after their parents, then
// other kinds of machines, and the two device entries last. The entries exercise the optional
// parts. fruitbox has no display and channels -1, so it gets no screen or sound element. paddlbal
// has an input with no controls, melodyjb has no display and tankduel has two displays. The
// devices have neither input nor driver.
const Machine kMachines[] = {
    {"cartbios", "isbios=\"yes\"", nullptr, nullptr, "Cartridge System BIOS", "1995", "Orbitron",
     "orbitron/cartsys.cpp", kWider, 2, "players=\"2\" coins=\"2\"",
     "type=\"joy\" player=\"1\" buttons=\"4\" ways=\"8\"", kGood, ""},
    {"gobblet", "", nullptr, nullptr, "Gobblet Chase", "1981", "Orbitron", "orbitron/gobblet.cpp",
     kTall, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" ways=\"4\"\ntype=\"joy\" player=\"2\" ways=\"4\"", kGood, ""},
    {"gobbletj", "", "gobblet", "gobblet", "Gobblet Chase (Japan)", "1981", "Orbitron",
     "orbitron/gobblet.cpp", kTall, 1, kTwoPlayers, "type=\"joy\" player=\"1\" ways=\"4\"", kGood,
     ""},
    {"tunnelrt", "", nullptr, nullptr, "Tunnel Rat", "1982", "Kessler Electronics",
     "kessler/tunnelrt.cpp", kTall, 1, "players=\"2\" coins=\"1\"",
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood, ""},
    {"dungdig", "", nullptr, nullptr, "Dungeon Digger", "1984", "Halvorsen Amusements",
     "halvorsen/dungdig.cpp", kWide, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood,
     "type=\"sound\" status=\"imperfect\""},
    {"dungdiga", "", "dungdig", "dungdig", "Dungeon Digger (alternate levels)", "1984",
     "Halvorsen Amusements", "halvorsen/dungdig.cpp", kWide, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood,
     "type=\"sound\" status=\"imperfect\""},
    {"mousetrk", "", nullptr, nullptr, "Mouse Trek", "1983", "Pellucid", "pellucid/mousetrk.cpp",
     kTallLeft, 1, "players=\"2\" coins=\"1\"", "type=\"joy\" player=\"1\" ways=\"4\"", kImperfect,
     "type=\"graphics\" status=\"imperfect\"\ntype=\"sound\" status=\"imperfect\""},
    {"starlncr", "", nullptr, nullptr, "Star Lancer", "1980", "Vantor Industries",
     "vantor/starlncr.cpp", kVector, 1, kTwoPlayers,
     "type=\"only_buttons\" player=\"1\" buttons=\"3\"", kGood, ""},
    {"starlnc2", "", "starlncr", "starlncr", "Star Lancer (revision 2)", "1980",
     "Vantor Industries", "vantor/starlncr.cpp", kVector, 1, kTwoPlayers,
     "type=\"only_buttons\" player=\"1\" buttons=\"3\"", kGood, ""},
    {"skyraid", "", nullptr, nullptr, "Sky Raider Ace", "1987", "Kessler Electronics",
     "kessler/skyraid.cpp", kTallLeft, 2, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kGood, ""},
    {"astrofrt", "", nullptr, nullptr, "Astro Fortress", "1982", "Pellucid",
     "pellucid/astrofrt.cpp", kWide, 1, kOnePlayer,
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kGood, ""},
    {"bugblast", "", nullptr, nullptr, "Bug Blaster", "1983", "Orbitron", "orbitron/bugblast.cpp",
     kTall, 1, kTwoPlayers,
     "type=\"trackball\" player=\"1\" buttons=\"1\" minimum=\"0\" maximum=\"255\" "
     "sensitivity=\"50\" keydelta=\"10\"",
     kGood, ""},
    {"twinfire", "", nullptr, nullptr, "Twin Fire", "1985", "Vantor Industries",
     "vantor/twinfire.cpp", kWide, 1, kTwoPlayers,
     "type=\"doublejoy\" player=\"1\" ways=\"8\" ways2=\"8\"", kGood, ""},
    {"deepsub", "", nullptr, nullptr, "Deep Sub Patrol", "1986", "Marisol Games",
     "marisol/deepsub.cpp", kWide, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kPreliminary,
     "type=\"sound\" status=\"unemulated\""},
    {"ironfist", "", nullptr, nullptr, "Iron Fist Tournament", "1991", "Halvorsen Amusements",
     "halvorsen/ironfist.cpp", kWider, 2, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"6\" ways=\"8\"\n"
     "type=\"joy\" player=\"2\" buttons=\"6\" ways=\"8\"",
     kGood, ""},
    {"ironfstu", "", "ironfist", "ironfist", "Iron Fist Tournament (US)", "1991",
     "Halvorsen Amusements (Sunwise license)", "halvorsen/ironfist.cpp", kWider, 2, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"6\" ways=\"8\"", kGood, ""},
    {"kickmstr", "", nullptr, nullptr, "Kick Master", "1986", "Marisol Games",
     "marisol/kickmstr.cpp", kWide, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kGood, ""},
    {"brawlcty", "", nullptr, nullptr, "Brawl City (4 players)", "1989", "Orbitron",
     "orbitron/brawlcty.cpp", kFlipped, 2, "players=\"4\" coins=\"4\"",
     "type=\"joy\" player=\"1\" buttons=\"3\" ways=\"8\"\n"
     "type=\"joy\" player=\"2\" buttons=\"3\" ways=\"8\"\n"
     "type=\"joy\" player=\"3\" buttons=\"3\" ways=\"8\"\n"
     "type=\"joy\" player=\"4\" buttons=\"3\" ways=\"8\"",
     kGood, ""},
    {"samurai9", "", nullptr, nullptr, "Samurai Nine", "1990", "Kessler Electronics",
     "kessler/samurai9.cpp", kWider, 2, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"4\" ways=\"8\"", kImperfect,
     "type=\"graphics\" status=\"imperfect\"\ntype=\"palette\" overall=\"unemulated\""},
    {"blokfall", "", nullptr, nullptr, "Block Fall", "1989", "Pellucid", "pellucid/blokfall.cpp",
     kTall, 1, kTwoPlayers, "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood, ""},
    {"blokfalj", "", "blokfall", "blokfall", "Block Fall (Japan, &quot;Tokoton&quot; edition)",
     "1989", "Pellucid", "pellucid/blokfall.cpp", kTall, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood, ""},
    {"gemswap", "", nullptr, nullptr, "Gem Swap", "1993", "Marisol Games", "marisol/gemswap.cpp",
     kWider, 2, kTwoPlayers, "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"4\"", kGood, ""},
    {"bubbpop", "", nullptr, nullptr, "Bubble Pop", "1992", "Vantor Industries",
     "vantor/bubbpop.cpp", kWide, 1, kTwoPlayers,
     "type=\"dial\" player=\"1\" buttons=\"1\" minimum=\"0\" maximum=\"255\" sensitivity=\"25\" "
     "keydelta=\"15\"",
     kGood, ""},
    {"tilemind", "", nullptr, nullptr, "Tile Mind", "199?", "Halvorsen Amusements",
     "halvorsen/tilemind.cpp", kWide, 1, kOnePlayer,
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kPreliminary,
     "type=\"protection\" status=\"unemulated\""},
    {"hoopstar", "", nullptr, nullptr, "Hoop Stars", "1988", "Kessler Electronics",
     "kessler/hoopstar.cpp", kWide, 2, "players=\"4\" coins=\"4\"",
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kGood, ""},
    {"crtvolly", "", nullptr, nullptr, "Court Volley", "1978", "Orbitron", "orbitron/crtvolly.cpp",
     kWide, 0, "players=\"2\" coins=\"1\"",
     "type=\"paddle\" player=\"1\" minimum=\"0\" maximum=\"255\" sensitivity=\"50\" "
     "keydelta=\"10\"",
     kGood, ""},
    {"goalkick", "", nullptr, nullptr, "Goal Kick &apos;92", "1992", "Marisol Games",
     "marisol/goalkick.cpp", kWider, 2, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kGood, ""},
    {"fairway", "", nullptr, nullptr, "Fairway Pro", "1990", "Pellucid", "pellucid/fairway.cpp",
     kWide, 1, "players=\"4\" coins=\"4\"",
     "type=\"trackball\" player=\"1\" buttons=\"1\" minimum=\"0\" maximum=\"255\" "
     "sensitivity=\"50\" keydelta=\"10\"",
     kGood, ""},
    {"bowlaram", "", nullptr, nullptr, "Bowl-A-Rama &amp; Billiards", "1985", "Vantor Industries",
     "vantor/bowlaram.cpp", kWide, 1, "players=\"4\" coins=\"1\"",
     "type=\"trackball\" player=\"1\" buttons=\"1\" minimum=\"0\" maximum=\"255\" "
     "sensitivity=\"50\" keydelta=\"10\"",
     kImperfect, "type=\"sound\" overall=\"imperfect\""},
    {"leaplad", "", nullptr, nullptr, "Leap Lad", "1984", "Halvorsen Amusements",
     "halvorsen/leaplad.cpp", kTall, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood, ""},
    {"leaplada", "", "leaplad", "leaplad", "Leap Lad (set 2)", "1984", "Halvorsen Amusements",
     "halvorsen/leaplad.cpp", kTall, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood, ""},
    {"ropeclmb", "", nullptr, nullptr, "Rope Climber", "1983", "Marisol Games",
     "marisol/ropeclmb.cpp", kTall, 1, "players=\"2\" coins=\"1\"",
     "type=\"joy\" player=\"1\" buttons=\"1\" ways=\"4\"", kGood, ""},
    {"ninjahop", "", nullptr, nullptr, "Ninja Hop", "1988", "Kessler Electronics",
     "kessler/ninjahop.cpp", kWide, 1, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"2\"", kGood, ""},
    {"caveboy", "", nullptr, nullptr, "Cave Boy", "1986", "Orbitron", "orbitron/caveboy.cpp", kWide,
     1, kOnePlayer, "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kPreliminary,
     "type=\"graphics\" status=\"imperfect\""},
    {"turbolap", "", nullptr, nullptr, "Turbo Lap", "1987", "Vantor Industries",
     "vantor/turbolap.cpp", kWide, 2, kOnePlayer,
     "type=\"paddle\" player=\"1\" buttons=\"2\" minimum=\"0\" maximum=\"255\" "
     "sensitivity=\"100\" keydelta=\"10\"\n"
     "type=\"pedal\" player=\"1\" minimum=\"0\" maximum=\"255\" sensitivity=\"40\" keydelta=\"20\"",
     kGood, ""},
    {"luckyspn", "", nullptr, nullptr, "Lucky Spin &lt;Deluxe&gt;", "1991", "Pellucid",
     "pellucid/luckyspn.cpp", kWide, 1, kOnePlayer, "type=\"gambling\" player=\"1\" buttons=\"5\"",
     kGood, ""},
    {"quizking", "", nullptr, nullptr,
     "Quiz Kingdom &#8211; \xC3\x89"
     "dition Royale",
     "1994", "Marisol Games", "marisol/quizking.cpp", kWider, 2, kTwoPlayers,
     "type=\"only_buttons\" player=\"1\" buttons=\"4\"\n"
     "type=\"only_buttons\" player=\"2\" buttons=\"4\"",
     kGood, ""},
    {"tankduel", "", nullptr, nullptr, "Tank Duel", "1981", "Kessler Electronics",
     "kessler/tankduel.cpp",
     "type=\"raster\" rotate=\"0\" width=\"256\" height=\"240\" refresh=\"60.000000\"\n"
     "type=\"raster\" rotate=\"90\" width=\"224\" height=\"256\" refresh=\"60.000000\"",
     1, kTwoPlayers,
     "type=\"stick\" player=\"1\" buttons=\"1\" minimum=\"0\" maximum=\"255\" sensitivity=\"100\" "
     "keydelta=\"10\"",
     kGood, ""},
    {"stackbot", "", nullptr, nullptr, "Stack Bot", "1995", "Halvorsen Amusements",
     "halvorsen/stackbot.cpp", kWider, 2, kOnePlayer, "type=\"mahjong\" player=\"1\"", kImperfect,
     ""},
    {"cartgolf", "", nullptr, "cartbios", "Cartridge System: Green Fever", "1996", "Orbitron",
     "orbitron/cartsys.cpp", kWider, 2, kTwoPlayers,
     "type=\"joy\" player=\"1\" buttons=\"4\" ways=\"8\"", kGood, ""},
    {"cartquiz", "", nullptr, "cartbios", "Cartridge System: Quiz Parade", "1996", "Orbitron",
     "orbitron/cartsys.cpp", kWider, 2, kTwoPlayers,
     "type=\"only_buttons\" player=\"1\" buttons=\"4\"", kGood, ""},
    {"fruitbox", "ismechanical=\"yes\"", nullptr, nullptr, "Fruit Box Deluxe", nullptr,
     "Marisol Games", "marisol/fruitbox.cpp", "", -1, kOnePlayer,
     "type=\"only_buttons\" player=\"1\" buttons=\"6\"", kGood,
     "type=\"sound\" status=\"imperfect\""},
    {"pocketpb", "", nullptr, nullptr, "Pocket Pinball (handheld)", "1983", "Pellucid",
     "handheld/pocketpb.cpp", kLcd, 1, "players=\"1\"",
     "type=\"only_buttons\" player=\"1\" buttons=\"2\"", kGood, ""},
    {"lcdracer", "", nullptr, nullptr, "LCD Racer (cabinet)", "1984", "Pellucid",
     "pellucid/lcdracer.cpp", kLcd, 1, kOnePlayer,
     "type=\"paddle\" player=\"1\" buttons=\"1\" minimum=\"0\" maximum=\"255\" "
     "sensitivity=\"50\" keydelta=\"10\"",
     kGood, ""},
    {"paddlbal", "", nullptr, nullptr, "Paddle Ball (discrete)", "1974", "Vantor Industries",
     "vantor/paddlbal.cpp", kWide, 1, "players=\"2\"", "", kImperfect, ""},
    {"melodyjb", "", nullptr, nullptr, "Melody Jukebox", "1987", "Marisol Games",
     "marisol/melodyjb.cpp", "", 2, kOnePlayer, "type=\"only_buttons\" player=\"1\" buttons=\"8\"",
     kGood, ""},
    {"orbicon", "", nullptr, nullptr, "Orbitron Home Console", "1988", "Orbitron",
     "orbitron/orbicon.cpp", kWider, 2, "players=\"2\"",
     "type=\"joy\" player=\"1\" buttons=\"2\" ways=\"8\"", kGood, ""},
    {"pcomp64", "", nullptr, nullptr, "Pellucid Personal Computer 64", "1984", "Pellucid",
     "pellucid/pcomp64.cpp", kWider, 1, "players=\"1\"", "type=\"keyboard\" player=\"1\"",
     kImperfect, ""},
    {"z80", "isdevice=\"yes\" runnable=\"no\"", nullptr, nullptr, "Zilog Z80", nullptr, nullptr,
     "devices/cpu/z80/z80.cpp", "", -1, nullptr, "", nullptr, ""},
    {"ym2151", "isdevice=\"yes\" runnable=\"no\"", nullptr, nullptr, "Yamaha YM2151 OPM", nullptr,
     nullptr, "devices/sound/ym2151.cpp", "", -1, nullptr, "", nullptr, ""},
};

// A made-up but stable checksum for each ROM file.
unsigned Checksum(const std::string& text) {
  // The same byte-wise xor-and-multiply hash as the old build uses. A ROM name therefore gets the
  // same crc in both listings. Here it also feeds the sha1 field.
  unsigned hash = 2166136261u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// Prints one element per line of `lines`: the tag, the line's attributes, an empty-element end.
void PrintEach(const char* indent, const char* tag, const char* lines) {
  // The tag argument is printed straight after <, so it can carry fixed attributes, as in display
  // tag="screen". An empty list prints nothing, and a trailing newline adds no element. tankduel's
  // two display lines become two display elements.
  std::string text(lines);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::printf("%s<%s %s/>\n", indent, tag, text.substr(begin, end - begin).c_str());
    begin = end + 1;
  }
}

// Writes children in the order the DTD's machine content model requires: description, year,
// manufacturer, biosset, rom, device_ref, chip, display, sound, input, dipswitch, port, driver,
// feature, then device, slot, softwarelist and ramoption. Any new element must go at its DTD
// position, or a validating reader rejects the listing.
void PrintMachine(const Machine& m) {
  std::printf("\t<machine name=\"%s\" sourcefile=\"%s\"", m.name, m.source);
  // kind is already attribute text and is pasted as is; an empty kind adds nothing.
  if (*m.kind) std::printf(" %s", m.kind);
  if (m.cloneOf) std::printf(" cloneof=\"%s\"", m.cloneOf);
  if (m.romOf) std::printf(" romof=\"%s\"", m.romOf);
  std::printf(">\n\t\t<description>%s</description>\n", m.description);
  if (m.year) std::printf("\t\t<year>%s</year>\n", m.year);
  if (m.manufacturer) std::printf("\t\t<manufacturer>%s</manufacturer>\n", m.manufacturer);
  // Only cartbios gets a biosset, chosen by name, and it is marked as the default.
  if (std::strcmp(m.name, "cartbios") == 0) {
    std::printf("\t\t<biosset name=\"euro\" description=\"Europe, 1 slot\" default=\"yes\"/>\n");
  }
  // Devices are recognised by isdevice in kind. They get no ROMs, no device references and no
  // chips.
  const bool device = std::strstr(m.kind, "isdevice") != nullptr;
  // Three ROMs for each non-device. For gobblet, gobblet.1a and gobblet.2a are 8192 bytes in
  // maincpu at offsets 0 and 2000 hex, then gobblet.3a is 4096 bytes in gfx1 at 0. The sha1 joins
  // the checksums of the file name with 1 to 5 appended, each zero-padded to eight hex digits.
  for (int i = 0; i < (device ? 0 : 3); ++i) {
    std::string file = std::string(m.name) + "." + std::to_string(i + 1) + "a";
    std::printf(
        "\t\t<rom name=\"%s\" size=\"%d\" crc=\"%08x\" sha1=\"%08x%08x%08x%08x%08x\" "
        "region=\"%s\" offset=\"%x\"/>\n",
        file.c_str(), i < 2 ? 8192 : 4096, Checksum(file), Checksum(file + "1"),
        Checksum(file + "2"), Checksum(file + "3"), Checksum(file + "4"), Checksum(file + "5"),
        i < 2 ? "maincpu" : "gfx1", (i % 2) * 0x2000);
  }
  if (!device) {
    // Every non-device machine references the two device entries at the end of kMachines and lists
    // the same two chips, whatever the machine.
    std::printf("\t\t<device_ref name=\"z80\"/>\n\t\t<device_ref name=\"ym2151\"/>\n");
    std::printf("\t\t<chip type=\"cpu\" tag=\"maincpu\" name=\"Zilog Z80\" clock=\"3072000\"/>\n");
    std::printf(
        "\t\t<chip type=\"audio\" tag=\"ymsnd\" name=\"Yamaha YM2151 OPM\" "
        "clock=\"3579545\"/>\n");
  }
  // An empty displays string, as for fruitbox and melodyjb, leaves the machine without any display
  // element.
  PrintEach("\t\t", "display tag=\"screen\"", m.displays);
  // channels -1 omits sound, while 0 still prints it, as for crtvolly.
  if (m.channels >= 0) std::printf("\t\t<sound channels=\"%d\"/>\n", m.channels);
  // A null input drops the input, dipswitch and port elements together. With an input, every
  // machine gets the same Lives dip switch and analog port. An empty controls list gives an input
  // element with no control children, which the DTD's control* allows, as for paddlbal.
  if (m.input) {
    std::printf("\t\t<input %s>\n", m.input);
    PrintEach("\t\t\t", "control", m.controls);
    std::printf("\t\t</input>\n");
    std::printf(
        "\t\t<dipswitch name=\"Lives\" tag=\"DSW1\" mask=\"3\">\n"
        "\t\t\t<diplocation name=\"SW1\" number=\"1\"/>\n"
        "\t\t\t<diplocation name=\"SW1\" number=\"2\"/>\n"
        "\t\t\t<dipvalue name=\"2\" value=\"0\"/>\n"
        "\t\t\t<dipvalue name=\"3\" value=\"1\" default=\"yes\"/>\n"
        "\t\t\t<dipvalue name=\"5\" value=\"3\"/>\n"
        "\t\t</dipswitch>\n");
    std::printf("\t\t<port tag=\":IN0\">\n\t\t\t<analog mask=\"255\"/>\n\t\t</port>\n");
  }
  // The same word fills status and emulation, and savestate is always supported. Devices pass
  // nullptr and get no driver element.
  if (m.driver) {
    std::printf("\t\t<driver status=\"%s\" emulation=\"%s\" savestate=\"supported\"/>\n", m.driver,
                m.driver);
  }
  PrintEach("\t\t", "feature", m.features);
  // What the home systems take: media, software lists, expansion slots, memory sizes.
  if (std::strcmp(m.name, "orbicon") == 0) {
    // orbicon gets a cartridge device and its software list, with the device first as the DTD
    // order needs.
    std::printf(
        "\t\t<device type=\"cartridge\" tag=\"cartslot\" mandatory=\"1\" "
        "interface=\"orbicon_cart\">\n"
        "\t\t\t<instance name=\"cartridge\" briefname=\"cart\"/>\n"
        "\t\t\t<extension name=\"bin\"/>\n"
        "\t\t</device>\n"
        "\t\t<softwarelist tag=\"cart_list\" name=\"orbicon\" status=\"original\"/>\n");
  } else if (std::strcmp(m.name, "pcomp64") == 0) {
    // pcomp64 gets an expansion slot and two memory sizes, with the 64K one marked as the default.
    std::printf(
        "\t\t<slot name=\"exp\">\n"
        "\t\t\t<slotoption name=\"ramexp\" devname=\"pcomp64_ramexp\"/>\n"
        "\t\t</slot>\n"
        "\t\t<ramoption name=\"64K\" default=\"1\">65536</ramoption>\n"
        "\t\t<ramoption name=\"128K\">131072</ramoption>\n");
  }
  std::printf("\t</machine>\n");
}

// Writes the XML declaration and the document type declaration, then the root, then every machine
// in array order. The root's build text equals the -version output, and its mameconfig is required
// by the DTD.
void PrintListXml() {
  std::printf("<?xml version=\"1.0\"?>\n%s\n", kListXmlDoctype);
  std::printf("<mame build=\"0.999 (sample)\" debug=\"no\" mameconfig=\"10\">\n");
  for (const Machine& machine : kMachines) PrintMachine(machine);
  std::printf("</mame>\n");
}

// The emulator's folder, from the path it was started by.
std::string OwnFolder(const char* argv0) {
  std::string path(argv0);
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The ROM folders of the "mame.ini" beside the emulator, read as the emulator reads its settings:
// the key ends at the first blank, "#" outside quotes starts a comment, quotes around the value go.
std::string RomPath(const std::string& folder) {
  // The result is roms when mame.ini cannot be opened or has no rompath line. Each matching line
  // overwrites value, so the last one wins. A rompath line with nothing after the key gives an
  // empty value.
  std::string value = "roms";
  FILE* file = std::fopen((folder + "mame.ini").c_str(), "r");
  if (file == nullptr) return value;
  // fgets keeps the newline, which lets keyEnd find whitespace after the key on an ordinary line.
  // A final rompath line with no newline and nothing after it is skipped by the npos test.
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    std::string line(buffer);
    std::size_t key = line.find_first_not_of(" \t\r\n");
    // Blank lines and lines whose first non-blank character is # are skipped.
    if (key == std::string::npos || line[key] == '#') continue;
    std::size_t keyEnd = line.find_first_of(" \t\r\n", key);
    // The compared length is the key token's own length, so this succeeds only on an exact match;
    // a key such as rompaths is not taken.
    if (keyEnd == std::string::npos || line.compare(key, keyEnd - key, "rompath") != 0) continue;
    bool quoted = false;
    std::size_t stop = keyEnd;
    // Looks for the comment start, flipping quoted at each double quote so that a # inside quotes
    // stays part of the value.
    for (; stop < line.size(); ++stop) {
      if (line[stop] == '"') quoted = !quoted;
      if (line[stop] == '#' && !quoted) break;
    }
    // For the line rompath "my roms;roms" # folders, this takes the text between the key and the #
    // and trims it to "my roms;roms". The outer quotes are then removed, leaving my roms;roms.
    std::string data = line.substr(keyEnd, stop - keyEnd);
    std::size_t first = data.find_first_not_of(" \t\r\n");
    std::size_t last = data.find_last_not_of(" \t\r\n");
    data = first == std::string::npos ? std::string() : data.substr(first, last - first + 1);
    // Each end quote is stripped on its own, so an unmatched opening or closing quote is dropped
    // as well.
    if (!data.empty() && data.front() == '"') data.erase(0, 1);
    if (!data.empty() && data.back() == '"') data.pop_back();
    value = data;
  }
  std::fclose(file);
  return value;
}

// Pads the name to 25 columns, then writes the value. Only a space triggers the quotes, so a value
// holding just a tab prints bare. Quoting lets a rompath such as my roms;roms be read back by
// RomPath, which strips the quotes again.
void PrintOption(const char* name, const std::string& value) {
  // Values with blanks are written in quotes.
  if (value.find(' ') != std::string::npos) {
    std::printf("%-25s \"%s\"\n", name, value.c_str());
  } else {
    std::printf("%-25s %s\n", name, value.c_str());
  }
}

// Prints fixed settings in three commented sections in the ini layout. rompath is the only value
// read from disk, from mame.ini in folder, so folder must be empty or end with a separator.
void PrintShowConfig(const std::string& folder) {
  std::printf("#\n# CORE CONFIGURATION OPTIONS\n#\n");
  PrintOption("readconfig", "1");
  PrintOption("writeconfig", "0");
  std::printf("\n#\n# CORE SEARCH PATH OPTIONS\n#\n");
  PrintOption("homepath", ".");
  PrintOption("rompath", RomPath(folder));
  PrintOption("hashpath", "hash");
  PrintOption("samplepath", "samples");
  PrintOption("artpath", "artwork");
  std::printf("\n#\n# CORE OUTPUT DIRECTORY OPTIONS\n#\n");
  PrintOption("cfg_directory", "cfg");
  PrintOption("snapshot_directory", "snap");
}

}  // namespace

// Accepts exactly one of -listxml, -version or -showconfig. -listinfo and -listdetails fall into
// the error branch, which gives the same message and status 6 that the old build gives for options
// it lacks.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "-listxml") == 0) {
    PrintListXml();
  } else if (argc == 2 && std::strcmp(argv[1], "-version") == 0) {
    std::printf("0.999 (sample)\n");
  } else if (argc == 2 && std::strcmp(argv[1], "-showconfig") == 0) {
    // argv[0] locates mame.ini, so starting the program by a path finds the file beside it.
    PrintShowConfig(OwnFolder(argv[0]));
  } else {
    std::fprintf(stderr, "Error: unknown option: %s\n", argc > 1 ? argv[1] : "");
    return 6;
  }
  // Returns status 1 if flushing or writing stdout failed, so a cut-short listing is not reported
  // as success.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
