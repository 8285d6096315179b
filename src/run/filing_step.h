#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/availability.h"
#include "emulator/rom_folders.h"
#include "gamelists/gamelists.h"
#include "listing/game_source.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "run/capture_step.h"
#include "run/run_state.h"
#include "run/run_view.h"
#include "text/memory_resources.h"

namespace fp {

// The progress bar, kept exactly in the run state. The view hears of each change of the maximum,
// of every 256th step, and of the last step when the reading ends, however the run ends.
class Progress final : public ReadProgress {
 public:
  Progress(RunState& state, RunView& view) : state_(state), view_(view) {}
  ~Progress() override { ShowLastStep(); }

  void SetMaximum(std::uint64_t maximum);
  void Step() override;
  void Reached(std::uint64_t done, std::uint64_t total) override;
  // While the emulator writes the listing being read, the whole window is painted again every
  // little while, so that it never stays as another window left it.
  void RepaintWindowAsItGoes() { repaintWindow_ = true; }
  void ShowLastStep() {
    if (unshown_) Show();
  }

 private:
  void Show();

  RunState& state_;
  RunView& view_;
  bool unshown_ = false;  // a step has not been shown yet
  static constexpr std::chrono::milliseconds kWindowPaintInterval{250};
  bool repaintWindow_ = false;
  std::chrono::steady_clock::time_point windowPainted_{};
};

// The progress of a reading done ahead, before the run may show anything: kept, and shown once
// it may.
class HeldProgress final : public ReadProgress {
 public:
  void Step() override { ++steps_; }
  void Reached(std::uint64_t done, std::uint64_t total) override { reached_ = {done, total}; }
  void ShowOn(ReadProgress& progress) const;

 private:
  std::uint64_t steps_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> reached_;
};

// The ROM folders of the emulator as its settings file names them before it runs, listed on
// another thread while it writes its listings. The step itself reads the settings again and takes
// the listing only when they name the same folders.
struct RomFoldersAhead {
  LineList paths;
  RomAvailability availability;
};
using RomFoldersLoad = std::future<std::unique_ptr<RomFoldersAhead>>;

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

  void Game(GameRecord& record) override;
  void File(GameRecord& record, bool isAvailable);
  TextArena* NeedsTexts() override { return availability.NeedsTexts(); }
  void Needs(MachineNeeds&& needs) override { availability.AddMachine(std::move(needs)); }
  void FileWaitingGames();
};

// The games of the listing filed into the gamelists: the game source, the availability of each
// game's set, the lookups and the gamelists, with the memory they grow in. The steps go in the
// run's order; those begun ahead (from the digest of a listing that may be reused, while the
// emulator still answers) are not done again, and until the run takes them over they show
// nothing, so that they can be thrown away unseen.
class FilingStep {
 public:
  FilingStep(const Collation& collation, const Favourites& favourites, bool filter);
  FilingStep(const FilingStep&) = delete;
  FilingStep& operator=(const FilingStep&) = delete;

  // The game source of the listing, ready to read, and the progress maximum when the listing's
  // size is known before the reading.
  void OpenSource(Capture& capture, const RunState& state, Progress& progress, RunView& view,
                  MachineSelection selection);
  // Whether each game's set is there; raises the failure of the ROM folders' question.
  void FindAvailability(Capture& capture, RunState& state, RomFoldersLoad& ahead);
  // Every game of the listing, filed, with the lookups of `state`.
  void FileEveryGame(const RunState& state, Progress& progress);

  // The same begun ahead for a listing whose version answer is awaited: the digest, when the
  // games and their needs can be read from it alone (false otherwise, and nothing is begun), the
  // audit over the folders "-showconfig" is to name, and every game read into the filing.
  bool OpenDigestAhead(const Capture& capture, MachineSelection selection);
  void AuditAhead(const Capture& capture);
  void ReadGamesAhead(const RunState& state);
  // Whether what was done ahead counts: the answers of the availability given ahead, if any, are
  // those of the ROM folders "-showconfig" names. False too when naming them failed, which the
  // run meets again in its own order.
  bool AheadStands();

  // What the availability holds is let go on a thread of its own, once every game is filed.
  void LetAvailabilityGo();

  Gamelists& Lists() { return gamelists_; }
  GameSource& Source() { return *source_; }
  const Filing& Filed() const { return *filing_; }

 private:
  void ReadGames(const RunState& state, ReadProgress& progress);

  const Collation& collation_;
  const Favourites& favourites_;
  bool filter_;
  // The memory of the filing, for what grows with the listing: the gamelists, and the line
  // listing's chunks and details index, take large blocks from it.
  BufferMemory memory_;
  Gamelists gamelists_;
  std::unique_ptr<GameSource> source_;
  std::unique_ptr<Availability> availability_;
  std::unique_ptr<Filing> filing_;
  std::optional<CategoryLookup> categories_;
  bool read_ = false;  // ahead, its progress held
  HeldProgress held_;
  std::future<void> released_;
};

}  // namespace fp
