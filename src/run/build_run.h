#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "listing/machine_kind.h"
#include "run/run_state.h"
#include "run/run_view.h"

namespace fp {

// How a run came by its game listing: written by the emulator in this run, written by the same
// build of the emulator in an earlier one, or found in the folder with no emulator chosen.
enum class ListingOrigin { kCaptured, kReused, kFound };

// How a run ended when it raised no failure.
enum class RunOutcome { kDone, kTempfilesMissing };

inline constexpr const char* kTempfilesMissingText = "Error, tempfiles could not be created!";
inline constexpr const char* kUnnamedFolderText =
    "The current folder cannot be the working folder: it was deleted, or its path is too long";
inline constexpr const char* kAnotherRunText = "Another run is already working in ";
// Why the emulator writes its XML listing in every run when it is a script whose program cannot
// be known.
inline constexpr const char* kUnknownScriptText =
    "the emulator is a script, so a kept listing cannot be trusted";

// What a run did, for reports: the working folder (known once the run has fixed it, even when it
// fails later), the games filed and the games filed per gamelist, in saving order, and for the
// XML listing how many machines it left out, by kind (the line listing holds games alone).
struct RunSummary {
  std::string folder;
  std::size_t gamesFiled = 0;
  std::vector<std::pair<std::string, std::size_t>> filed;
  bool xmlListing = false;
  ListingOrigin listing = ListingOrigin::kFound;
  // The emulator is a script whose program cannot be known (kUnknownScriptText).
  bool unknownScript = false;
  MachineKindCounts leftOut{};
  // With an emulator: the games of the listing whose ROM set is there and those whose is not
  // (under the filter, the latter were dropped).
  bool availabilityKnown = false;
  bool filtered = false;
  std::size_t available = 0;
  std::size_t notAvailable = 0;
  // With a category file: the games filed that it does not name.
  bool categoryFile = false;
  std::size_t notNamed = 0;
};

// The choices of the batch command that the window does not offer; the window runs with these
// defaults.
struct RunOptions {
  // Which machines of an XML listing are filed (--all-machines, --no-gambling).
  MachineSelection machines = MachineSelection::kArcade;
  // Whether the emulator writes its XML listing again even when the one in the working folder is
  // of the same build (--refresh).
  bool refreshListing = false;
};

// One build run, from the Start press to "Done!". Failures leave as RunError with the text the
// user is to see; the caller is the single report point.
RunOutcome BuildRun(RunState& state, RunView& view, RunSummary* summary = nullptr,
                    const RunOptions& options = {});

// What the user is told of any failure that leaves a run: its own text, "Out of memory" when
// memory ran out, with a full stop by the report rule.
std::string FailureReport(const std::exception& failure);

}  // namespace fp
