// A stand-in for an old emulator build, for the demo and the tests: it knows about forty games of
// its own and answers the two listing options the way such builds did.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One row of the table that both listings print from. Every const char* goes to %s or into a
// std::string as it stands. Apart from the fields documented as possibly nullptr, each must point
// at a string, and an empty list is "" rather than nullptr.
struct Game {
  // Set name, and also the stem of the four made-up ROM file names in PrintListInfo: gobblet gives
  // gobblet.1a through gobblet.4a.
  const char* name;
  const char* cloneOf;  // parent set, or nullptr
  const char* romOf;    // set it borrows ROMs from (parent or BIOS), or nullptr
  const char* description;
  const char* year;  // nullptr when the year is not known for certain
  const char* manufacturer;
  const char* source;  // driver source file
  // Printed both as the cpu chip of -listinfo and in the cpu 1 column of -listdetails.
  const char* cpu;
  // Printed as the audio chip of -listinfo and in the sound 1 column of -listdetails.
  const char* audio;
  // One of the screen constants below. PrintListInfo compares this pointer with kVector to choose
  // the refresh rate, so a vector screen must use that constant itself, not a separate string with
  // equal text.
  const char* video;
  // Printed as the sound channel count; 0 is accepted and printed as is, as for crtvolly.
  int channels;
  const char* input;        // one line, or two lines separated by '\n'
  const char* driver;       // status words of the driver line
  const char* dipswitches;  // lines separated by '\n', may be empty
};

// Screen descriptions pasted inside video ( ... ). The three raster ones differ in orientation,
// size and colour count; kRasterV, for example, is vertical, 224 by 288, with 16 colours.
constexpr const char* kRasterV = "screen raster orientation vertical x 224 y 288 colors 16";
constexpr const char* kRasterH = "screen raster orientation horizontal x 256 y 224 colors 256";
constexpr const char* kRasterW = "screen raster orientation horizontal x 320 y 240 colors 4096";
// No size here; its pointer identity also selects the 40.000000 refresh in PrintListInfo.
constexpr const char* kVector = "screen vector orientation horizontal colors 256";
// Driver status words pasted into driver ( ... ). They differ in which of status, color and sound
// are good, and in colordeep 8 or 16.
constexpr const char* kGood = "status good color good sound good colordeep 8";
constexpr const char* kGood16 = "status good color good sound good colordeep 16";
constexpr const char* kImperfect = "status good color imperfect sound imperfect colordeep 16";
constexpr const char* kPreliminary = "status preliminary color good sound preliminary colordeep 8";
// Dip switch lines pasted into dipswitch ( ... ). The embedded quotes keep each name and entry
// together as one token, and default repeats one of the entries.
constexpr const char* kLives = "name \"Lives\" entry \"2\" entry \"3\" entry \"5\" default \"3\"";
constexpr const char* kCabinet =
    "name \"Cabinet\" entry \"Upright\" entry \"Cocktail\" default \"Upright\"";

// Printed in this order by both listings, with each clone right after its parent. cartgolf and
// cartquiz set romOf to cartbios without a cloneOf; that name refers to the resource block
// PrintListInfo appends after all games. tilemind has a null year, so its year line is left out.
const Game kGames[] = {
    {"gobblet", nullptr, nullptr, "Gobblet Chase", "1981", "Orbitron", "gobblet.c", "Z80", "WSG",
     kRasterV, 1, "players 2 control joy4way coins 2", kGood, kLives},
    {"gobbletj", "gobblet", "gobblet", "Gobblet Chase (Japan)", "1981", "Orbitron", "gobblet.c",
     "Z80", "WSG", kRasterV, 1, "players 2 control joy4way coins 2", kGood, kLives},
    {"tunnelrt", nullptr, nullptr, "Tunnel Rat", "1982", "Kessler Electronics", "tunnelrt.c", "Z80",
     "AY8910", kRasterV, 1, "players 2 control joy4way buttons 1 coins 1", kGood, kCabinet},
    {"dungdig", nullptr, nullptr, "Dungeon Digger", "1984", "Halvorsen Amusements", "dungdig.c",
     "M6809", "SN76496", kRasterH, 1, "players 2 control joy4way buttons 1 coins 2", kGood, ""},
    {"dungdiga", "dungdig", "dungdig", "Dungeon Digger (alternate levels)", "1984",
     "Halvorsen Amusements", "dungdig.c", "M6809", "SN76496", kRasterH, 1,
     "players 2 control joy4way buttons 1 coins 2", kGood, ""},
    {"mousetrk", nullptr, nullptr, "Mouse Trek", "1983", "Pellucid", "mousetrk.c", "Z80", "DAC",
     kRasterV, 1, "players 2 control joy4way coins 1", kImperfect, kLives},

    {"starlncr", nullptr, nullptr, "Star Lancer", "1980", "Vantor Industries", "starlncr.c",
     "M6502", "Custom", kVector, 1, "players 2 buttons 3 coins 2", kGood, ""},
    {"starlnc2", "starlncr", "starlncr", "Star Lancer (revision 2)", "1980", "Vantor Industries",
     "starlncr.c", "M6502", "Custom", kVector, 1, "players 2 buttons 3 coins 2", kGood, ""},
    {"skyraid", nullptr, nullptr, "Sky Raider Ace", "1987", "Kessler Electronics", "skyraid.c",
     "68000", "YM2151", kRasterV, 2, "players 2 control joy8way buttons 2 coins 2", kGood16,
     kLives},
    {"astrofrt", nullptr, nullptr, "Astro Fortress", "1982", "Pellucid", "astrofrt.c", "Z80",
     "Samples", kRasterH, 1, "players 1 control joy8way buttons 2 coins 1", kGood, kCabinet},
    {"bugblast", nullptr, nullptr, "Bug Blaster", "1983", "Orbitron", "bugblast.c", "M6502",
     "POKEY", kRasterV, 1, "players 2 control trackball buttons 1 coins 2", kGood, ""},
    {"twinfire", nullptr, nullptr, "Twin Fire", "1985", "Vantor Industries", "twinfire.c", "M6809",
     "DAC", kRasterH, 1, "players 2 control doublejoy8way coins 2", kGood, kLives},
    {"deepsub", nullptr, nullptr, "Deep Sub Patrol", "1986", "Marisol Games", "deepsub.c", "Z80",
     "AY8910", kRasterH, 1, "players 2 control joy8way buttons 2 coins 2", kPreliminary, ""},

    {"ironfist", nullptr, nullptr, "Iron Fist Tournament", "1991", "Halvorsen Amusements",
     "ironfist.c", "68000", "YM2610", kRasterW, 2, "players 2 control joy8way buttons 6 coins 2",
     kGood16, ""},
    {"ironfstu", "ironfist", "ironfist", "Iron Fist Tournament (US)", "1991",
     "Halvorsen Amusements (Sunwise license)", "ironfist.c", "68000", "YM2610", kRasterW, 2,
     "players 2 control joy8way buttons 6 coins 2", kGood16, ""},
    {"kickmstr", nullptr, nullptr, "Kick Master", "1986", "Marisol Games", "kickmstr.c", "Z80",
     "YM2203", kRasterH, 1, "players 2 control joy8way buttons 2 coins 2", kGood, kLives},
    {"brawlcty", nullptr, nullptr, "Brawl City (4 players)", "1989", "Orbitron", "brawlcty.c",
     "68000", "YM2151", kRasterH, 2,
     "players 2 control joy8way buttons 3 coins 2\nplayers 2 control joy8way buttons 3 coins 2",
     kGood16, ""},
    {"samurai9", nullptr, nullptr, "Samurai Nine", "1990", "Kessler Electronics", "samurai9.c",
     "68000", "OKIM6295", kRasterW, 2, "players 2 control joy8way buttons 4 coins 2", kImperfect,
     ""},

    {"blokfall", nullptr, nullptr, "Block Fall", "1989", "Pellucid", "blokfall.c", "Z80", "YM2413",
     kRasterV, 1, "players 2 control joy4way buttons 1 coins 2", kGood, ""},
    {"blokfalj", "blokfall", "blokfall", "Block Fall (Japan)", "1989", "Pellucid", "blokfall.c",
     "Z80", "YM2413", kRasterV, 1, "players 2 control joy4way buttons 1 coins 2", kGood, ""},
    {"gemswap", nullptr, nullptr, "Gem Swap", "1993", "Marisol Games", "gemswap.c", "68000",
     "OKIM6295", kRasterW, 2, "players 2 control joy4way buttons 2 coins 2", kGood16, ""},
    {"bubbpop", nullptr, nullptr, "Bubble Pop", "1992", "Vantor Industries", "bubbpop.c", "Z80",
     "YM2203", kRasterH, 1, "players 2 control dial buttons 1 coins 2", kGood, kLives},
    {"tilemind", nullptr, nullptr, "Tile Mind", nullptr, "Halvorsen Amusements", "tilemind.c",
     "Z80", "AY8910", kRasterH, 1, "players 1 control joy4way buttons 1 coins 1", kPreliminary, ""},

    {"hoopstar", nullptr, nullptr, "Hoop Stars", "1988", "Kessler Electronics", "hoopstar.c",
     "68000", "YM2151", kRasterH, 2, "players 4 control joy8way buttons 2 coins 4", kGood16, ""},
    {"crtvolly", nullptr, nullptr, "Court Volley", "1978", "Orbitron", "crtvolly.c", "8080",
     "Discrete", kRasterH, 0, "players 2 control paddle coins 1", kGood, ""},
    {"goalkick", nullptr, nullptr, "Goal Kick '92", "1992", "Marisol Games", "goalkick.c", "68000",
     "YM2610", kRasterW, 2, "players 2 control joy8way buttons 2 coins 2", kGood16, ""},
    {"fairway", nullptr, nullptr, "Fairway Pro", "1990", "Pellucid", "fairway.c", "M6809", "YM2151",
     kRasterH, 1, "players 4 control trackball buttons 1 coins 4", kGood, ""},
    {"bowlaram", nullptr, nullptr, "Bowl-A-Rama", "1985", "Vantor Industries", "bowlaram.c",
     "M6502", "POKEY", kRasterH, 1, "players 4 control trackball buttons 1 coins 1", kImperfect,
     ""},

    {"leaplad", nullptr, nullptr, "Leap Lad", "1984", "Halvorsen Amusements", "leaplad.c", "Z80",
     "AY8910", kRasterV, 1, "players 2 control joy4way buttons 1 coins 2", kGood, kLives},
    {"leaplada", "leaplad", "leaplad", "Leap Lad (set 2)", "1984", "Halvorsen Amusements",
     "leaplad.c", "Z80", "AY8910", kRasterV, 1, "players 2 control joy4way buttons 1 coins 2",
     kGood, kLives},
    {"ropeclmb", nullptr, nullptr, "Rope Climber", "1983", "Marisol Games", "ropeclmb.c", "Z80",
     "SN76496", kRasterV, 1, "players 2 control joy4way buttons 1 coins 1", kGood, ""},
    {"ninjahop", nullptr, nullptr, "Ninja Hop", "1988", "Kessler Electronics", "ninjahop.c",
     "68000", "YM2203", kRasterH, 1, "players 2 control joy8way buttons 2 coins 2", kGood16, ""},
    {"caveboy", nullptr, nullptr, "Cave Boy", "1986", "Orbitron", "caveboy.c", "M6809", "YM2203",
     kRasterH, 1, "players 1 control joy8way buttons 2 coins 1", kPreliminary, ""},

    {"turbolap", nullptr, nullptr, "Turbo Lap", "1987", "Vantor Industries", "turbolap.c", "68000",
     "YM2151", kRasterH, 2, "players 1 control dial buttons 2 coins 1", kGood16, ""},
    {"luckyspn", nullptr, nullptr, "Lucky Spin", "1991", "Pellucid", "luckyspn.c", "Z80",
     "OKIM6295", kRasterH, 1, "players 1 buttons 5 coins 1", kGood, ""},
    {"quizking", nullptr, nullptr, "Quiz Kingdom", "1994", "Marisol Games", "quizking.c", "68000",
     "OKIM6295", kRasterW, 2, "players 2 buttons 4 coins 2", kGood16, ""},
    {"tankduel", nullptr, nullptr, "Tank Duel", "1981", "Kessler Electronics", "tankduel.c", "8080",
     "Samples", kRasterH, 1, "players 2 control stick buttons 1 coins 1", kGood, ""},
    {"stackbot", nullptr, nullptr, "Stack Bot", "1995", "Halvorsen Amusements", "stackbot.c",
     "68000", "YMZ280B", kRasterW, 2, "players 2 control joy8way buttons 3 coins 2", kImperfect,
     ""},
    {"cartgolf", nullptr, "cartbios", "Cartridge System: Green Fever", "1996", "Orbitron",
     "cartsys.c", "68000", "YM2610", kRasterW, 2, "players 2 control joy8way buttons 4 coins 2",
     kGood16, ""},
    {"cartquiz", nullptr, "cartbios", "Cartridge System: Quiz Parade", "1996", "Orbitron",
     "cartsys.c", "68000", "YM2610", kRasterW, 2, "players 2 buttons 4 coins 2", kGood16, ""},
};

// A made-up but stable checksum for each ROM file.
unsigned Checksum(const std::string& text) {
  // Hashes the text byte by byte in the FNV-1a manner: xor in the byte, then multiply, letting
  // unsigned arithmetic wrap. The cast through unsigned char keeps bytes above 127 from turning
  // negative where char is signed. The same text always yields the same value, which is all the
  // listings rely on.
  unsigned hash = 2166136261u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

void PrintLines(const char* prefix, const char* lines) {
  // Splits lines at each '\n' and prints every piece as a tab-indented prefix ( piece ) line. An
  // empty string prints nothing, and a trailing '\n' adds no empty entry because begin then equals
  // the size. Two newlines in a row would print an empty ( ) line. brawlcty's input, for example,
  // gives two input lines.
  std::string text(lines);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::printf("\t%s ( %s )\n", prefix, text.substr(begin, end - begin).c_str());
    // Step past the newline. For the last piece end is size(), so begin becomes size()+1 and the
    // loop stops.
    begin = end + 1;
  }
}

// Writes every game as a game ( ... ) block in the old text listing format, fields in a fixed
// order. It ends with the cartbios resource block that the cartridge games name in romof.
void PrintListInfo() {
  // Region of each of the four made-up ROMs, indexed by i below: two program ROMs, then one
  // graphics ROM and one sound ROM.
  const char* regions[] = {"cpu1", "cpu1", "gfx1", "sound1"};
  for (const Game& game : kGames) {
    std::printf("game (\n\tname %s\n", game.name);
    std::printf("\tdescription \"%s\"\n", game.description);
    if (game.year) std::printf("\tyear %s\n", game.year);
    std::printf("\tmanufacturer \"%s\"\n", game.manufacturer);
    // cloneof and romof are printed independently. A parent prints neither, a clone prints both,
    // and the cartridge games print only romof.
    if (game.cloneOf) std::printf("\tcloneof %s\n", game.cloneOf);
    if (game.romOf) std::printf("\tromof %s\n", game.romOf);
    // Four ROMs per game. For gobblet, gobblet.1a and gobblet.2a are 8192 bytes in cpu1 at offsets
    // 0 and 2000 hex. gobblet.3a is 4096 bytes in gfx1 at 0, and gobblet.4a is 4096 bytes in
    // sound1 at 2000. Each crc is the checksum of the file name, zero-padded to eight hex digits.
    for (int i = 0; i < 4; ++i) {
      std::string file = std::string(game.name) + "." + std::to_string(i + 1) + "a";
      std::printf("\trom ( name %s size %d crc %08x region %s offs %x )\n", file.c_str(),
                  i < 2 ? 8192 : 4096, Checksum(file), regions[i], (i % 2) * 0x2000);
    }
    std::printf("\tchip ( type cpu name %s clock 3072000 )\n", game.cpu);
    std::printf("\tchip ( type audio name %s )\n", game.audio);
    // The pointer test against kVector gives vector screens 40.000000 and every other screen
    // 60.000000.
    std::printf("\tvideo ( %s freq %s )\n", game.video,
                game.video == kVector ? "40.000000" : "60.000000");
    std::printf("\tsound ( channels %d )\n", game.channels);
    // Input and dipswitch text may span several lines, and each line becomes its own entry. An
    // empty dipswitches string prints none.
    PrintLines("input", game.input);
    PrintLines("dipswitch", game.dipswitches);
    // The driver line also closes the game block, and a blank line then separates it from the next
    // game.
    std::printf("\tdriver ( %s )\n)\n\n", game.driver);
  }
  // The BIOS appears once, as a resource block after all games. It has a single 131072-byte ROM
  // whose crc comes from the same checksum.
  std::printf("resource (\n\tname cartbios\n\tdescription \"Cartridge System BIOS\"\n");
  std::printf("\trom ( name cart-bios.rom size 131072 crc %08x )\n)\n\n",
              Checksum("cart-bios.rom"));
}

// Writes a fixed-width table: a two-line header, then one row per game with set name, source file,
// cpu, audio and description. The cpu 2 and sound 2 columns always get empty strings, padded only
// to keep the description column in place.
void PrintListDetails() {
  std::printf(" romname driver     cpu 1    cpu 2    sound 1     sound 2     name\n");
  std::printf(
      "-------- ---------- -------- -------- ----------- ----------- "
      "--------------------------\n");
  for (const Game& game : kGames) {
    // The left-justified widths 8, 10, 8, 8, 11 and 11 match the dash runs of the header. A value
    // longer than its width pushes the rest of that row to the right.
    std::printf("%-8s %-10s %-8s %-8s %-11s %-11s %s\n", game.name, game.source, game.cpu, "",
                game.audio, "", game.description);
  }
}

}  // namespace

// Answers exactly one argument, -listinfo or -listdetails. Anything else, including no argument or
// extra arguments, writes an error naming the first argument to stderr and exits with 6.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "-listinfo") == 0) {
    PrintListInfo();
  } else if (argc == 2 && std::strcmp(argv[1], "-listdetails") == 0) {
    PrintListDetails();
  } else {
    std::fprintf(stderr, "Error: unknown option: %s\n", argc > 1 ? argv[1] : "");
    return 6;
  }
  // Returns status 1 if flushing or writing stdout failed, so a caller can tell a cut-short
  // listing from a complete one.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
