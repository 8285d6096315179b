#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "listing/game_source.h"
#include "xml/xml_file.h"

namespace fp {

inline constexpr const char* kListXmlDigestFile = "ListXml.dig";

class XmlDigestWriter;
struct CheckedXmlDigest;

// Where the digest of a listing is kept (no digest when empty), the listing it stands for once
// the listing is in place, and whether this run may read it: only when the listing is the same
// emulator build's as before.
struct XmlDigestPlace {
  XmlDigestPlace() = default;
  XmlDigestPlace(std::string digestPath, std::string listing, bool mayRead)
      : path(std::move(digestPath)), listingPath(std::move(listing)), readable(mayRead) {}

  std::string path;
  std::string listingPath;
  bool readable = false;
  // The check of a readable digest, begun ahead on a thread of its own (CheckAhead) while the run
  // still waits on the emulator; the reading waits for it.
  std::shared_future<std::shared_ptr<CheckedXmlDigest>> checked;

  void CheckAhead();
  // Whether the games, and their needs when `withNeeds`, come from the digest alone: it may be
  // read, and its check (waited for) found it good and holding them.
  bool ReadsAlone(bool withNeeds) const;
};

// The XML listing of present-day emulators ("-listxml"), read when the games are asked for: the
// machines of the selection are its games. Progress counts the bytes of the file; a listing that
// is still being written is read as it grows, its progress against the size it is thought to
// reach. With a digest place, a digest that agrees with the listing is read in its place, and
// one is written afresh as the listing is read.
class XmlGameSource final : public GameSource {
 public:
  XmlGameSource(XmlFileBytes listing, MachineSelection selection, XmlDigestPlace digest = {});
  ~XmlGameSource() override;

  void ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) override;
  MachineKindCounts LeftOut() const override { return leftOut_; }
  // Puts the digest of a listing read whole in place; what stops it is a warning.
  void ListingKept(const Warn& warn) override;

  // Whether the games came from the digest rather than the listing.
  bool ReadFromDigest() const { return fromDigest_; }

 private:
  XmlFileBytes listing_;
  MachineSelection selection_;
  XmlDigestPlace digest_;
  MachineKindCounts leftOut_{};
  std::unique_ptr<XmlDigestWriter> writer_;
  std::string warning_;
  bool fromDigest_ = false;
};

}  // namespace fp
