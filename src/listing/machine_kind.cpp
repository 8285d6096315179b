#include "listing/machine_kind.h"

namespace fp {

MachineKind ClassifyMachine(const MachineTraits& t) {
  if (t.device) return MachineKind::kDevice;
  if (t.bios) return MachineKind::kBios;
  if (t.mechanical) return MachineKind::kMechanical;
  if (!t.screen) return MachineKind::kNoScreen;
  // Coin-operated, or made for a gambling hall.
  if (t.coins || t.gambling) return MachineKind::kArcade;
  // Boards without a coin input (discrete logic, some late ones) are kept when nothing about them
  // speaks of a home system: no controls described, an arcade monitor, nothing to plug in.
  if (!t.controls && !t.otherScreen && !t.homeParts) return MachineKind::kArcade;
  return MachineKind::kHomeSystem;
}

bool IsFiled(MachineKind kind, MachineSelection selection) {
  if (kind == MachineKind::kDevice || kind == MachineKind::kBios) return false;
  return selection == MachineSelection::kAllMachines || kind == MachineKind::kArcade;
}

}  // namespace fp
