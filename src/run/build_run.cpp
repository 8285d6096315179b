#include "run/build_run.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <new>
#include <optional>

#include "emulator/availability.h"
#include "emulator/emulator.h"
#include "emulator/listing_identity.h"
#include "emulator/rom_folders.h"
#include "gamelists/gamelists.h"
#include "listing/game_source.h"
#include "listing/line_game_source.h"
#include "listing/xml_game_source.h"
#include "platform/collation.h"
#include "platform/files.h"
#include "platform/leftovers.h"
#include "platform/run_error.h"
#include "run/capture_step.h"
#include "run/filing_step.h"
#include "text/memory_resources.h"

namespace fp {
namespace {

using Label = RunView::Label;

// Releases the rompath list however the run ends.
struct RomPathsRelease {
  RunState& state;
  ~RomPathsRelease() { state.romPaths.reset(); }
};

// The working folder, held for this run alone.
std::string HoldWorkingFolder(RunState& state, FolderLock& oneRunAtATime, RunSummary* summary) {
  state.workingFolder = CurrentFolder();
  if (state.workingFolder.empty()) throw RunError(kUnnamedFolderText);
  if (summary) summary->folder = state.workingFolder;
  if (!oneRunAtATime.TryLock(state.workingFolder)) {
    throw RunError(kAnotherRunText + state.workingFolder);
  }
  // What a run killed outright left of the files it writes: no run can be writing them now.
  std::vector<std::string> written = {kListInfoFile,   kListDetailsFile,     kListXmlFile,
                                      kShowConfigFile, kListXmlIdentityFile, kListXmlDigestFile};
  for (int id = 0; id < kGamelistCount; ++id) written.emplace_back(GamelistFileName(id));
  RemoveUnfinishedFiles(state.workingFolder, written);
  return state.workingFolder;
}

// The favourites in the working folder.
Favourites LoadFavourites(const std::string& folder, const Collation& collation) {
  const std::string path = JoinPath(folder, Favourites::kFileName);
  try {
    return Favourites::Load(path, collation);
  } catch (const RunError&) {
    // The file is named as the user knows it: by its bare name in the working folder.
    throw RunError(std::string("Cannot open file ") + Favourites::kFileName, path,
                   FileRole::kFavourites);
  }
}

// The user's choices: the filter, the emulator and the category file. True when only games
// whose ROM set is present are to be filed.
bool TakeUserChoices(RunState& state, RunView& view) {
  const bool filter = view.IsFilterTicked();
  view.SetLabelText(Label::kFilter, filter ? "Available Games" : "All Games");
  if (std::optional<std::string> chosen = view.ChooseEmulator()) state.emulatorPath = *chosen;
  view.SetLabelText(Label::kMame, "Mame is: " + state.emulatorPath);
  view.SetPrompt("Select Catver.ini");
  view.RepaintWindow();
  if (std::optional<std::string> chosen = view.ChooseCategoryFile()) state.categoryPath = *chosen;
  view.SetLabelText(Label::kCatver, "Catver.ini is: " + state.categoryPath);
  view.SetPrompt("Click Start to create the Gamelists");
  view.RepaintWindow();
  return filter;
}

// The category file, loaded on another thread: no index when the file is not there.
using CategoryLoad = std::shared_future<std::shared_ptr<const CategoryIndex>>;

CategoryLoad LoadCategoriesAhead(const std::string& path, const Collation& collation) {
  return std::async(std::launch::async,
                    [path, &collation] {
                      if (!FileExists(path)) return std::shared_ptr<const CategoryIndex>();
                      return AboutFile(path, FileRole::kCategories,
                                       [&] { return CategoryIndex::Load(path, collation); });
                    })
      .share();
}

// The ROM folders of the emulator's settings file, listed ahead.
RomFoldersLoad ListRomFoldersAhead(const std::string& emulatorPath, const std::string& folder) {
  return std::async(std::launch::async,
                    [emulatorPath, folder]() -> std::unique_ptr<RomFoldersAhead> {
                      try {
                        LineList paths = LoadRomPaths(emulatorPath);
                        RomAvailability availability(paths, emulatorPath, folder, RomSets::kZip);
                        return std::make_unique<RomFoldersAhead>(
                            RomFoldersAhead{std::move(paths), std::move(availability)});
                      } catch (...) {
                        // Only a head start: the step does the work again and reports what it
                        // meets there.
                        return nullptr;
                      }
                    });
}

// The category index: the loaded one, or the one of the run before when the file is not
// there; the load's failure is raised here.
void TakeCategories(RunState& state, const CategoryLoad& load) {
  if (std::shared_ptr<const CategoryIndex> loaded = load.get()) {
    state.categoryIndex = std::move(loaded);
  }
}

// A category file of another kind files every game under Misc without a word: the run goes on,
// warned.
void WarnOfCategories(const RunState& state, const CategoryLookup* categories, const Filing& filing,
                      RunView& view) {
  if (categories == nullptr) return;
  const std::string file = "warning: the category file " + state.categoryPath;
  if (!categories->HasCategories()) {
    view.Warn(file + " has no [Category] section; every game is filed under Misc");
  } else if (filing.available + filing.notAvailable > 0 &&
             filing.notNamed ==
                 (filing.filter ? filing.available : filing.available + filing.notAvailable)) {
    view.Warn(file + " names none of the listing's games; every game is filed under Misc");
  }
}

void CountFiling(const RunState& state, const Filing& filing, RunSummary& summary) {
  summary.availabilityKnown = !state.emulatorPath.empty();
  summary.filtered = filing.filter;
  summary.available = filing.available;
  summary.notAvailable = filing.notAvailable;
  summary.categoryFile = filing.categories != nullptr;
  summary.notNamed = filing.notNamed;
}

// Sort, save, release the ROM folders, the listing's caches in place, "Done!".
void SortAndSave(Gamelists& gamelists, RunState& state, RunView& view, RunSummary* summary,
                 KeptCaches& caches) {
  gamelists.Sort();
  view.PhaseDone("sorting");
  view.SetLabelText(Label::kStatus, "Saving Gamelists");
  gamelists.Save(state.workingFolder);
  view.PhaseDone("saving");
  state.romPaths.reset();
  if (summary) {
    summary->gamesFiled = gamelists.Count(kAll);
    summary->filed.clear();
    for (int id = 0; id < kGamelistCount; ++id) {
      summary->filed.emplace_back(GamelistFileName(id), gamelists.Count(id));
    }
  }
  caches.Wait(view);
  view.SetLabelText(Label::kStatus, "Done!");
}

// A listing this very build wrote before, by all but the version answer the emulator is still
// giving: its games are filed from its digest meanwhile, when the digest holds them all, to be
// kept only if the answer is the kept one. What fails here is met again, in the run's own order,
// when the answer is the kept one; it is no failure of a run whose answer differs.
std::unique_ptr<FilingStep> FileAhead(Capture& capture, RunState& state, const CategoryLoad& load,
                                      const Collation& collation, const Favourites& favourites,
                                      bool filter, MachineSelection selection) {
  if (!capture.AwaitsVersion()) return nullptr;
  auto filing = std::make_unique<FilingStep>(collation, favourites, filter);
  try {
    if (!filing->OpenDigestAhead(capture, selection)) return nullptr;
    filing->AuditAhead(capture);
    TakeCategories(state, load);
    filing->ReadGamesAhead(state);
  } catch (...) {
    return nullptr;
  }
  return filing;
}

// Every game of the listing, filed, and the capture ended; a failure ends the capture too. The
// listing's identity and digest go to the disk, and what the audit holds is let go, while the
// gamelists are sorted and saved.
KeptCaches FileEveryGame(FilingStep& filing, Capture& capture, RunState& state,
                         const CategoryLoad& load, RomFoldersLoad& romFoldersAhead, RunView& view,
                         RunSummary* summary, MachineSelection selection) {
  Progress progress(state, view);
  std::future<void> sorting;
  try {
    filing.OpenSource(capture, state, progress, view, selection);
    filing.FindAvailability(capture, state, romFoldersAhead);
    TakeCategories(state, load);
    view.PhaseDone("lookups");
    view.SetLabelText(Label::kStatus, "Creating Gamelists");
    filing.FileEveryGame(state, progress);
    WarnOfCategories(state, filing.Filed().categories, filing.Filed(), view);
    if (summary) CountFiling(state, filing.Filed(), *summary);
    // The lists are sorted while the emulator's listing is flushed and put in place.
    sorting = std::async(std::launch::async, [&filing] { filing.Lists().Sort(); });
  } catch (const RunError& failure) {
    capture.Fail(failure);
  }
  filing.LetAvailabilityGo();
  capture.Finish();
  if (sorting.valid()) sorting.get();
  KeptCaches caches = capture.KeepAhead(filing.Source());
  view.PhaseDone("parsing");
  return caches;
}

}  // namespace

RunOutcome BuildRun(RunState& state, RunView& view, RunSummary* summary,
                    const RunOptions& options) {
  // The folder.
  RomPathsRelease release{state};
  FolderLock oneRunAtATime;
  const std::string folder = HoldWorkingFolder(state, oneRunAtATime, summary);
  const std::unique_ptr<Collation> collation = MakeUserCollation();
  const Favourites favourites = LoadFavourites(folder, *collation);

  // The choices. What needs nothing the emulator writes starts now, on other threads, while it
  // writes its listings; each result is taken at its own step, so failures still come in the
  // order of the steps.
  const bool filter = TakeUserChoices(state, view);
  const CategoryLoad categoryLoad = LoadCategoriesAhead(state.categoryPath, *collation);
  RomFoldersLoad romFoldersAhead = ListRomFoldersAhead(state.emulatorPath, folder);

  // The capture, and the games filed meanwhile from the digest of a listing it may reuse.
  Capture capture(state, view, options.refreshListing);
  std::unique_ptr<FilingStep> filing =
      FileAhead(capture, state, categoryLoad, *collation, favourites, filter, options.machines);
  if (!capture.ReusesListing()) {
    filing.reset();
    capture.WriteListings();
  } else if (filing && !filing->AheadStands()) {
    filing.reset();
  }
  if (!capture.ListingsPresent()) {
    view.ShowMessage(kTempfilesMissingText);
    return RunOutcome::kTempfilesMissing;
  }

  // The source and the filing.
  if (!filing) filing = std::make_unique<FilingStep>(*collation, favourites, filter);
  KeptCaches caches = FileEveryGame(*filing, capture, state, categoryLoad, romFoldersAhead, view,
                                    summary, options.machines);
  if (summary) {
    summary->xmlListing = capture.Kind() == ListingKind::kXml;
    summary->listing = capture.Origin();
    summary->unknownScript = capture.UnknownScript();
    summary->leftOut = filing->Source().LeftOut();
  }

  // The save.
  SortAndSave(filing->Lists(), state, view, summary, caches);
  return RunOutcome::kDone;
}

std::string FailureReport(const std::exception& failure) {
  const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
  return WithFullStop(outOfMemory ? "Out of memory" : failure.what());
}

}  // namespace fp
