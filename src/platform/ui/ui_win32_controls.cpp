// What the Win32 controls are made with: colours, fonts, icons made from images, painting.

#include "platform/ui/ui_win32_internal.h"

#include <vector>

namespace fp::ui {

// RGB packs the channels into a COLORREF as 0x00BBGGRR.
COLORREF ToColorRef(Colour c) {
  return RGB(c.red, c.green, c.blue);
}

// A width of 0 lets the font mapper pick the width that suits the height. Smoothing follows
// quality, which AddButton sets to unsmoothed.
HFONT MakeFont(const Font& font, DWORD quality) {
  // A negative height asks for the character height, internal leading left out.
  return ::CreateFontA(-font.pixelHeight, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, quality,
                       DEFAULT_PITCH | FF_SWISS, font.face.c_str());
}

// Returns null for an image with no pixels or when the DIB cannot be made; the caller owns the
// icon.
HICON MakeIcon(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  header.bV5Height = -image.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // Mask rows are padded to whole 16-bit words at one bit per pixel: width 20 gives (20 + 15) / 16
  // * 2 = 4 bytes.
  const int rowBytes = (image.width + 15) / 16 * 2;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(rowBytes * image.height), 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::size_t at = image.Offset(x, y);
      const bool opaque = image.rgba[at + 3] >= 128;
      std::uint8_t* pixel = out + at;
      pixel[0] = opaque ? image.rgba[at + 2] : 0;
      pixel[1] = opaque ? image.rgba[at + 1] : 0;
      pixel[2] = opaque ? image.rgba[at] : 0;
      pixel[3] = opaque ? 255 : 0;
      // A transparent pixel gets a mask bit of 1 and black colour, so the screen shows through.
      // The leftmost pixel is bit 7: x = 9 sets 0x40 in byte 1 of its row.
      if (!opaque) mask[static_cast<std::size_t>(y * rowBytes + x / 8)] |= 0x80 >> (x % 8);
    }
  }
  HBITMAP maskBitmap = ::CreateBitmap(image.width, image.height, 1, 1, mask.data());
  ICONINFO info{TRUE, 0, 0, maskBitmap, colour};
  // CreateIconIndirect copies both bitmaps into the icon, so they are deleted right after.
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(maskBitmap);
  ::DeleteObject(colour);
  return icon;
}

// RDW_UPDATENOW paints before returning instead of leaving WM_PAINT to the message loop.
void PaintNow(HWND window) {
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

}  // namespace fp::ui
