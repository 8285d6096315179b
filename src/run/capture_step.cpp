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

// Whether the XML listing in the folder was written by this very build of the emulator, as the
// identity file beside it says; the emulator's "-showconfig" is asked for meanwhile once its file
// is known to be the one that wrote the listing.
bool ReusesListing(const RunState& state, RunView& view, ListingsCaptured& captured) {
  const std::string& folder = state.workingFolder;
  if (view.RefreshesListing()) return false;
  const std::optional<ListingIdentity> kept = KeptIdentity(
      state.emulatorPath, JoinPath(folder, kListXmlFile), JoinPath(folder, kListXmlIdentityFile));
  if (!kept) return false;
  captured.romPaths = AskRomPathsAhead(state.emulatorPath, folder);
  captured.version = AskVersionAhead(state.emulatorPath);
  if (captured.version.get() != kept->version) return false;
  view.SetLabelText(Label::kStatus, "Reusing Listxml file");
  captured.kind = ListingKind::kXml;
  captured.origin = ListingOrigin::kReused;
  return true;
}

// The emulator starts writing its XML listing, which the run reads as it is written, with the
// identity of its build kept beside it in the end; "-showconfig" and "-version" are asked for
// while it writes.
void CaptureXmlListing(const RunState& state, RunView& view, ListingsCaptured& captured) {
  const std::string& folder = state.workingFolder;
  const std::string listXmlPath = JoinPath(folder, kListXmlFile);
  view.SetLabelText(Label::kStatus, "Creating Listxml file");
  if (!captured.romPaths.valid()) captured.romPaths = AskRomPathsAhead(state.emulatorPath, folder);
  captured.writer.emulatorPath = state.emulatorPath;
  captured.writerStamped = StampOfFile(state.emulatorPath, captured.writer.emulator);
  if (!captured.version.valid()) captured.version = AskVersionAhead(state.emulatorPath);
  // Progress goes by the size of the listing of the run before, or of a present-day one.
  FileStamp previous;
  const std::uint64_t expected =
      StampOfFile(listXmlPath, previous) && previous.size > 0 ? previous.size : 256u << 20;
  captured.streamed =
      std::make_unique<StreamedCapture>(state.emulatorPath, "-listxml", listXmlPath, expected);
  captured.kind = ListingKind::kXml;
  captured.origin = ListingOrigin::kCaptured;
}

}  // namespace

void FinishCapture(const RunState& state, ListingsCaptured& captured) {
  if (!captured.streamed) return;
  std::unique_ptr<StreamedCapture> streamed = std::move(captured.streamed);
  try {
    streamed->Finish();
  } catch (const RunError&) {
    std::rethrow_exception(captured.refusal);
  }
  const std::optional<std::string>& version = captured.version.get();
  if (version && captured.writerStamped) {
    captured.writer.version = *version;
    const std::string& folder = state.workingFolder;
    KeepListingIdentity(captured.writer, JoinPath(folder, kListXmlFile),
                        JoinPath(folder, kListXmlIdentityFile));
  }
}

ListingsCaptured CaptureListings(const RunState& state, RunView& view) {
  const std::string listInfoPath = JoinPath(state.workingFolder, kListInfoFile);
  const std::string listXmlPath = JoinPath(state.workingFolder, kListXmlFile);
  ListingsCaptured captured;
  view.SetLabelText(Label::kStatus, "Creating Database");
  if (state.emulatorPath.empty()) {
    view.SetLabelText(Label::kStatus, "Creating Listinfo file");
    if (!FileExists(listInfoPath) && FileExists(listXmlPath)) captured.kind = ListingKind::kXml;
  } else if (!ReusesListing(state, view, captured)) {
    view.SetLabelText(Label::kStatus, "Creating Listinfo file");
    captured.origin = ListingOrigin::kCaptured;
    try {
      CaptureListing(state.emulatorPath, "-listinfo", listInfoPath);
    } catch (const EmulatorRefused& refusal) {
      view.Notice("the emulator refused -listinfo (" + refusal.Message() +
                  "); its -listxml listing is read instead");
      captured.refusal = std::current_exception();
      CaptureXmlListing(state, view, captured);
    }
  }
  if (captured.kind == ListingKind::kLines) {
    view.SetLabelText(Label::kStatus, "Creating Listdetails file");
    if (!state.emulatorPath.empty()) {
      CaptureListing(state.emulatorPath, "-listdetails",
                     JoinPath(state.workingFolder, kListDetailsFile));
    }
  }
  view.RepaintWindow();
  view.PhaseDone("capturing");
  return captured;
}

bool ListingsPresent(ListingKind kind, const std::string& folder) {
  return kind == ListingKind::kXml || (FileExists(JoinPath(folder, kListInfoFile)) &&
                                       FileExists(JoinPath(folder, kListDetailsFile)));
}

}  // namespace fp
