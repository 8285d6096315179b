#include "listing/machine_kind.h"

#include <algorithm>
#include <cctype>

namespace fp {
namespace {

// The top-level categories of machines that are not arcade games: what a cabinet owner does not
// keep in an arcade frontend.
constexpr std::string_view kHomeCategories[] = {
    "Board Game",  // chess and bridge computers
    "Calculator",
    "Computer",
    "Computer Graphic Workstation",
    "Digital Camera",
    "Digital Simulator",  // a console's aquarium disc
    "Game Console",
    "Game Console/Computer",
    "Handheld",
    "Medical Equipment",
    "Music",   // synthesizers, sequencers, drum machines (music games are "Music Game")
    "Player",  // DVD players
    "Printer",
    "Radio",
    "System",  // BIOS sets and devices under another name
    "Tablet",
    "Telephone",
    "Touchscreen",
    "TV Bundle",
    "Watch"};

// Categories that say nothing of the kind of machine: bank terminals sit beside print-club
// booths, weather stations beside arcade firmware updates.
constexpr std::string_view kCatchAllCategories[] = {"Misc.", "Utilities"};

// Driver folders of plug-and-play games, handhelds and skeletons, and of the makers whose machines
// in the emulator are all computers, terminals, workstations, consoles or players: many of these
// have no inputs in the listing and would pass for a coinless arcade board.
constexpr std::string_view kHomeFolders[] = {
    "tvgames/",   "handheld/",  "skeleton/", "amirix/", "att/",      "banctec/",
    "citoh/",     "commodore/", "cromemco/", "dec/",    "dms/",      "facit/",
    "gamepark/",  "hitachi/",   "homebrew/", "hp/",     "informer/", "microsoft/",
    "microterm/", "qume/",      "robotron/", "saturn/", "sgi/",      "sharp/",
    "tektronix/", "televideo/", "toshiba/",  "vtech/",  "wyse/",     "xerox/"};

constexpr std::string_view kGamblingCategories[] = {"Casino", "Slot Machine"};

bool IsOneOf(std::string_view text, const auto& list) {
  return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

}  // namespace

CategoryVerdict JudgeCategory(std::string_view category) {
  constexpr std::string_view kMature = " * Mature *";
  if (std::size_t mark = category.find(kMature); mark != std::string_view::npos) {
    category = category.substr(0, mark);
  }
  const std::size_t cut = category.find(" / ");
  const std::string_view top = category.substr(0, cut);
  const std::string_view rest =
      cut == std::string_view::npos ? std::string_view() : category.substr(cut + 3);
  if (IsOneOf(top, kHomeCategories)) return CategoryVerdict::kHome;
  if (IsOneOf(top, kCatchAllCategories)) return CategoryVerdict::kUnnamed;
  if (IsOneOf(top, kGamblingCategories) || rest.starts_with("Gambling")) {
    return CategoryVerdict::kGambling;
  }
  return CategoryVerdict::kArcade;
}

bool IsHomeSource(std::string_view sourceFile) {
  for (std::string_view folder : kHomeFolders) {
    if (sourceFile.starts_with(folder)) return true;
  }
  return false;
}

bool SaysTerminal(std::string_view description) {
  constexpr std::string_view kWord = "terminal";
  auto lower = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  };
  return std::search(description.begin(), description.end(), kWord.begin(), kWord.end(), lower) !=
         description.end();
}

MachineKind ClassifyMachine(const MachineTraits& t) {
  if (t.device) return MachineKind::kDevice;
  if (t.bios) return MachineKind::kBios;
  if (t.mechanical) return MachineKind::kMechanical;
  if (!t.screen) return MachineKind::kNoScreen;
  switch (t.category) {
    case CategoryVerdict::kHome:
      return MachineKind::kHomeByCategory;
    case CategoryVerdict::kGambling:
      return MachineKind::kGambling;
    case CategoryVerdict::kArcade:
      return MachineKind::kArcade;
    case CategoryVerdict::kUnnamed:
      break;
  }
  // Coin-operated, or made for a gambling hall.
  if (t.gambling) return MachineKind::kGambling;
  if (t.coins) return MachineKind::kArcade;
  if (t.homeSource || t.homeParts || t.otherScreen || t.terminal) return MachineKind::kHomeSystem;
  // Boards without a coin input are kept when nothing about them speaks of a home system: no
  // controls described (discrete logic, disc-based boards), or a PC built into a cabinet.
  if (!t.controls || t.hardDisk) return MachineKind::kArcade;
  return MachineKind::kHomeSystem;
}

bool IsFiled(MachineKind kind, MachineSelection selection) {
  if (kind == MachineKind::kDevice || kind == MachineKind::kBios) return false;
  if (kind == MachineKind::kGambling) return selection.gambling;
  return selection.allMachines || kind == MachineKind::kArcade;
}

}  // namespace fp
