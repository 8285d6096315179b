#pragma once

#include <utility>

#include "listing/game_source.h"
#include "xml/xml_file.h"

namespace fp {

// The XML listing of present-day emulators ("-listxml"), read when the games are asked for: the
// machines of the selection are its games. Progress counts the bytes of the file; a listing that
// is still being written is read as it grows, its progress against the size it is thought to
// reach.
class XmlGameSource final : public GameSource {
 public:
  XmlGameSource(XmlFileBytes listing, MachineSelection selection)
      : listing_(std::move(listing)), selection_(selection) {}

  void ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) override;
  MachineKindCounts LeftOut() const override { return leftOut_; }

 private:
  XmlFileBytes listing_;
  MachineSelection selection_;
  MachineKindCounts leftOut_{};
};

}  // namespace fp
