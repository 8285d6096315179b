#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace fp {

// The text fields gathered for one game. One record is reused for every game of a listing.
struct GameRecord {
  std::string description;
  std::string name;
  std::string year;
  std::string manufacturer;
  std::string cloneof;
  std::string romof;
  std::string category;
  std::string versionAdded;
  std::string availability;
  std::string screen;
  std::string orientation;
  std::string resolution;
  std::string aspect;
  std::string refresh;
  std::string colourDepth;
  std::string stereo;
  std::string control;
  std::string buttons;
  std::string players;
  std::string coins;
  std::string details;
  std::string status;
  std::string soundStatus;
  std::string colourStatus;
  std::string favourite;

  // Empties every field but favourite, keeping the storage.
  void ClearForNewGame();
};

// Every field of a record.
inline constexpr std::string GameRecord::*kRecordFields[] = {
    &GameRecord::description,  &GameRecord::name,         &GameRecord::year,
    &GameRecord::manufacturer, &GameRecord::cloneof,      &GameRecord::romof,
    &GameRecord::category,     &GameRecord::versionAdded, &GameRecord::availability,
    &GameRecord::screen,       &GameRecord::orientation,  &GameRecord::resolution,
    &GameRecord::aspect,       &GameRecord::refresh,      &GameRecord::colourDepth,
    &GameRecord::stereo,       &GameRecord::control,      &GameRecord::buttons,
    &GameRecord::players,      &GameRecord::coins,        &GameRecord::details,
    &GameRecord::status,       &GameRecord::soundStatus,  &GameRecord::colourStatus,
    &GameRecord::favourite};

// Finished records kept for later, each as one text in an arena: a record's own strings take
// several times the room of the bytes they hold, and a run may keep every game of its listing.
class PackedGameRecords {
 public:
  void Add(const GameRecord& record);
  // Hands each record kept to `take`, in the order they were added, and forgets them.
  void TakeEach(const std::function<void(GameRecord&)>& take);
  // The names of the records kept, in the same order; they last as long as the records.
  std::vector<std::string_view> Names() const;

 private:
  TextArena texts_;
  std::vector<std::string_view> records_;
  std::string packing_;
};

}  // namespace fp
