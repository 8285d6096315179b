#include "listing/xml_game_source.h"

#include "listing/xml_digest.h"
#include "listing/xml_digest_format.h"
#include "listing/xml_listing.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// Each machine judged as it ends, its needs handed on as they are, and both kept in the digest
// being written, if any.
class MachinesToSink final : public XmlMachineSink {
 public:
  MachinesToSink(XmlMachineFiling& filing, GameSink& sink, XmlDigestWriter* digest)
      : filing_(filing), sink_(sink), digest_(digest) {}
  void Machine(XmlMachine& machine) override {
    if (digest_) digest_->Machine(machine);
    filing_.Take(machine);
  }
  TextArena* NeedsTexts() override { return sink_.NeedsTexts(); }
  void Needs(MachineNeeds&& needs) override {
    if (digest_) digest_->Add(needs);
    sink_.Needs(std::move(needs));
  }

 private:
  XmlMachineFiling& filing_;
  GameSink& sink_;
  XmlDigestWriter* digest_;
};

}  // namespace

void XmlDigestPlace::CheckAhead() {
  checked = std::async(std::launch::async, [path = path, listing = listingPath] {
              return std::shared_ptr<CheckedXmlDigest>(CheckXmlDigest(path, listing));
            }).share();
}

bool XmlDigestPlace::ReadsAlone(bool withNeeds) const {
  if (!readable || !checked.valid()) return false;
  const std::shared_ptr<CheckedXmlDigest>& digest = checked.get();
  return digest && (!withNeeds || (digest->flags & digest::kWithNeeds) != 0);
}

XmlGameSource::XmlGameSource(XmlFileBytes listing, MachineSelection selection,
                             XmlDigestPlace digest)
    : listing_(std::move(listing)), selection_(selection), digest_(std::move(digest)) {}

XmlGameSource::~XmlGameSource() = default;

void XmlGameSource::ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) {
  XmlMachineFiling filing(lookups, sink, selection_);
  if (digest_.readable && listing_.growing == nullptr) {
    MachinesToSink machines(filing, sink, nullptr);
    std::shared_ptr<CheckedXmlDigest> checked = digest_.checked.valid()
                                                    ? digest_.checked.get()
                                                    : CheckXmlDigest(digest_.path, listing_.path);
    // The digest's file is closed before another is written in its place.
    digest_.checked = {};
    const bool read = checked && ReadXmlDigest(*checked, machines);
    checked.reset();
    if (read) {
      fromDigest_ = true;
      progress.Reached(1, 1);
      leftOut_ = filing.LeftOut();
      return;
    }
  }
  if (!digest_.path.empty()) {
    try {
      writer_ = std::make_unique<XmlDigestWriter>(digest_.path, sink.NeedsTexts() != nullptr);
    } catch (const RunError& failure) {
      warning_ = failure.Message();
    }
  }
  MachinesToSink machines(filing, sink, writer_.get());
  XmlListing listing(machines);
  std::uint64_t read = 0;
  try {
    AboutFile(listing_.path, FileRole::kListing, [&] {
      listing.Read(listing_, [&](std::uint64_t done, std::uint64_t total) {
        read = done;
        progress.Reached(done, total);
      });
    });
  } catch (...) {
    // Only a listing read whole has a digest.
    writer_.reset();
    throw;
  }
  // Only now is the size of a growing listing known.
  if (listing_.growing != nullptr) progress.Reached(read, read);
  leftOut_ = filing.LeftOut();
  // The listing has ended: the digest goes on its way to the disk while the run files its games
  // and the listing is put in place, and is sealed and put in place only once the capture is
  // known good.
  if (writer_) {
    try {
      writer_->Finish();
    } catch (const RunError& failure) {
      warning_ = failure.Message();
      writer_.reset();
    }
  }
}

void XmlGameSource::ListingKept(const Warn& warn) {
  if (writer_) {
    try {
      writer_->Seal(digest_.listingPath);
      writer_->Commit();
    } catch (const RunError& failure) {
      warning_ = failure.Message();
    }
    writer_.reset();
  }
  if (!warning_.empty()) {
    // Only a cache: the next run reads the listing whole again.
    warn("warning: " + digest_.path + ": " + warning_ +
         "; the listing will be read whole again next time");
    warning_.clear();
  }
}

}  // namespace fp
