/*
 * Decides which emulator listing a run reads, then builds the gamelists from the XML one.
 * CaptureGameListing runs first. The category index loads on its own thread through
 * LoadCategoriesAhead, and TakeCategories joins it partway through BuildFromXmlListing.
 * BuildFromXmlListing files each parsed game record and reports progress as it reads, and
 * SortSaveAndFinish closes the run. RunState carries the paths, ROM folders and progress from one
 * step to the next.
 */
#include "run/xml_run.h"

#include <algorithm>

#include "emulator/emulator.h"
#include "listing/xml_listing.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace fp {
namespace {

using Label = RunView::Label;

}  // namespace

bool CaptureGameListing(const RunState& state, RunView& view) {
  const std::string listInfoPath = JoinPath(state.workingFolder, kListInfoFile);
  const std::string listXmlPath = JoinPath(state.workingFolder, kListXmlFile);
  // With no emulator, the listings already in the working folder decide: the XML listing counts
  // only when no info listing sits beside it.
  if (state.emulatorPath.empty()) return !FileExists(listInfoPath) && FileExists(listXmlPath);
  try {
    CaptureListing(state.emulatorPath, "-listinfo", listInfoPath);
    return false;
  } catch (const EmulatorRefused& refusal) {
    view.SetLabelText(Label::kStatus, "Creating Listxml file");
    try {
      CaptureListing(state.emulatorPath, "-listxml", listXmlPath);
    } catch (const RunError&) {
      // Any failure of "-listxml" is reported as the first refusal, so the run ends on the
      // "-listinfo" error.
      throw refusal;
    }
  }
  return true;
}

CategoryLoad LoadCategoriesAhead(const std::string& path) {
  return std::async(std::launch::async, [path] {
    if (!FileExists(path)) return std::shared_ptr<const CategoryIndex>();
    // The loading thread builds its own collation rather than sharing the caller's.
    std::unique_ptr<Collation> own = MakeUserCollation();
    return CategoryIndex::Load(path, *own);
  });
}

void TakeCategories(RunState& state, CategoryLoad& load) {
  // get() waits for the loading thread and rethrows its failure; it may be called only once per
  // load. An empty result leaves the earlier index in place.
  if (std::shared_ptr<const CategoryIndex> loaded = load.get()) {
    state.categoryIndex = std::move(loaded);
  }
}

RunOutcome BuildFromXmlListing(RunState& state, RunView& view, const Favourites& favourites,
                               bool filter, const Collation& collation, CategoryLoad& categoryLoad,
                               RunSummary* summary) {
  const std::string& folder = state.workingFolder;
  view.RepaintWindow();
  view.PhaseDone("capturing");

  // 18-20. The empty gamelists, the ROM folders and the category index.
  Gamelists gamelists(collation);
  // Without an emulator there are no ROM folders, so availability is judged from an empty list.
  state.romPaths = state.emulatorPath.empty()
                       ? LineList{}
                       : CaptureRomPaths(state.emulatorPath, JoinPath(folder, kShowConfigFile));
  RomAvailability availability(*state.romPaths, state.emulatorPath, folder, RomSets::kAnyArchive);
  TakeCategories(state, categoryLoad);
  view.PhaseDone("lookups");

  // 21-23. Every machine that is a game filed; the progress bar follows the bytes read.
  view.SetLabelText(Label::kStatus, "Creating Gamelists");
  GameLookups lookups{state.categoryIndex.get(), nullptr, &collation};
  XmlListing listing(
      lookups,
      [&](GameRecord& record) {
        record.availability = availability.IsRomAvailable(record.name) ? "Yes" : "No";
        gamelists.FileGameRecord(record, favourites, filter);
      },
      [&](std::uint64_t done, std::uint64_t total) {
        state.progressMaximum = total;
        // Clamped so the bar never passes its maximum, as RunView requires.
        state.progressPosition = std::min(done, total);
        view.SetProgress(state.progressPosition, state.progressMaximum);
      });
  listing.Read(JoinPath(folder, kListXmlFile));
  view.PhaseDone("parsing");

  SortSaveAndFinish(gamelists, state, view, summary);
  return RunOutcome::kDone;
}

void SortSaveAndFinish(Gamelists& gamelists, RunState& state, RunView& view, RunSummary* summary) {
  gamelists.Sort();
  view.PhaseDone("sorting");
  view.SetLabelText(Label::kStatus, "Saving Gamelists");
  gamelists.Save(state.workingFolder);
  view.PhaseDone("saving");
  // The ROM folder list is released only after the gamelists are saved.
  state.romPaths.reset();
  if (summary) {
    // Refilled from empty, one entry per gamelist in id order.
    summary->filed.clear();
    for (int id = 0; id < kGamelistCount; ++id) {
      summary->filed.emplace_back(GamelistFileName(id), gamelists.Count(id));
    }
  }
  view.SetLabelText(Label::kStatus, "Done!");
}

}  // namespace fp
