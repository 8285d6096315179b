#include "listing/xml_game_source.h"

#include <future>

#include "listing/xml_listing.h"
#include "listing/xml_needs_scan.h"
#include "platform/run_error.h"

namespace fp {

void XmlGameSource::ReadGames(const GameLookups& lookups, const GameDone& gameDone,
                              ReadProgress& progress) {
  std::uint64_t read = 0;
  XmlListing listing(
      lookups, gameDone,
      [&](std::uint64_t done, std::uint64_t total) {
        read = done;
        progress.Reached(done, total);
      },
      selection_);
  // The needs are read beside the games, on a thread of their own, from the same file; those of
  // a listing that is still being written, from the whole listing once the games are read.
  const std::string& needsPath = growing_ != nullptr ? wholePath_ : path_;
  auto readNeeds = [this, &needsPath] {
    XmlNeedsScan reader(*needsTexts_, needsDone_);
    AboutFile(needsPath, FileRole::kListing, [&] { reader.Read(needsPath); });
  };
  std::future<void> needs;
  if (needsDone_ && growing_ == nullptr) needs = std::async(std::launch::async, readNeeds);
  try {
    AboutFile(path_, FileRole::kListing, [&] { listing.Read(path_, growing_); });
  } catch (...) {
    // The games' failure is the one reported; the other reading ends before it leaves.
    if (needs.valid()) needs.wait();
    throw;
  }
  if (needs.valid()) needs.get();
  if (needsDone_ && growing_ != nullptr) readNeeds();
  // Only now is the size of a growing listing known.
  if (growing_ != nullptr) progress.Reached(read, read);
  for (std::size_t kind = 0; kind < kMachineKindCount; ++kind) {
    const bool filed = IsFiled(static_cast<MachineKind>(kind), selection_);
    leftOut_[kind] = filed ? 0 : listing.Kinds()[kind];
  }
}

}  // namespace fp
