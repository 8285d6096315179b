#pragma once

// Shared by the Win32 implementation files only: the child controls and what they are made with.
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/ui.h"

namespace fp::ui {

COLORREF ToColorRef(Colour c);
HFONT MakeFont(const Font& font, DWORD quality = DEFAULT_QUALITY);
// An icon made from an image: colour from its pixels, the mask from its alpha.
HICON MakeIcon(const Image& image);
// Paints the window and its children at once.
void PaintNow(HWND window);
// The main window, once there is one: the owner of the dialogs.
HWND MainWindow();

// What the window procedure needs to know of a child control.
struct Look {
  HBRUSH background = nullptr;
  COLORREF text = 0;
  COLORREF fill = 0;
  HFONT font = nullptr;
  std::function<void()>* onClick = nullptr;
};

class Win32Label final : public Label {
 public:
  explicit Win32Label(HWND control) : control_(control) {}
  void SetText(const std::string& text) override { ::SetWindowTextA(control_, text.c_str()); }
  std::string Text() const override {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(control_)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(control_, text.data(), static_cast<int>(text.size()))));
    return text;
  }
  void Repaint() override { PaintNow(control_); }

 private:
  HWND control_;
};

class Win32Button final : public Button {
 public:
  Win32Button(HWND control, std::string text) : control_(control), text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  void SetOnClick(std::function<void()> handler) override { onClick_ = std::move(handler); }
  void Click() override {
    if (onClick_) onClick_();
  }
  std::function<void()>* Handler() { return &onClick_; }

 private:
  HWND control_;
  std::string text_;
  std::function<void()> onClick_;
};

class Win32CheckBox final : public CheckBox {
 public:
  Win32CheckBox(HWND control, std::string text) : control_(control), text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  bool IsChecked() const override {
    return ::SendMessageA(control_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  void SetChecked(bool checked) override {
    ::SendMessageA(control_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }

 private:
  HWND control_;
  std::string text_;
};

// The control's range is 32-bit; longer ranges are scaled down to it.
class Win32ProgressBar final : public ProgressBar {
 public:
  explicit Win32ProgressBar(HWND control) : control_(control) {}
  void SetRange(std::uint64_t minimum, std::uint64_t maximum) override {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    scale_ = 1;
    while ((maximum_ - minimum_) / scale_ > static_cast<std::uint64_t>(INT_MAX)) scale_ *= 2;
    ::SendMessageA(control_, PBM_SETRANGE32, 0,
                   static_cast<LPARAM>((maximum_ - minimum_) / scale_));
    SetPosition(position_);
  }
  void SetPosition(std::uint64_t position) override {
    position_ = std::clamp(position, minimum_, maximum_);
    ::SendMessageA(control_, PBM_SETPOS, static_cast<WPARAM>((position_ - minimum_) / scale_), 0);
  }
  std::uint64_t Minimum() const override { return minimum_; }
  std::uint64_t Maximum() const override { return maximum_; }
  std::uint64_t Position() const override { return position_; }
  void Repaint() override { PaintNow(control_); }

 private:
  HWND control_;
  std::uint64_t minimum_ = 0;
  std::uint64_t maximum_ = 100;
  std::uint64_t position_ = 0;
  std::uint64_t scale_ = 1;
};

class Win32Picture final : public Picture {
 public:
  explicit Win32Picture(HICON icon) : icon_(icon) {}
  ~Win32Picture() override {
    if (icon_) ::DestroyIcon(icon_);
  }

 private:
  HICON icon_;
};

}  // namespace fp::ui
