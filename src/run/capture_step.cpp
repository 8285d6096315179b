#include "run/capture_step.h"

#include "platform/files.h"
#include "platform/run_error.h"

namespace fp {
namespace {

using Label = RunView::Label;

std::shared_future<std::optional<std::string>> AskVersionAhead(const std::string& emulatorPath) {
  return std::async(std::launch::async, [emulatorPath] { return AskVersion(emulatorPath); });
}

std::future<LineList> AskRomPathsAhead(const std::string& emulatorPath, const std::string& folder) {
  return std::async(std::launch::async, [emulatorPath, folder] {
    return CaptureRomPaths(emulatorPath, JoinPath(folder, kShowConfigFile));
  });
}

}  // namespace

Capture::Capture(const RunState& state, RunView& view, bool refresh)
    : view_(view),
      emulatorPath_(state.emulatorPath),
      folder_(state.workingFolder),
      listXmlPath_(JoinPath(folder_, kListXmlFile)),
      refresh_(refresh) {
  const std::string listInfoPath = JoinPath(folder_, kListInfoFile);
  view.SetLabelText(Label::kStatus, "Creating Database");
  if (emulatorPath_.empty()) {
    view.SetLabelText(Label::kStatus, "Creating Listinfo file");
    if (!FileExists(listInfoPath) && FileExists(listXmlPath_)) kind_ = ListingKind::kXml;
  } else if (!ReusesListing()) {
    view.SetLabelText(Label::kStatus, "Creating Listinfo file");
    origin_ = ListingOrigin::kCaptured;
    try {
      CaptureListing(emulatorPath_, "-listinfo", listInfoPath);
    } catch (const EmulatorRefused& refusal) {
      view.Notice("the emulator refused -listinfo (" + refusal.Message() +
                  "); its -listxml listing is read instead");
      refusal_ = std::current_exception();
      CaptureXmlListing();
    }
  }
  if (kind_ == ListingKind::kLines) {
    view.SetLabelText(Label::kStatus, "Creating Listdetails file");
    if (!emulatorPath_.empty()) {
      CaptureListing(emulatorPath_, "-listdetails", JoinPath(folder_, kListDetailsFile));
    }
  }
  view.RepaintWindow();
  view.PhaseDone("capturing");
}

// Whether the XML listing in the folder was written by this very build of the emulator, as the
// identity file beside it says; the emulator's "-showconfig" is asked for meanwhile once its file
// is known to be the one that wrote the listing.
bool Capture::ReusesListing() {
  if (refresh_) return false;
  const std::optional<ListingIdentity> kept =
      KeptIdentity(emulatorPath_, listXmlPath_, JoinPath(folder_, kListXmlIdentityFile));
  if (!kept) return false;
  romPaths_ = AskRomPathsAhead(emulatorPath_, folder_);
  version_ = AskVersionAhead(emulatorPath_);
  if (version_.get() != kept->version) return false;
  view_.SetLabelText(Label::kStatus, "Reusing Listxml file");
  kind_ = ListingKind::kXml;
  origin_ = ListingOrigin::kReused;
  return true;
}

// The emulator starts writing its XML listing, which the run reads as it is written;
// "-showconfig" and "-version" are asked for while it writes.
void Capture::CaptureXmlListing() {
  view_.SetLabelText(Label::kStatus, "Creating Listxml file");
  if (!romPaths_.valid()) romPaths_ = AskRomPathsAhead(emulatorPath_, folder_);
  writer_.emulatorPath = emulatorPath_;
  writerStamped_ = StampOfFile(emulatorPath_, writer_.emulator);
  if (!version_.valid()) version_ = AskVersionAhead(emulatorPath_);
  // Progress goes by the size of the listing of the run before, or of a present-day one.
  FileStamp previous;
  const std::uint64_t expected =
      StampOfFile(listXmlPath_, previous) && previous.size > 0 ? previous.size : 256u << 20;
  streamed_ = std::make_unique<StreamedCapture>(emulatorPath_, "-listxml", listXmlPath_, expected);
  kind_ = ListingKind::kXml;
  origin_ = ListingOrigin::kCaptured;
}

bool Capture::ListingsPresent() const {
  return kind_ == ListingKind::kXml || (FileExists(JoinPath(folder_, kListInfoFile)) &&
                                        FileExists(JoinPath(folder_, kListDetailsFile)));
}

StreamedCapture* Capture::Growing() {
  if (!streamed_) return nullptr;
  growingPath_ = streamed_->ReadingPath();
  // An emulator that could not start, or ended before it was seen running.
  if (growingPath_.empty()) EndEmulator();
  return streamed_.get();
}

LineList Capture::RomPaths() {
  if (kind_ == ListingKind::kLines) return LoadRomPaths(emulatorPath_);
  return romPaths_.valid() ? romPaths_.get() : LineList{};
}

// The streamed capture ends, raising its failure as the refusal of "-listinfo".
void Capture::EndEmulator() {
  if (!streamed_) return;
  std::unique_ptr<StreamedCapture> streamed = std::move(streamed_);
  try {
    streamed->Finish();
  } catch (const RunError&) {
    std::rethrow_exception(refusal_);
  }
}

void Capture::Finish() {
  EndEmulator();
  if (kind_ != ListingKind::kXml || origin_ != ListingOrigin::kCaptured) return;
  const std::optional<std::string>& version = version_.get();
  if (version && writerStamped_) {
    writer_.version = *version;
    KeepListingIdentity(writer_, listXmlPath_, JoinPath(folder_, kListXmlIdentityFile));
  }
}

void Capture::Fail(const RunError& failure) {
  // While the emulator writes, its failure comes first.
  EndEmulator();
  if (!growingPath_.empty() && failure.File() == growingPath_) {
    std::string message = failure.Message();
    for (std::size_t at; (at = message.find(growingPath_)) != std::string::npos;) {
      message.replace(at, growingPath_.size(), listXmlPath_);
    }
    throw RunError(message, listXmlPath_, failure.Role());
  }
  throw failure;
}

}  // namespace fp
