#pragma once

#include "listing/game_record.h"
#include "listing/game_source.h"
#include "listing/lookups.h"
#include "listing/machine_kind.h"

namespace fp {

// One machine of an XML listing as the listing says it, before it is judged: what tells its
// kind and, unless it is a device or a BIOS set, its record's fields (the category not yet).
struct XmlMachine {
  MachineTraits traits;
  bool read = false;  // its record is read: neither a device nor a BIOS set
  GameRecord record;
};

// Judges each machine, read from the listing or from its digest: counts it by kind and, when
// the selection files it, hands its record on with the category index's answers.
class XmlMachineFiling {
 public:
  XmlMachineFiling(const GameLookups& lookups, GameSink& sink, MachineSelection selection)
      : categories_(lookups.category, *lookups.collation), sink_(sink), selection_(selection) {}

  void Take(XmlMachine& machine) {
    // The category file's word for the machine judges it where it names it.
    machine.traits.category = CategoryVerdict::kUnnamed;
    if (machine.read && categories_.Fill(machine.record.name, machine.record.category,
                                         machine.record.versionAdded)) {
      machine.traits.category = JudgeCategory(machine.record.category);
    }
    const MachineKind kind = ClassifyMachine(machine.traits);
    ++kinds_[static_cast<std::size_t>(kind)];
    if (!machine.read || !IsFiled(kind, selection_)) return;
    sink_.Game(machine.record);
  }

  // The machines taken so far by kind, filed or not.
  const MachineKindCounts& Kinds() const { return kinds_; }
  // Those the selection left out.
  MachineKindCounts LeftOut() const {
    MachineKindCounts left{};
    for (std::size_t kind = 0; kind < kMachineKindCount; ++kind) {
      left[kind] = IsFiled(static_cast<MachineKind>(kind), selection_) ? 0 : kinds_[kind];
    }
    return left;
  }

 private:
  CategoryLookup categories_;
  GameSink& sink_;
  MachineSelection selection_;
  MachineKindCounts kinds_{};
};

}  // namespace fp
