#include "listing/game_record.h"

namespace fp {

void GameRecord::ClearForNewGame() {
  for (std::string* field :
       {&description, &name,         &year,         &manufacturer, &cloneof,     &romof,
        &category,    &versionAdded, &availability, &screen,       &orientation, &resolution,
        &aspect,      &refresh,      &colourDepth,  &stereo,       &control,     &buttons,
        &players,     &coins,        &details,      &status,       &soundStatus, &colourStatus}) {
    field->clear();
  }
}

}  // namespace fp
