#pragma once

#include <array>
#include <cstddef>

namespace fp {

// What a machine of an XML listing is, by the emulator's own description of it. The reasons a
// machine is not filed come in the order in which they are decided.
enum class MachineKind {
  kArcade,      // a game for an arcade frontend
  kDevice,      // a device, or a part that cannot run on its own
  kBios,        // a BIOS set
  kMechanical,  // marked mechanical: slot machines, pinballs, medal games
  kNoScreen,    // no display at all: jukeboxes, test rigs, sound modules
  kHomeSystem,  // consoles, computers, handhelds, calculators, synthesizers, terminals
};
inline constexpr std::size_t kMachineKindCount = 6;

// Which machines a run files.
enum class MachineSelection {
  kArcade,       // arcade games alone
  kAllMachines,  // every machine that can run and is neither a device nor a BIOS set
};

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
  bool homeParts = false;  // software lists, slots, media devices (cartridges, tapes), RAM options
};

MachineKind ClassifyMachine(const MachineTraits& traits);

// Whether a machine of `kind` is filed under `selection`.
bool IsFiled(MachineKind kind, MachineSelection selection);

// How many machines of each kind a listing held; only the counts of kinds left out are of note.
using MachineKindCounts = std::array<std::size_t, kMachineKindCount>;

}  // namespace fp
