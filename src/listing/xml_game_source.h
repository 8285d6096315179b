#pragma once

#include <string>
#include <utility>

#include "listing/game_source.h"
#include "platform/xml_reader.h"

namespace fp {

// The XML listing of present-day emulators ("-listxml"), read when the games are asked for: the
// machines of the selection are its games. Progress counts the bytes of the file. A `growing`
// listing is read while the emulator writes it, its progress against the size it is thought to
// reach.
class XmlGameSource final : public GameSource {
 public:
  // A growing listing is found at `wholePath` once it is written.
  XmlGameSource(std::string path, MachineSelection selection, GrowingFile* growing = nullptr,
                std::string wholePath = {})
      : path_(std::move(path)),
        selection_(selection),
        growing_(growing),
        wholePath_(std::move(wholePath)) {}

  void ReadGames(const GameLookups& lookups, const GameDone& gameDone,
                 ReadProgress& progress) override;
  void PassNeedsOn(TextArena& texts, NeedsDone needsDone) override {
    needsTexts_ = &texts;
    needsDone_ = std::move(needsDone);
  }
  MachineKindCounts LeftOut() const override { return leftOut_; }

 private:
  std::string path_;
  MachineSelection selection_;
  GrowingFile* growing_;
  std::string wholePath_;
  MachineKindCounts leftOut_{};
  TextArena* needsTexts_ = nullptr;
  NeedsDone needsDone_;
};

}  // namespace fp
