#pragma once

// Shared by the FLTK implementation files only.

#include <FL/Enumerations.H>

#include <memory>
#include <string>

#include "platform/ui/ui.h"

class Fl_RGB_Image;

namespace fp::ui {

Fl_Color ToFltk(Colour colour);
Fl_Font FontFor(const Font& font);
std::unique_ptr<Fl_RGB_Image> ToFltk(const Image& image);
// A label's text with FLTK's symbol sign "@" standing for itself.
std::string LabelText(const std::string& text);

}  // namespace fp::ui
