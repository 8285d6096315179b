#include "listing/xml_game_source.h"

#include "listing/xml_listing.h"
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
  if (needsDone_) listing.PassNeedsOn(*needsTexts_, needsDone_);
  AboutFile(path_, FileRole::kListing, [&] { listing.Read(path_, growing_); });
  // Only now is the size of a growing listing known.
  if (growing_ != nullptr) progress.Reached(read, read);
  for (std::size_t kind = 0; kind < kMachineKindCount; ++kind) {
    const bool filed = IsFiled(static_cast<MachineKind>(kind), selection_);
    leftOut_[kind] = filed ? 0 : listing.Kinds()[kind];
  }
}

}  // namespace fp
