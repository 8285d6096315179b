#include "listing/xml_game_source.h"

#include "listing/xml_listing.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// Each machine judged as it ends, its needs handed on as they are.
class MachinesToSink final : public XmlMachineSink {
 public:
  MachinesToSink(XmlMachineFiling& filing, GameSink& sink) : filing_(filing), sink_(sink) {}
  void Machine(XmlMachine& machine) override { filing_.Take(machine); }
  TextArena* NeedsTexts() override { return sink_.NeedsTexts(); }
  void Needs(MachineNeeds&& needs) override { sink_.Needs(std::move(needs)); }

 private:
  XmlMachineFiling& filing_;
  GameSink& sink_;
};

}  // namespace

void XmlGameSource::ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) {
  XmlMachineFiling filing(lookups, sink, selection_);
  MachinesToSink machines(filing, sink);
  XmlListing listing(machines);
  std::uint64_t read = 0;
  AboutFile(listing_.path, FileRole::kListing, [&] {
    listing.Read(listing_, [&](std::uint64_t done, std::uint64_t total) {
      read = done;
      progress.Reached(done, total);
    });
  });
  // Only now is the size of a growing listing known.
  if (listing_.growing != nullptr) progress.Reached(read, read);
  leftOut_ = filing.LeftOut();
}

}  // namespace fp
