#include "run/filing_step.h"

#include <algorithm>
#include <utility>

#include "emulator/emulator.h"
#include "listing/line_game_source.h"
#include "listing/xml_game_source.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace fp {

void Progress::SetMaximum(std::uint64_t maximum) {
  state_.progressMaximum = maximum;
  state_.progressPosition = std::min(state_.progressPosition, maximum);
  Show();
}

void Progress::Step() {
  if (state_.progressPosition < state_.progressMaximum) {
    ++state_.progressPosition;
    unshown_ = true;
    if ((state_.progressPosition & 255) == 0) Show();
  }
}

void Progress::Reached(std::uint64_t done, std::uint64_t total) {
  state_.progressMaximum = total;
  state_.progressPosition = std::min(done, total);
  Show();
  const auto now = std::chrono::steady_clock::now();
  if (repaintWindow_ && now - windowPainted_ >= kWindowPaintInterval) {
    windowPainted_ = now;
    view_.RepaintWindow();
  }
}

void Progress::Show() {
  unshown_ = false;
  view_.SetProgress(state_.progressPosition, state_.progressMaximum);
}

void HeldProgress::ShowOn(ReadProgress& progress) const {
  progress.Steps(steps_);
  if (reached_) progress.Reached(reached_->first, reached_->second);
}

void Filing::Game(GameRecord& record) {
  if (availability.AnswersAtTheEnd()) {
    waiting.Add(record);
    return;
  }
  File(record, availability.IsAvailable(record.name));
}

void Filing::File(GameRecord& record, bool isAvailable) {
  record.availability = isAvailable ? "Yes" : "No";
  ++(isAvailable ? available : notAvailable);
  if (categories && (isAvailable || !filter) && !categories->Names(record.name)) ++notNamed;
  gamelists.FileGameRecord(record, favourites, filter);
}

void Filing::FileWaitingGames() {
  const std::vector<bool> answers = availability.AreAvailable(waiting.Names());
  std::size_t next = 0;
  waiting.TakeEach([&](GameRecord& record) { File(record, answers[next++]); });
}

FilingStep::FilingStep(const Collation& collation, const Favourites& favourites, bool filter)
    : collation_(collation),
      favourites_(favourites),
      filter_(filter),
      gamelists_(collation, &memory_) {}

void FilingStep::OpenSource(Capture& capture, const RunState& state, Progress& progress,
                            RunView& view, MachineSelection selection) {
  if (source_) {
    // Read ahead from the digest: the capture's hold on it is let go.
    capture.TakeDigest();
    return;
  }
  if (capture.Kind() == ListingKind::kXml) {
    // A listing of the emulator's own, written now or before by the same build, has a digest.
    if (StreamedCapture* growing = capture.Growing()) {
      progress.RepaintWindowAsItGoes();
      source_ = std::make_unique<XmlGameSource>(XmlFileBytes{growing->ReadingPath(), growing},
                                                selection, capture.TakeDigest());
      return;
    }
    source_ = std::make_unique<XmlGameSource>(XmlFileBytes{capture.ListXmlPath()}, selection,
                                              capture.TakeDigest());
    return;
  }
  const std::string& folder = state.workingFolder;
  auto lines = std::make_unique<LineGameSource>(
      JoinPath(folder, kListInfoFile), JoinPath(folder, kListDetailsFile), collation_, &memory_);
  view.PhaseDone("counting lines");
  progress.SetMaximum(lines->LineCount());
  source_ = std::move(lines);
}

// The settings file of an emulator of the line listing names its ROM folders, and a ROM set is a
// ".zip"; one of the XML listing says them in "-showconfig", and its games are judged by the
// audit (made only when there is an emulator), which the listing hands every machine's needs as
// it is read.
void FilingStep::FindAvailability(Capture& capture, RunState& state, RomFoldersLoad& ahead) {
  const std::string& folder = state.workingFolder;
  state.romPaths = capture.RomPaths();
  if (!availability_) {
    if (capture.Kind() == ListingKind::kXml) {
      availability_ =
          state.emulatorPath.empty()
              ? Availability::ByRule(RomAvailability({}, {}, folder, RomSets::kAnyArchive))
              : Availability::ByAudit(
                    ResolveRomFolders(*state.romPaths, state.emulatorPath, state.workingFolder));
    } else {
      std::unique_ptr<RomFoldersAhead> listed = ahead.get();
      availability_ = Availability::ByRule(
          listed && listed->paths == *state.romPaths
              ? std::move(listed->availability)
              : RomAvailability(*state.romPaths, state.emulatorPath, folder, RomSets::kZip));
    }
  }
  if (!filing_)
    filing_ = std::make_unique<Filing>(gamelists_, favourites_, *availability_, filter_);
}

void FilingStep::ReadGames(const RunState& state, ReadProgress& progress) {
  if (state.categoryIndex) categories_.emplace(state.categoryIndex.get(), collation_);
  filing_->categories = categories_ ? &*categories_ : nullptr;
  const GameLookups lookups{state.categoryIndex.get(), nullptr, &collation_};
  source_->ReadGames(lookups, *filing_, progress);
}

void FilingStep::FileEveryGame(const RunState& state, Progress& progress) {
  if (read_) {
    held_.ShowOn(progress);
  } else {
    ReadGames(state, progress);
  }
  filing_->FileWaitingGames();
  progress.ShowLastStep();
}

void FilingStep::LetAvailabilityGo() {
  released_ = std::async(std::launch::async,
                         [filing = std::move(filing_), gone = std::move(availability_)]() mutable {
                           filing.reset();
                           gone.reset();
                         });
}

bool FilingStep::OpenDigestAhead(const Capture& capture, MachineSelection selection) {
  XmlDigestPlace digest = capture.DigestAhead();
  if (!digest.ReadsAlone(true)) return false;
  source_ = std::make_unique<XmlGameSource>(XmlFileBytes{capture.ListXmlPath()}, selection,
                                            std::move(digest));
  return true;
}

void FilingStep::AuditAhead(const Capture& capture) {
  availability_ = Availability::ByAudit(capture.RomFoldersAhead(), capture.RomFoldersGuess());
  filing_ = std::make_unique<Filing>(gamelists_, favourites_, *availability_, filter_);
}

void FilingStep::ReadGamesAhead(const RunState& state) {
  ReadGames(state, held_);
  read_ = true;
  // The games are filed as soon as the folders guessed are read: most likely those the emulator
  // names.
  if (availability_->AnswerFromGuess()) filing_->FileWaitingGames();
}

bool FilingStep::AheadStands() {
  try {
    return availability_->AnswersStand();
  } catch (const RunError&) {
    return false;
  }
}

}  // namespace fp
