#pragma once

#include <string>
#include <utility>

#include "listing/game_source.h"

namespace fp {

// The XML listing of present-day emulators ("-listxml"), read when the games are asked for.
// Progress counts the bytes of the file.
class XmlGameSource final : public GameSource {
 public:
  explicit XmlGameSource(std::string path) : path_(std::move(path)) {}

  void ReadGames(const GameLookups& lookups, const GameDone& gameDone,
                 ReadProgress& progress) override;

 private:
  std::string path_;
};

}  // namespace fp
