#pragma once

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "emulator/emulator.h"
#include "emulator/listing_identity.h"
#include "emulator/streamed_capture.h"
#include "listing/game_source.h"
#include "run/build_run.h"
#include "run/run_view.h"

namespace fp {

// The listing a run reads and how it came by it; for the XML listing, the ROM folders that the
// emulator's "-showconfig" names, asked for on another thread meanwhile.
struct ListingsCaptured {
  ListingKind kind = ListingKind::kLines;
  ListingOrigin origin = ListingOrigin::kFound;
  std::future<LineList> romPaths;
  std::shared_future<std::optional<std::string>> version;  // its "-version" answer
  // The XML listing being written while the run reads it, the build that writes it, and the
  // refusal of "-listinfo" that its failure is reported as.
  std::unique_ptr<StreamedCapture> streamed;
  ListingIdentity writer;
  bool writerStamped = false;
  std::exception_ptr refusal;
};

// The emulator writes its listings. One that refuses "-listinfo" is asked for "-listxml" (unless
// the XML listing of the folder is of its build already); when that fails too, the refusal of
// "-listinfo" ends the run. With no emulator chosen, "ListXml.tmp" is read when it is there and
// "ListInfo.tmp" is not.
ListingsCaptured CaptureListings(const RunState& state, RunView& view);

// The end of a streamed capture: its failure raised (as the refusal of "-listinfo" unless it
// crashed... as CaptureListing tells them apart), or the identity of the build kept beside the
// listing it wrote. Nothing for a listing read as it stood.
void FinishCapture(const RunState& state, ListingsCaptured& captured);

// Whether the listings the run reads are there.
bool ListingsPresent(ListingKind kind, const std::string& folder);

}  // namespace fp
