#pragma once

#include <string>
#include <utility>

#include "listing/game_source.h"

namespace fp {

// The XML listing of present-day emulators ("-listxml"), read when the games are asked for: the
// machines of the selection are its games. Progress counts the bytes of the file.
class XmlGameSource final : public GameSource {
 public:
  XmlGameSource(std::string path, MachineSelection selection)
      : path_(std::move(path)), selection_(selection) {}

  void ReadGames(const GameLookups& lookups, const GameDone& gameDone,
                 ReadProgress& progress) override;
  MachineKindCounts LeftOut() const override { return leftOut_; }

 private:
  std::string path_;
  MachineSelection selection_;
  MachineKindCounts leftOut_{};
};

}  // namespace fp
