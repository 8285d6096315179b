#include "run/capture_step.h"

#include "platform/files.h"
#include "platform/run_error.h"

namespace fp {
namespace {

using Label = RunView::Label;

std::shared_future<std::optional<std::string>> AskVersionAhead(const std::string& emulatorPath) {
  return std::async(std::launch::async, [emulatorPath] { return AskVersion(emulatorPath); });
}

std::shared_future<LineList> AskRomPathsAhead(const std::string& emulatorPath,
                                              const std::string& folder) {
  return std::async(std::launch::async,
                    [emulatorPath, folder] {
                      return CaptureRomPaths(emulatorPath, JoinPath(folder, kShowConfigFile));
                    })
      .share();
}

}  // namespace

Capture::Capture(const RunState& state, RunView& view, bool refresh)
    : view_(view),
      emulatorPath_(state.emulatorPath),
      folder_(state.workingFolder),
      listXmlPath_(JoinPath(folder_, kListXmlFile)),
      refresh_(refresh) {
  view.SetLabelText(Label::kStatus, "Creating Database");
  if (emulatorPath_.empty() || refresh_) return;
  std::optional<ListingIdentity> kept =
      KeptIdentity(emulatorPath_, listXmlPath_, JoinPath(folder_, kListXmlIdentityFile));
  if (!kept) return;
  // The settings shown in the run before, read before they are shown again: most likely the ROM
  // folders of this run's answer, which the audit may read meanwhile.
  const std::string shown = JoinPath(folder_, kShowConfigFile);
  try {
    if (FileExists(shown)) {
      guess_ = ResolveRomFolders(RomPathsFromSettingsFile(shown), emulatorPath_, folder_);
    }
  } catch (const RunError&) {
    // Only a guess: the answer decides.
  }
  romPaths_ = AskRomPathsAhead(emulatorPath_, folder_);
  version_ = AskVersionAhead(emulatorPath_);
  // The digest is checked against the listing while the emulator answers.
  digest_ = {JoinPath(folder_, kListXmlDigestFile), listXmlPath_, true};
  digest_.CheckAhead();
  keptVersion_ = std::move(kept->version);
}

std::function<std::vector<std::string>()> Capture::RomFoldersAhead() const {
  return [romPaths = romPaths_, emulatorPath = emulatorPath_, folder = folder_] {
    return ResolveRomFolders(romPaths.get(), emulatorPath, folder);
  };
}

// Whether the XML listing in the folder was written by this very build of the emulator, as the
// identity file beside it says and the build's version answer confirms.
bool Capture::ReusesListing() {
  if (!keptVersion_) return false;
  const bool same = version_.get() == keptVersion_;
  keptVersion_.reset();
  if (!same) {
    digest_ = {};
    return false;
  }
  view_.SetLabelText(Label::kStatus, "Reusing Listxml file");
  kind_ = ListingKind::kXml;
  origin_ = ListingOrigin::kReused;
  view_.RepaintWindow();
  view_.PhaseDone("capturing");
  return true;
}

void Capture::WriteListings() {
  const std::string listInfoPath = JoinPath(folder_, kListInfoFile);
  if (emulatorPath_.empty()) {
    view_.SetLabelText(Label::kStatus, "Creating Listinfo file");
    if (!FileExists(listInfoPath) && FileExists(listXmlPath_)) kind_ = ListingKind::kXml;
  } else {
    view_.SetLabelText(Label::kStatus, "Creating Listinfo file");
    origin_ = ListingOrigin::kCaptured;
    // The file that wrote the folder's XML listing before refused "-listinfo" then: its
    // "-listxml" begins beside the question, whose answer still decides.
    if (WroteXmlListingBefore()) StartXmlListing();
    try {
      CaptureListing(emulatorPath_, "-listinfo", listInfoPath);
      streamed_.reset();
    } catch (const EmulatorRefused&) {
      // What a present-day emulator does: no failure, and its own failures come from "-listxml",
      // unless that writes nothing either.
      view_.Notice("present-day emulator: reading its XML listing");
      refusal_ = std::current_exception();
      CaptureXmlListing();
    }
  }
  if (kind_ == ListingKind::kLines) {
    view_.SetLabelText(Label::kStatus, "Creating Listdetails file");
    if (!emulatorPath_.empty()) {
      CaptureListing(emulatorPath_, "-listdetails", JoinPath(folder_, kListDetailsFile),
                     FileRole::kDetails);
    }
  }
  view_.RepaintWindow();
  view_.PhaseDone("capturing");
}

// Whether the identity file of the folder names this very emulator, what it hands over to and
// all, as they stand now.
bool Capture::WroteXmlListingBefore() const {
  return KeptIdentityOfEmulator(emulatorPath_, JoinPath(folder_, kListXmlIdentityFile)).has_value();
}

// The emulator starts writing its XML listing, its files stamped as they were before it wrote.
void Capture::StartXmlListing() {
  const EmulatorFiles files = FilesThatRun(emulatorPath_);
  unknownScript_ = files.script && !files.known;
  writer_.emulatorPath = emulatorPath_;
  writer_.emulator = files.emulator;
  writer_.runs = files.runs;
  writerStamped_ = files.known;
  // Progress goes by the size of the listing of the run before, or of a present-day one.
  FileStamp previous;
  const std::uint64_t expected =
      StampOfFile(listXmlPath_, previous) && previous.size > 0 ? previous.size : 256u << 20;
  streamed_ = std::make_unique<StreamedCapture>(emulatorPath_, "-listxml", listXmlPath_, expected);
}

// The XML listing, which the run reads as it is written; "-showconfig" and "-version" are asked
// for while the emulator writes it.
void Capture::CaptureXmlListing() {
  if (!romPaths_.valid()) romPaths_ = AskRomPathsAhead(emulatorPath_, folder_);
  if (!version_.valid()) version_ = AskVersionAhead(emulatorPath_);
  if (!streamed_) StartXmlListing();
  view_.SetLabelText(Label::kStatus,
                     unknownScript_ ? std::string("Creating Listxml file: ") + kUnknownScriptText
                                    : "Creating Listxml file");
  kind_ = ListingKind::kXml;
  origin_ = ListingOrigin::kCaptured;
  digest_ = {JoinPath(folder_, kListXmlDigestFile), listXmlPath_, false};
}

bool Capture::ListingsPresent() const {
  return kind_ == ListingKind::kXml || (FileExists(JoinPath(folder_, kListInfoFile)) &&
                                        FileExists(JoinPath(folder_, kListDetailsFile)));
}

StreamedCapture* Capture::Growing() {
  if (!streamed_) return nullptr;
  growingPath_ = streamed_->ReadingPath();
  if (!growingPath_.empty()) streamed_->WaitForFirstBytes();
  // An emulator that could not start, or ended before its listing was begun: the listing it
  // wrote, if any, is read whole.
  if (streamed_->HasEnded()) {
    growingPath_.clear();
    EndEmulator();
  }
  return streamed_.get();
}

LineList Capture::RomPaths() {
  if (kind_ == ListingKind::kLines) return LoadRomPaths(emulatorPath_);
  return romPaths_.valid() ? romPaths_.get() : LineList{};
}

// The streamed capture ends, raising the emulator's own failure; one that wrote nothing did not
// take "-listxml" either, and its refusal of "-listinfo" is what is reported.
void Capture::EndEmulator() {
  if (!streamed_) return;
  std::unique_ptr<StreamedCapture> streamed = std::move(streamed_);
  try {
    streamed->Finish();
  } catch (const RunError&) {
    if (refusal_ && streamed->WroteNothing()) std::rethrow_exception(refusal_);
    throw;
  }
}

void Capture::Finish() {
  EndEmulator();
}

KeptCaches Capture::KeepAhead(GameSource& source) {
  KeptCaches kept;
  kept.writing_ = std::async(std::launch::async, [this, &source] {
    KeptCaches::Warnings warnings{KeepIdentity(), {}};
    source.ListingKept([&](const std::string& warning) { warnings.digest.push_back(warning); });
    return warnings;
  });
  return kept;
}

void KeptCaches::Wait(RunView& view) {
  const Warnings warnings = writing_.get();
  if (!warnings.identity.empty()) view.Warn(warnings.identity);
  for (const std::string& warning : warnings.digest) view.Notice(warning);
}

std::string Capture::KeepIdentity() {
  if (kind_ != ListingKind::kXml || origin_ != ListingOrigin::kCaptured) return {};
  const std::optional<std::string>& version = version_.get();
  if (!version || !writerStamped_) return {};
  writer_.version = *version;
  const std::string identityPath = JoinPath(folder_, kListXmlIdentityFile);
  try {
    KeepListingIdentity(writer_, listXmlPath_, identityPath);
  } catch (const RunError& failure) {
    // Only a cache: the next run has the emulator write its listing again.
    return "warning: " + identityPath + ": " + failure.Message() +
           "; the emulator will write its listing again next time";
  }
  return {};
}

void Capture::Fail(const RunError& failure) {
  const bool growing = !growingPath_.empty() && failure.File() == growingPath_;
  const bool aboutListing = growing || failure.File() == listXmlPath_;
  // A listing known to be malformed, or a run that failed otherwise, needs the emulator no longer;
  // one that has ended by itself has its own failure reported first.
  const bool emulatorEnded = !streamed_ || streamed_->HasEnded();
  if (!emulatorEnded) streamed_->Stop();
  EndEmulator();
  if (romPaths_.valid()) romPaths_.wait();
  if (!aboutListing) throw failure;
  // A listing that could not be read is never taken again.
  if (origin_ == ListingOrigin::kReused) {
    ForgetListingIdentity(JoinPath(folder_, kListXmlIdentityFile));
  }
  if (origin_ == ListingOrigin::kCaptured && emulatorEnded && !ListingEndsWhole(listXmlPath_)) {
    throw RunError("Cannot read XML file " + listXmlPath_ +
                       ": the listing is cut short, it ends before its closing element",
                   listXmlPath_, FileRole::kListing);
  }
  if (!growing) throw failure;
  std::string message = failure.Message();
  for (std::size_t at; (at = message.find(growingPath_)) != std::string::npos;) {
    message.replace(at, growingPath_.size(), listXmlPath_);
  }
  if (!emulatorEnded) {
    message +=
        std::string(" (the emulator was stopped there; ") + kListXmlFile + " stays as it was)";
  }
  throw RunError(message, listXmlPath_, failure.Role());
}

}  // namespace fp
