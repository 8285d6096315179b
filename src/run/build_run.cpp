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
#include "text/memory_resources.h"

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
    const auto now = std::chrono::steady_clock::now();
    if (repaintWindow_ && now - windowPainted_ >= kWindowPaintInterval) {
      windowPainted_ = now;
      view_.RepaintWindow();
    }
  }

  // While the emulator writes the listing being read, the whole window is painted again every
  // little while, so that it never stays as another window left it.
  void RepaintWindowAsItGoes() { repaintWindow_ = true; }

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
  static constexpr std::chrono::milliseconds kWindowPaintInterval{250};
  bool repaintWindow_ = false;
  std::chrono::steady_clock::time_point windowPainted_{};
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

// The game source of the listing, ready to read, and the progress maximum when the
// listing's size is known before the reading.
std::unique_ptr<GameSource> OpenGameSource(Capture& capture, const RunState& state,
                                           const Collation& collation, Progress& progress,
                                           RunView& view, MachineSelection selection,
                                           std::pmr::memory_resource* memory) {
  if (capture.Kind() == ListingKind::kXml) {
    // A listing of the emulator's own, written now or before by the same build, has a digest.
    if (StreamedCapture* growing = capture.Growing()) {
      progress.RepaintWindowAsItGoes();
      return std::make_unique<XmlGameSource>(XmlFileBytes{growing->ReadingPath(), growing},
                                             selection, capture.TakeDigest());
    }
    return std::make_unique<XmlGameSource>(XmlFileBytes{capture.ListXmlPath()}, selection,
                                           capture.TakeDigest());
  }
  const std::string& folder = state.workingFolder;
  auto lines = std::make_unique<LineGameSource>(
      JoinPath(folder, kListInfoFile), JoinPath(folder, kListDetailsFile), collation, memory);
  view.PhaseDone("counting lines");
  progress.SetMaximum(lines->LineCount());
  return lines;
}

// Whether each game's set is there. The settings file of an emulator of the line listing names
// its ROM folders, and a ROM set is a ".zip"; one of the XML listing says them in "-showconfig",
// and its games are judged by the audit (made only when there is an emulator), which the
// listing hands every machine's needs as it is read.
std::unique_ptr<Availability> FindAvailability(Capture& capture, RunState& state,
                                               RomFoldersLoad& ahead) {
  const std::string& folder = state.workingFolder;
  state.romPaths = capture.RomPaths();
  if (capture.Kind() == ListingKind::kXml) {
    if (state.emulatorPath.empty()) {
      return Availability::ByRule(RomAvailability({}, {}, folder, RomSets::kAnyArchive));
    }
    return Availability::ByAudit(
        ResolveRomFolders(*state.romPaths, state.emulatorPath, state.workingFolder));
  }
  std::unique_ptr<RomFoldersAhead> listed = ahead.get();
  return Availability::ByRule(
      listed && listed->paths == *state.romPaths
          ? std::move(listed->availability)
          : RomAvailability(*state.romPaths, state.emulatorPath, folder, RomSets::kZip));
}

// The category index: the loaded one, or the one of the run before when the file is not
// there; the load's failure is raised here.
void TakeCategories(RunState& state, CategoryLoad& load) {
  if (std::shared_ptr<const CategoryIndex> loaded = load.get()) {
    state.categoryIndex = std::move(loaded);
  }
}

// How each finished game is filed: its availability found, then into its gamelists. When the
// answers come only once every machine is read, the games wait for the listing's end.
struct Filing final : GameSink {
  Filing(Gamelists& g, const Favourites& f, Availability& a, bool filtered)
      : gamelists(g), favourites(f), availability(a), filter(filtered) {}

  Gamelists& gamelists;
  const Favourites& favourites;
  Availability& availability;
  bool filter;
  PackedGameRecords waiting;
  // What the summary counts of the games filed.
  const CategoryLookup* categories = nullptr;
  std::size_t available = 0;
  std::size_t notAvailable = 0;
  std::size_t notNamed = 0;

  void Game(GameRecord& record) override {
    if (availability.AnswersAtTheEnd()) {
      waiting.Add(record);
      return;
    }
    File(record, availability.IsAvailable(record.name));
  }
  void File(GameRecord& record, bool isAvailable) {
    record.availability = isAvailable ? "Yes" : "No";
    ++(isAvailable ? available : notAvailable);
    if (categories && (isAvailable || !filter) && !categories->Names(record.name)) ++notNamed;
    gamelists.FileGameRecord(record, favourites, filter);
  }
  TextArena* NeedsTexts() override { return availability.NeedsTexts(); }
  void Needs(MachineNeeds&& needs) override { availability.AddMachine(std::move(needs)); }

  void FileWaitingGames() {
    waiting.TakeEach(
        [this](GameRecord& record) { File(record, availability.IsAvailable(record.name)); });
  }
};

// Every game of the listing, filed.
void FileEveryGame(GameSource& source, Filing& filing, const RunState& state,
                   const Collation& collation, Progress& progress) {
  const GameLookups lookups{state.categoryIndex.get(), nullptr, &collation};
  source.ReadGames(lookups, filing, progress);
  filing.FileWaitingGames();
  progress.ShowLastStep();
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

}  // namespace

RunOutcome BuildRun(RunState& state, RunView& view, RunSummary* summary,
                    const RunOptions& options) {
  // The folder.
  RomPathsRelease release{state};
  FolderLock oneRunAtATime;
  const std::string folder = HoldWorkingFolder(state, oneRunAtATime, summary);
  const std::unique_ptr<Collation> collation = MakeUserCollation();
  // The memory of the run, for what grows with the listing: the gamelists, and the line
  // listing's chunks and details index, take large blocks from it.
  BufferMemory memory;
  const Favourites favourites = LoadFavourites(folder, *collation);

  // The choices. What needs nothing the emulator writes starts now, on other threads, while it
  // writes its listings; each result is taken at its own step, so failures still come in the
  // order of the steps.
  const bool filter = TakeUserChoices(state, view);
  CategoryLoad categoryLoad = LoadCategoriesAhead(state.categoryPath, *collation);
  RomFoldersLoad romFoldersAhead = ListRomFoldersAhead(state.emulatorPath, folder);

  // The capture.
  Capture capture(state, view, options.refreshListing);
  if (!capture.ListingsPresent()) {
    view.ShowMessage(kTempfilesMissingText);
    return RunOutcome::kTempfilesMissing;
  }

  // The source and the filing.
  Progress progress(state, view);
  Gamelists gamelists(*collation, &memory);
  std::unique_ptr<GameSource> source;
  std::unique_ptr<Availability> availability;
  try {
    source = OpenGameSource(capture, state, *collation, progress, view, options.machines, &memory);
    availability = FindAvailability(capture, state, romFoldersAhead);
    TakeCategories(state, categoryLoad);
    view.PhaseDone("lookups");
    view.SetLabelText(Label::kStatus, "Creating Gamelists");
    Filing filing(gamelists, favourites, *availability, filter);
    std::optional<CategoryLookup> categories;
    if (state.categoryIndex) categories.emplace(state.categoryIndex.get(), *collation);
    filing.categories = categories ? &*categories : nullptr;
    FileEveryGame(*source, filing, state, *collation, progress);
    WarnOfCategories(state, filing.categories, filing, view);
    if (summary) CountFiling(state, filing, *summary);
  } catch (const RunError& failure) {
    capture.Fail(failure);
  }
  // What the audit holds is let go, and the listing's identity and digest go to the disk, while
  // the gamelists are sorted and saved.
  std::future<void> released =
      std::async(std::launch::async, [gone = std::move(availability)]() mutable { gone.reset(); });
  capture.Finish();
  KeptCaches caches = capture.KeepAhead(*source);
  view.PhaseDone("parsing");
  if (summary) {
    summary->xmlListing = capture.Kind() == ListingKind::kXml;
    summary->listing = capture.Origin();
    summary->unknownScript = capture.UnknownScript();
    summary->leftOut = source->LeftOut();
  }

  // The save.
  SortAndSave(gamelists, state, view, summary, caches);
  return RunOutcome::kDone;
}

std::string FailureReport(const std::exception& failure) {
  const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
  return WithFullStop(outOfMemory ? "Out of memory" : failure.what());
}

}  // namespace fp
