#include "run/build_run.h"

#include <algorithm>
#include <future>
#include <new>

#include "emulator/emulator.h"
#include "gamelists/gamelists.h"
#include "listing/game_source.h"
#include "listing/line_game_source.h"
#include "listing/xml_game_source.h"
#include "platform/collation.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace fp {
namespace {

using Label = RunView::Label;

// The progress bar, kept exactly in the run state. The view hears of each change of the maximum,
// of every 256th step, and of the last step when the reading ends, however the run ends.
class Progress final : public ReadProgress {
 public:
  Progress(RunState& state, RunView& view) : state_(state), view_(view) {}
  ~Progress() override { ShowLastStep(); }

  void SetMaximum(std::uint64_t maximum) {
    state_.progressMaximum = maximum;
    state_.progressPosition = std::min(state_.progressPosition, maximum);
    Show();
  }

  void Step() override {
    if (state_.progressPosition < state_.progressMaximum) {
      ++state_.progressPosition;
      unshown_ = true;
      if ((state_.progressPosition & 255) == 0) Show();
    }
  }

  void Reached(std::uint64_t done, std::uint64_t total) override {
    state_.progressMaximum = total;
    state_.progressPosition = std::min(done, total);
    Show();
  }

  void ShowLastStep() {
    if (unshown_) Show();
  }

 private:
  void Show() {
    unshown_ = false;
    view_.SetProgress(state_.progressPosition, state_.progressMaximum);
  }

  RunState& state_;
  RunView& view_;
  bool unshown_ = false;  // a step has not been shown yet
};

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
  view.SetLabelText(Label::kStatus, "Select Catver.ini");
  view.RepaintWindow();
  if (std::optional<std::string> chosen = view.ChooseCategoryFile()) state.categoryPath = *chosen;
  view.SetLabelText(Label::kCatver, "Catver.ini is: " + state.categoryPath);
  view.SetLabelText(Label::kStatus, "Click Start to create the Gamelists");
  view.RepaintWindow();
  return filter;
}

// The category file, loaded on another thread: no index when the file is not there.
using CategoryLoad = std::future<std::shared_ptr<const CategoryIndex>>;

CategoryLoad LoadCategoriesAhead(const std::string& path, const Collation& collation) {
  return std::async(std::launch::async, [path, &collation] {
    if (!FileExists(path)) return std::shared_ptr<const CategoryIndex>();
    return AboutFile(path, FileRole::kCategories,
                     [&] { return CategoryIndex::Load(path, collation); });
  });
}

// The ROM folders of the emulator as its settings file names them before it runs, listed on
// another thread while it writes its listings. The step itself reads the settings again and takes
// the listing only when they name the same folders.
struct RomFoldersAhead {
  LineList paths;
  RomAvailability availability;
};
using RomFoldersLoad = std::future<std::unique_ptr<RomFoldersAhead>>;

RomFoldersLoad ListRomFoldersAhead(const std::string& emulatorPath, const std::string& folder) {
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

// The emulator writes its listings. One that refuses "-listinfo" is asked for "-listxml";
// when that fails too, the refusal of "-listinfo" ends the run. With no emulator chosen,
// "ListXml.tmp" is read when it is there and "ListInfo.tmp" is not.
ListingKind CaptureListings(const RunState& state, RunView& view) {
  const std::string listInfoPath = JoinPath(state.workingFolder, kListInfoFile);
  const std::string listXmlPath = JoinPath(state.workingFolder, kListXmlFile);
  ListingKind kind = ListingKind::kLines;
  view.SetLabelText(Label::kStatus, "Creating Database");
  view.SetLabelText(Label::kStatus, "Creating Listinfo file");
  if (state.emulatorPath.empty()) {
    if (!FileExists(listInfoPath) && FileExists(listXmlPath)) kind = ListingKind::kXml;
  } else {
    try {
      CaptureListing(state.emulatorPath, "-listinfo", listInfoPath);
    } catch (const EmulatorRefused& refusal) {
      view.SetLabelText(Label::kStatus, "Creating Listxml file");
      try {
        CaptureListing(state.emulatorPath, "-listxml", listXmlPath);
      } catch (const RunError&) {
        throw refusal;
      }
      kind = ListingKind::kXml;
    }
  }
  if (kind == ListingKind::kLines) {
    view.SetLabelText(Label::kStatus, "Creating Listdetails file");
    if (!state.emulatorPath.empty()) {
      CaptureListing(state.emulatorPath, "-listdetails",
                     JoinPath(state.workingFolder, kListDetailsFile));
    }
  }
  view.RepaintWindow();
  view.PhaseDone("capturing");
  return kind;
}

// Whether the listings the run reads are there.
bool ListingsPresent(ListingKind kind, const std::string& folder) {
  return kind == ListingKind::kXml || (FileExists(JoinPath(folder, kListInfoFile)) &&
                                       FileExists(JoinPath(folder, kListDetailsFile)));
}

// The game source of the listing, ready to read, and the progress maximum when the
// listing's size is known before the reading.
std::unique_ptr<GameSource> OpenGameSource(ListingKind kind, const std::string& folder,
                                           const Collation& collation, Progress& progress,
                                           RunView& view) {
  if (kind == ListingKind::kXml) {
    return std::make_unique<XmlGameSource>(
        JoinPath(folder, kListXmlFile),
        view.FilesAllMachines() ? MachineSelection::kAllMachines : MachineSelection::kArcade);
  }
  auto lines = std::make_unique<LineGameSource>(JoinPath(folder, kListInfoFile),
                                                JoinPath(folder, kListDetailsFile), collation);
  view.PhaseDone("counting lines");
  progress.SetMaximum(lines->LineCount());
  return lines;
}

// The ROM folders and what they hold. The settings file of an emulator of the line listing
// names them, and a ROM set is a ".zip"; one of the XML listing says them in "-showconfig", and
// ".7z" archives and set folders count as well.
RomAvailability FindRomFolders(ListingKind kind, RunState& state, RomFoldersLoad& ahead) {
  const std::string& folder = state.workingFolder;
  if (kind == ListingKind::kXml) {
    state.romPaths = state.emulatorPath.empty()
                         ? LineList{}
                         : CaptureRomPaths(state.emulatorPath, JoinPath(folder, kShowConfigFile));
    return RomAvailability(*state.romPaths, state.emulatorPath, folder, RomSets::kAnyArchive);
  }
  state.romPaths = LoadRomPaths(state.emulatorPath);
  std::unique_ptr<RomFoldersAhead> listed = ahead.get();
  return listed && listed->paths == *state.romPaths
             ? std::move(listed->availability)
             : RomAvailability(*state.romPaths, state.emulatorPath, folder);
}

// The category index: the loaded one, or the one of the run before when the file is not
// there; the load's failure is raised here.
void TakeCategories(RunState& state, CategoryLoad& load) {
  if (std::shared_ptr<const CategoryIndex> loaded = load.get()) {
    state.categoryIndex = std::move(loaded);
  }
}

// How each finished game is filed: its availability found, then into its gamelists.
struct Filing {
  Gamelists& gamelists;
  const Favourites& favourites;
  const RomAvailability& availability;
  bool filter;

  void operator()(GameRecord& record) const {
    record.availability = availability.IsRomAvailable(record.name) ? "Yes" : "No";
    gamelists.FileGameRecord(record, favourites, filter);
  }
};

// Every game of the listing, filed.
void FileEveryGame(GameSource& source, const Filing& filing, const RunState& state,
                   const Collation& collation, Progress& progress) {
  // What a game is filed with is asked for from memory as soon as its name is known.
  struct AskAhead : GameNameWatcher {
    const Filing& filing;
    explicit AskAhead(const Filing& f) : filing(f) {}
    void GameNamed(std::string_view name) override {
      filing.favourites.Prefetch(name);
      filing.availability.Prefetch(name);
    }
  } askAhead(filing);
  const GameLookups lookups{state.categoryIndex.get(), nullptr, &collation, &askAhead};
  source.ReadGames(lookups, filing, progress);
  progress.ShowLastStep();
}

// Sort, save, release the ROM folders, "Done!".
void SortAndSave(Gamelists& gamelists, RunState& state, RunView& view, RunSummary* summary) {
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
  view.SetLabelText(Label::kStatus, "Done!");
}

}  // namespace

RunOutcome BuildRun(RunState& state, RunView& view, RunSummary* summary) {
  RomPathsRelease release{state};
  FolderLock oneRunAtATime;
  const std::string folder = HoldWorkingFolder(state, oneRunAtATime, summary);
  const std::unique_ptr<Collation> collation = MakeUserCollation();
  const Favourites favourites = LoadFavourites(folder, *collation);
  const bool filter = TakeUserChoices(state, view);

  // What needs nothing the emulator writes starts now, on other threads, while it writes its
  // listings. Each result is taken at its own step, so failures still come in the order of the
  // steps.
  CategoryLoad categoryLoad = LoadCategoriesAhead(state.categoryPath, *collation);
  RomFoldersLoad romFoldersAhead = ListRomFoldersAhead(state.emulatorPath, folder);

  const ListingKind kind = CaptureListings(state, view);
  if (!ListingsPresent(kind, folder)) {
    view.ShowMessage(kTempfilesMissingText);
    return RunOutcome::kTempfilesMissing;
  }
  Progress progress(state, view);
  const std::unique_ptr<GameSource> source =
      OpenGameSource(kind, folder, *collation, progress, view);

  Gamelists gamelists(*collation);
  const RomAvailability availability = FindRomFolders(kind, state, romFoldersAhead);
  TakeCategories(state, categoryLoad);
  view.PhaseDone("lookups");

  view.SetLabelText(Label::kStatus, "Creating Gamelists");
  FileEveryGame(*source, Filing{gamelists, favourites, availability, filter}, state, *collation,
                progress);
  view.PhaseDone("parsing");
  if (summary) {
    summary->xmlListing = kind == ListingKind::kXml;
    summary->leftOut = source->LeftOut();
  }

  SortAndSave(gamelists, state, view, summary);
  return RunOutcome::kDone;
}

std::string FailureReport(const std::exception& failure) {
  const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
  return WithFullStop(outOfMemory ? "Out of memory" : failure.what());
}

}  // namespace fp
