#pragma once

#include <string>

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

}  // namespace fp
