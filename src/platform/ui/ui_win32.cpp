// The widgets as native Win32 controls: STATIC labels coloured through WM_CTLCOLORSTATIC, an
// owner-drawn button (a plain one cannot show coloured text), a check box, msctls_progress32 and
// an SS_ICON picture; the open-file dialog and the message box of the system.
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/ui.h"

namespace fp::ui {
namespace {

constexpr const char* kWindowClass = "TFormMain";

COLORREF ToColorRef(Colour c) {
  return RGB(c.red, c.green, c.blue);
}

HFONT MakeFont(const Font& font, DWORD quality = DEFAULT_QUALITY) {
  // A negative height asks for the character height, internal leading left out.
  return ::CreateFontA(-font.pixelHeight, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, quality,
                       DEFAULT_PITCH | FF_SWISS, font.face.c_str());
}

// An icon made from an image: colour from its pixels, the mask from its alpha.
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
      if (!opaque) mask[static_cast<std::size_t>(y * rowBytes + x / 8)] |= 0x80 >> (x % 8);
    }
  }
  HBITMAP maskBitmap = ::CreateBitmap(image.width, image.height, 1, 1, mask.data());
  ICONINFO info{TRUE, 0, 0, maskBitmap, colour};
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(maskBitmap);
  ::DeleteObject(colour);
  return icon;
}

void PaintNow(HWND window) {
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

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

class Win32Window final : public Window {
 public:
  explicit Win32Window(const WindowSpec& layout)
      : background_(::CreateSolidBrush(ToColorRef(layout.background))),
        icon_(MakeIcon(layout.icon)) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32Window::Procedure;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    // The program's own icon resource when it has one, else the one made from the image.
    windowClass.hIcon = ::LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(1));
    if (!windowClass.hIcon) windowClass.hIcon = icon_;
    windowClass.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.hbrBackground = background_;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExA(&windowClass);
    window_ = ::CreateWindowExA(0, kWindowClass, layout.caption.c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, layout.outer.left,
                                layout.outer.top, layout.outer.width, layout.outer.height, nullptr,
                                nullptr, windowClass.hInstance, this);
  }

  ~Win32Window() override {
    if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
    for (auto& [control, look] : looks_) {
      if (look.background) ::DeleteObject(look.background);
      if (look.font) ::DeleteObject(look.font);
    }
    ::DeleteObject(background_);
    if (icon_) ::DestroyIcon(icon_);
  }

  Label& AddLabel(const LabelSpec& layout) override {
    HWND control = Child("STATIC", layout.text, SS_CENTER | SS_NOPREFIX, layout.bounds);
    Colour(control, layout.background, layout.font);
    return Keep<Win32Label>(control);
  }

  Button& AddButton(const ButtonSpec& layout) override {
    HWND control = Child("BUTTON", layout.text, BS_OWNERDRAW | WS_TABSTOP, layout.bounds);
    // Smoothed, red text on the light face of a button looks regular however bold its face
    // (Wine smooths text that Windows of the time drew unsmoothed): drawn unsmoothed, in its
    // colour alone, it keeps the weight it was given.
    Look& look = Colour(control, kSilver, layout.font, NONANTIALIASED_QUALITY);
    auto& button = Keep<Win32Button>(control, layout.text);
    look.onClick = button.Handler();
    return button;
  }

  CheckBox& AddCheckBox(const CheckBoxSpec& layout) override {
    HWND control = Child("BUTTON", layout.text, BS_AUTOCHECKBOX | WS_TABSTOP, layout.bounds);
    Colour(control, layout.background, layout.font);
    auto& box = Keep<Win32CheckBox>(control, layout.text);
    box.SetChecked(layout.checked);
    return box;
  }

  ProgressBar& AddProgressBar(const ProgressBarSpec& layout) override {
    HWND control = Child(PROGRESS_CLASSA, "", WS_TABSTOP, layout.bounds);
    auto& bar = Keep<Win32ProgressBar>(control);
    bar.SetRange(layout.minimum, layout.maximum);
    return bar;
  }

  Picture& AddPicture(const PictureSpec& layout) override {
    HWND control = Child("STATIC", "", SS_ICON | SS_CENTERIMAGE, layout.bounds);
    HICON icon = MakeIcon(layout.image);
    ::SendMessageA(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // SS_ICON sizes the control to the icon; it keeps the bounds it was given.
    ::SetWindowPos(control, nullptr, layout.bounds.left, layout.bounds.top, layout.bounds.width,
                   layout.bounds.height, SWP_NOZORDER | SWP_NOACTIVATE);
    return Keep<Win32Picture>(icon);
  }

  std::string Caption() const override {
    char caption[256] = {};
    ::GetWindowTextA(window_, caption, sizeof caption);
    return caption;
  }
  void Show() override {
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
  }
  bool IsVisible() const override { return ::IsWindowVisible(window_) != 0; }
  void Repaint() override {
    if (IsVisible()) PaintNow(window_);
  }

  Image CaptureClientArea() override {
    RECT client{};
    ::GetClientRect(window_, &client);
    Image image;
    image.width = client.right;
    image.height = client.bottom;
    image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    if (image.width == 0 || image.height == 0) return image;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC source = ::GetDC(window_);
    HDC memory = ::CreateCompatibleDC(source);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, image.width, image.height, source, 0, 0, SRCCOPY);
    ::GdiFlush();
    const auto* in = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      image.rgba[i] = in[i + 2];
      image.rgba[i + 1] = in[i + 1];
      image.rgba[i + 2] = in[i];
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window_, source);
    return image;
  }

  HWND Handle() const { return window_; }

 private:
  HWND Child(const char* windowClass, const std::string& text, DWORD style, const Bounds& b) {
    const int id = static_cast<int>(controls_.size()) + 100;
    return ::CreateWindowExA(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, b.left,
                             b.top, b.width, b.height, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleA(nullptr), nullptr);
  }

  Look& Colour(HWND control, ui::Colour background, const Font& font,
               DWORD quality = DEFAULT_QUALITY) {
    Look& look = looks_[control];
    look.background = ::CreateSolidBrush(ToColorRef(background));
    look.fill = ToColorRef(background);
    look.text = ToColorRef(font.colour);
    look.font = MakeFont(font, quality);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(look.font), TRUE);
    return look;
  }

  template <typename Widget, typename... Args>
  Widget& Keep(Args&&... args) {
    auto widget = std::make_shared<Widget>(std::forward<Args>(args)...);
    controls_.push_back(widget);
    return *widget;
  }

  const Look* LookOf(HWND control) const {
    auto it = looks_.find(control);
    return it == looks_.end() ? nullptr : &it->second;
  }

  void DrawButton(const DRAWITEMSTRUCT& item) {
    const Look* look = LookOf(item.hwndItem);
    RECT face = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    ::DrawFrameControl(item.hDC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    char text[256] = {};
    ::GetWindowTextA(item.hwndItem, text, sizeof text);
    ::SetBkMode(item.hDC, TRANSPARENT);
    if (look) {
      ::SetTextColor(item.hDC, look->text);
      ::SelectObject(item.hDC, look->font);
    }
    if (pushed) ::OffsetRect(&face, 1, 1);
    ::DrawTextA(item.hDC, text, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (item.itemState & ODS_FOCUS) {
      RECT focus = item.rcItem;
      ::InflateRect(&focus, -4, -4);
      ::DrawFocusRect(item.hDC, &focus);
    }
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
      ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->window_ = window;
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcA(window, message, w, l);
    switch (message) {
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        if (const Look* look = self->LookOf(reinterpret_cast<HWND>(l))) {
          HDC dc = reinterpret_cast<HDC>(w);
          ::SetTextColor(dc, look->text);
          ::SetBkColor(dc, look->fill);
          return reinterpret_cast<LRESULT>(look->background);
        }
        return reinterpret_cast<LRESULT>(self->background_);
      case WM_DRAWITEM:
        self->DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        return TRUE;
      case WM_COMMAND:
        if (HIWORD(w) == BN_CLICKED) {
          const Look* look = self->LookOf(reinterpret_cast<HWND>(l));
          if (look && look->onClick && *look->onClick) (*look->onClick)();
          return 0;
        }
        break;
      case WM_DESTROY:
        ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return ::DefWindowProcA(window, message, w, l);
  }

  HWND window_ = nullptr;
  HBRUSH background_;
  HICON icon_;
  std::map<HWND, Look> looks_;
  std::vector<std::shared_ptr<void>> controls_;
};

HWND g_mainWindow = nullptr;

class Win32Application final : public Application {
 public:
  Win32Application() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
  }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  std::unique_ptr<Window> CreateMainWindow(const WindowSpec& layout) override {
    auto window = std::make_unique<Win32Window>(layout);
    g_mainWindow = window->Handle();
    return window;
  }
  void ProcessEvents() override {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      Dispatch(message);
    }
  }
  int Run() override {
    MSG message;
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) Dispatch(message);
    g_mainWindow = nullptr;
    return static_cast<int>(message.wParam);
  }

 private:
  static void Dispatch(MSG& message) {
    // Tab moves the focus through the controls that take it.
    if (g_mainWindow && ::IsDialogMessageA(g_mainWindow, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }

  std::string title_;
};

class Win32OpenFileDialog final : public OpenFileDialog {
 public:
  explicit Win32OpenFileDialog(const OpenFileDialogSpec& layout) : title_(layout.title) {
    // "description|pattern|..." becomes the system's list of zero-terminated texts.
    filter_ = layout.filter;
    std::replace(filter_.begin(), filter_.end(), '|', '\0');
    filter_.append(2, '\0');
  }
  std::optional<std::string> Execute() override {
    char file[MAX_PATH] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = g_mainWindow;
    dialog.lpstrFilter = filter_.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    dialog.lpstrTitle = title_.c_str();
    // The default options: the chosen file's folder becomes the current one.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!::GetOpenFileNameA(&dialog)) return std::nullopt;
    return std::string(file);
  }

 private:
  std::string title_;
  std::string filter_;
};

class Win32Dialogs final : public Dialogs {
 public:
  std::unique_ptr<OpenFileDialog> CreateOpenFileDialog(const OpenFileDialogSpec& layout) override {
    return std::make_unique<Win32OpenFileDialog>(layout);
  }
  void ShowMessageBox(const MessageBoxSpec& layout) override {
    UINT type = MB_OK | (layout.icon == MessageIcon::kError ? MB_ICONERROR : 0);
    // Without an owner the box is placed in the middle of the screen.
    HWND owner = layout.centredOnScreen ? nullptr : g_mainWindow;
    if (!owner) type |= MB_TASKMODAL;
    ::MessageBoxA(owner, layout.text.c_str(), layout.caption.c_str(), type);
  }
};

}  // namespace

std::unique_ptr<Application> CreateApplication() {
  return std::make_unique<Win32Application>();
}

std::unique_ptr<Dialogs> CreateDialogs() {
  return std::make_unique<Win32Dialogs>();
}

}  // namespace fp::ui
