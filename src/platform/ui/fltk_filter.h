#pragma once

#include <string>

namespace fp::ui {

// Turns "description|pattern|..." pairs into FLTK's chooser filter ("description\tpattern" lines).
// Patterns match letters of either case, as file dialogs do where file names ignore case; a
// dialog that chooses a program also offers every file, since programs here need no extension.
std::string ToFltkFilter(const std::string& filter, bool choosesProgram);

}  // namespace fp::ui
