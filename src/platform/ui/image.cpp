#include "platform/ui/image.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace fp::ui {
namespace {

[[noreturn]] void Malformed(const std::string& what) {
  throw std::invalid_argument("XPM image: " + what);
}

}  // namespace

std::uint32_t Image::Rgb(int x, int y) const {
  const std::size_t at = Offset(x, y);
  return static_cast<std::uint32_t>(rgba[at]) << 16 |
         static_cast<std::uint32_t>(rgba[at + 1]) << 8 | rgba[at + 2];
}

Image DecodeXpm(const char* const* xpm) {
  int width = 0;
  int height = 0;
  int colours = 0;
  int perPixel = 0;
  if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4) {
    Malformed("no header");
  }
  if (width <= 0 || height <= 0 || colours <= 0 || perPixel != 1) Malformed("unsupported header");

  std::map<char, std::array<std::uint8_t, 4>> palette;
  for (int i = 1; i <= colours; ++i) {
    const char* entry = xpm[i];
    char key = entry[0];
    if (key == '\0' || std::strncmp(entry + 1, " c ", 3) != 0) Malformed("bad colour entry");
    const char* value = entry + 4;
    unsigned int r = 0, g = 0, b = 0;
    if (std::strcmp(value, "None") == 0) {
      palette[key] = {0, 0, 0, 0};
    } else if (std::strlen(value) == 7 && std::sscanf(value, "#%2x%2x%2x", &r, &g, &b) == 3) {
      palette[key] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(b), 255};
    } else {
      Malformed(std::string("unsupported colour ") + value);
    }
  }

  Image image;
  image.width = width;
  image.height = height;
  image.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const char* row = xpm[1 + colours + y];
    if (std::strlen(row) != static_cast<std::size_t>(width)) Malformed("row of the wrong width");
    for (int x = 0; x < width; ++x) {
      auto colour = palette.find(row[x]);
      if (colour == palette.end()) Malformed("pixel of no colour");
      image.rgba.insert(image.rgba.end(), colour->second.begin(), colour->second.end());
    }
  }
  return image;
}

}  // namespace fp::ui
