#pragma once

// Shared by the FLTK implementation files only.

#include <FL/Enumerations.H>

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ui.h"

class Fl_RGB_Image;

namespace fp::ui {

Fl_Color ToFltk(Colour colour);
Fl_Font FontFor(const Font& font);
std::unique_ptr<Fl_RGB_Image> ToFltk(const Image& image);
// A label's text with FLTK's symbol sign "@" standing for itself.
std::string LabelText(const std::string& text);
// Runs the open-file dialog from `folder`, with the file `name` there picked when it is listed:
// the confirmed file's full path, or nothing when cancelled.
std::optional<std::string> RunFileDialog(const OpenFileDialogSpec& layout,
                                         const std::string& folder, const std::string& name);

}  // namespace fp::ui
