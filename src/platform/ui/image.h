#pragma once

#include <cstdint>
#include <vector>

namespace fp::ui {

// A picture as 8-bit red, green, blue and alpha per pixel, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  // The pixel at x, y as 0xRRGGBB; alpha is left out.
  std::uint32_t Rgb(int x, int y) const;
  std::uint8_t Alpha(int x, int y) const { return rgba[Offset(x, y) + 3]; }
  std::size_t Offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
           4;
  }
};

// Decodes an XPM image of one character per pixel whose colours are "#RRGGBB" or "None"
// (transparent). Raises std::invalid_argument when the data does not fit that form.
Image DecodeXpm(const char* const* xpm);

}  // namespace fp::ui
