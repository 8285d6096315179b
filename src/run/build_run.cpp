#include "run/build_run.h"

#include <algorithm>
#include <future>

#include "emulator/emulator.h"
#include "gamelists/gamelists.h"
#include "listing/listing_parser.h"
#include "platform/collation.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "run/xml_run.h"

namespace fp {
namespace {

using Label = RunView::Label;

// The progress bar: one step per listing line and one per name line read ahead, never past full.
// The position is kept exactly; the view hears of it every few hundred steps and at the end.
class Progress {
 public:
  Progress(RunState& state, RunView& view) : state_(state), view_(view) {}
  ~Progress() { Show(); }

  void SetMaximum(std::uint64_t maximum) {
    state_.progressMaximum = maximum;
    state_.progressPosition = std::min(state_.progressPosition, maximum);
    Show();
  }

  void Step() {
    if (state_.progressPosition < state_.progressMaximum) {
      ++state_.progressPosition;
      if ((state_.progressPosition & 255) == 0) Show();
    }
  }

  void Show() { view_.SetProgress(state_.progressPosition, state_.progressMaximum); }

 private:
  RunState& state_;
  RunView& view_;
};

// The ROM folders of the emulator as its settings name them before it runs, listed on another
// thread while it writes its listings. The step itself reads the settings again and takes the
// listing only when they name the same folders.
struct RomFoldersAhead {
  LineList paths;
  RomAvailability availability;
};

std::future<std::unique_ptr<RomFoldersAhead>> ListRomFoldersAhead(const std::string& emulatorPath,
                                                                  const std::string& folder) {
  return std::async(std::launch::async,
                    [emulatorPath, folder]() -> std::unique_ptr<RomFoldersAhead> {
                      try {
                        LineList paths = LoadRomPaths(emulatorPath);
                        RomAvailability availability(paths, emulatorPath, folder);
                        return std::make_unique<RomFoldersAhead>(
                            RomFoldersAhead{std::move(paths), std::move(availability)});
                      } catch (...) {
                        // Only a head start: the step does the work again and reports what it
                        // meets there.
                        return nullptr;
                      }
                    });
}

// Releases the rompath list however the run ends.
struct RomPathsRelease {
  RunState& state;
  ~RomPathsRelease() { state.romPaths.reset(); }
};

}  // namespace

RunOutcome BuildRun(RunState& state, RunView& view, RunSummary* summary) {
  RomPathsRelease release{state};

  // 1-2. The working folder, held for this run alone, and the favourites in it.
  state.workingFolder = CurrentFolder();
  const std::string folder = state.workingFolder;
  if (folder.empty()) throw RunError(kUnnamedFolderText);
  FolderLock oneRunAtATime;
  if (!oneRunAtATime.TryLock(folder)) throw RunError(kAnotherRunText + folder);
  std::unique_ptr<Collation> collation = MakeUserCollation();
  const Favourites favourites = [&] {
    try {
      return Favourites::Load(JoinPath(folder, Favourites::kFileName), *collation);
    } catch (const RunError&) {
      // The file is named as the user knows it: by its bare name in the working folder.
      throw RunError(std::string("Cannot open file ") + Favourites::kFileName);
    }
  }();

  // 3-9. The user's choices.
  const bool filter = view.IsFilterTicked();
  view.SetLabelText(Label::kFilter, filter ? "Available Games" : "All Games");
  if (std::optional<std::string> chosen = view.ChooseEmulator()) state.emulatorPath = *chosen;
  view.SetLabelText(Label::kMame, "Mame is: " + state.emulatorPath);
  view.SetLabelText(Label::kStatus, "Select Catver.ini");
  view.RepaintWindow();
  if (std::optional<std::string> chosen = view.ChooseCategoryFile()) state.categoryPath = *chosen;
  view.SetLabelText(Label::kCatver, "Catver.ini is: " + state.categoryPath);
  view.SetLabelText(Label::kStatus, "Click Start to create the Gamelists");
  view.RepaintWindow();

  // What needs nothing the emulator writes starts now, on other threads, while it writes its
  // listings: the category file (with a collation of its own) and the ROM folders. Each result is
  // taken at its own step, so failures still come in the order of the steps.
  CategoryLoad categoryLoad = LoadCategoriesAhead(state.categoryPath);
  std::future<std::unique_ptr<RomFoldersAhead>> romFoldersAhead =
      ListRomFoldersAhead(state.emulatorPath, folder);

  // 10-14. The emulator writes its two listings; one that has only the XML listing goes on
  // with that.
  const std::string listInfoPath = JoinPath(folder, kListInfoFile);
  const std::string listDetailsPath = JoinPath(folder, kListDetailsFile);
  view.SetLabelText(Label::kStatus, "Creating Database");
  view.SetLabelText(Label::kStatus, "Creating Listinfo file");
  if (CaptureGameListing(state, view)) {
    return BuildFromXmlListing(state, view, favourites, filter, *collation, categoryLoad, summary);
  }
  view.SetLabelText(Label::kStatus, "Creating Listdetails file");
  if (!state.emulatorPath.empty()) {
    CaptureListing(state.emulatorPath, "-listdetails", listDetailsPath);
  }
  view.RepaintWindow();
  view.PhaseDone("capturing");

  // 15-17. The listing, the details index and the progress maximum.
  if (!FileExists(listInfoPath) || !FileExists(listDetailsPath)) {
    view.ShowMessage(kTempfilesMissingText);
    return RunOutcome::kTempfilesMissing;
  }
  ListingReader listing(listInfoPath);
  // While the details are read, another thread counts the listing.
  std::future<std::size_t> counting =
      std::async(std::launch::async, [&listing] { return listing.Count(); });
  DetailsIndex details = DetailsIndex::Build(listDetailsPath, *collation);
  const std::size_t count = counting.get();
  listing.Start();
  view.PhaseDone("counting lines");
  Progress progress(state, view);
  progress.SetMaximum(count);

  // 18-20. The empty gamelists, the ROM folders and the category index.
  Gamelists gamelists(*collation);
  state.romPaths = LoadRomPaths(state.emulatorPath);
  std::unique_ptr<RomFoldersAhead> ahead = romFoldersAhead.get();
  RomAvailability availability = ahead && ahead->paths == *state.romPaths
                                     ? std::move(ahead->availability)
                                     : RomAvailability(*state.romPaths, state.emulatorPath, folder);
  TakeCategories(state, categoryLoad);
  view.PhaseDone("lookups");

  // 21-23. Every listing line through the parser; every finished game filed.
  view.SetLabelText(Label::kStatus, "Creating Gamelists");
  // What a game is filed with is asked for from memory as soon as its name is known.
  struct FilingLookups : GameNameWatcher {
    const Favourites& favourites;
    const RomAvailability& availability;
    FilingLookups(const Favourites& f, const RomAvailability& a) : favourites(f), availability(a) {}
    void GameNamed(std::string_view name) override {
      favourites.Prefetch(name);
      availability.Prefetch(name);
    }
  } filing(favourites, availability);
  GameLookups lookups{state.categoryIndex.get(), &details, collation.get(), &filing};
  ListingParser parser(lookups);
  std::string_view line;
  KeywordMarks marks;
  for (std::size_t i = 0; i < count && listing.Next(line, marks); ++i) {
    progress.Step();
    switch (parser.ParseListingLine(line, marks, i, count)) {
      case LineOutcome::kGameStart:
        progress.Step();
        break;
      case LineOutcome::kGameComplete: {
        GameRecord& record = parser.Record();
        record.availability = availability.IsRomAvailable(record.name) ? "Yes" : "No";
        gamelists.FileGameRecord(record, favourites, filter);
        break;
      }
      case LineOutcome::kNothing:
        break;
    }
  }
  progress.Show();
  view.PhaseDone("parsing");

  // 24-27. Sort, save, release, done.
  SortSaveAndFinish(gamelists, state, view, summary);
  return RunOutcome::kDone;
}

}  // namespace fp
