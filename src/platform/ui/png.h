#pragma once

#include <string>

#include "platform/ui/image.h"

namespace fp::ui {

// Encodes an image as a PNG file's bytes (8-bit RGBA, not interlaced).
std::string EncodePng(const Image& image);

}  // namespace fp::ui
