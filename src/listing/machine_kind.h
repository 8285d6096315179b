#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace fp {

// What a machine of an XML listing is, by the category file's word for it where that names it, by
// the emulator's own description of it otherwise. The reasons a machine is not filed come in the
// order in which they are decided.
enum class MachineKind {
  kArcade,          // a game for an arcade frontend
  kDevice,          // a device, or a part that cannot run on its own
  kBios,            // a BIOS set
  kMechanical,      // marked mechanical: slot machines, pinballs, medal games
  kNoScreen,        // no display at all: jukeboxes, test rigs, sound modules
  kHomeByCategory,  // the category file names a home system, computer, console, handheld, ...
  kHomeSystem,      // the listing describes a console, computer, terminal, plug-and-play game, ...
  kGambling,        // an arcade machine made for gambling: casino games, video slots
};
inline constexpr std::size_t kMachineKindCount = 8;

// Which machines a run files: arcade games alone or every machine that can run and is neither a
// device nor a BIOS set; gambling machines or not.
struct MachineSelection {
  bool allMachines = false;
  bool gambling = true;

  static const MachineSelection kArcade;
  static const MachineSelection kAllMachines;
  friend bool operator==(const MachineSelection&, const MachineSelection&) = default;
};
inline constexpr MachineSelection MachineSelection::kArcade{false, true};
inline constexpr MachineSelection MachineSelection::kAllMachines{true, true};

// What the category file's top-level category says of a machine.
enum class CategoryVerdict {
  kUnnamed,   // not named, or a catch-all category ("Misc.", "Utilities"): the listing decides
  kArcade,    // an arcade game
  kGambling,  // a casino game or a slot machine
  kHome,      // a home system, computer, console, handheld, calculator, telephone, ...
};

// The verdict of a `[Category]` value such as "Computer / Business - Terminal" or
// "Shooter / Gallery * Mature *".
CategoryVerdict JudgeCategory(std::string_view category);

// What the listing says of one machine, as far as telling its kind needs. Older listings (game
// elements, a video element in place of display) fill the same fields.
struct MachineTraits {
  bool device = false;       // isdevice="yes" or runnable="no"
  bool bios = false;         // isbios="yes"
  bool mechanical = false;   // ismechanical="yes"
  bool screen = false;       // at least one display (or video) element
  bool otherScreen = false;  // a display that is neither raster nor vector (LCD, SVG, ...)
  bool coins = false;        // the input takes coins
  bool gambling = false;     // a gambling control
  bool controls = false;     // any control at all
  bool homeParts = false;    // software lists, RAM options, media other than discs and hard disks
  bool hardDisk = false;     // a hard disk among its media (boards built on a PC)
  bool homeSource = false;   // its driver lives in a folder of home machines (IsHomeSource)
  bool terminal = false;     // its description calls it a terminal
  CategoryVerdict category = CategoryVerdict::kUnnamed;
};

// Whether a driver source file ("tvgames/xavix.cpp", "wyse/wy55.cpp") lies in a folder of home
// machines.
bool IsHomeSource(std::string_view sourceFile);
// Whether a machine's description calls it a terminal.
bool SaysTerminal(std::string_view description);

MachineKind ClassifyMachine(const MachineTraits& traits);

// Whether a machine of `kind` is filed under `selection`.
bool IsFiled(MachineKind kind, MachineSelection selection);

// How many machines of each kind a listing held; only the counts of kinds left out are of note.
using MachineKindCounts = std::array<std::size_t, kMachineKindCount>;

}  // namespace fp
