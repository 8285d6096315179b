// The window of native Win32 controls: STATIC labels coloured through WM_CTLCOLORSTATIC, an
// owner-drawn button (a plain one cannot show coloured text), a check box, msctls_progress32 and
// an SS_ICON picture; and the application's message loop.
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
#include "platform/ui/ui_win32_internal.h"

namespace fp::ui {
namespace {

constexpr const char* kWindowClass = "TFormMain";

// The main window of native controls. Each Add call creates a child control. The call records that
// child's colours and font in looks_ when it has them, and keeps its wrapper in controls_, so the
// reference it returns lives as long as the window. Procedure reads looks_ to colour the static
// and button children, to paint the owner-drawn buttons and to route their clicks.
class Win32Window final : public Window {
 public:
  // The object itself goes to CreateWindowExA as the creation parameter, so Procedure binds it in
  // WM_NCCREATE and sets window_ before CreateWindowExA returns.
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
    // The class brush is background_, which the destructor deletes only after it has destroyed the
    // window.
    windowClass.hbrBackground = background_;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExA(&windowClass);
    // The outer bounds include the frame and caption, so the client area is smaller than
    // layout.outer.
    window_ = ::CreateWindowExA(0, kWindowClass, layout.caption.c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, layout.outer.left,
                                layout.outer.top, layout.outer.width, layout.outer.height, nullptr,
                                nullptr, windowClass.hInstance, this);
  }

  // The window goes first, while the brushes, fonts and icon it and its children draw with still
  // exist; its WM_DESTROY unbinds this object from Procedure. The wrappers in controls_ are
  // destroyed after this body, so a picture's icon outlives the control showing it.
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
    // SS_NOPREFIX shows "&" as itself rather than as an underline marker.
    HWND control = Child("STATIC", layout.text, SS_CENTER | SS_NOPREFIX, layout.bounds);
    Colour(control, layout.background, layout.font);
    return Keep<Win32Label>(control);
  }

  Button& AddButton(const ButtonSpec& layout) override {
    // BS_OWNERDRAW sends WM_DRAWITEM to this window, where DrawButton paints the face.
    HWND control = Child("BUTTON", layout.text, BS_OWNERDRAW | WS_TABSTOP, layout.bounds);
    // Smoothed, red text on the light face of a button looks regular however bold its face
    // (Wine smooths text that Windows of the time drew unsmoothed): drawn unsmoothed, in its
    // colour alone, it keeps the weight it was given.
    Look& look = Colour(control, kSilver, layout.font, NONANTIALIASED_QUALITY);
    auto& button = Keep<Win32Button>(control, layout.text);
    // The Look points at the button's own std::function, so WM_COMMAND calls whatever handler
    // SetOnClick sets later; controls_ keeps the button, and so the pointer, alive with the
    // window.
    look.onClick = button.Handler();
    return button;
  }

  CheckBox& AddCheckBox(const CheckBoxSpec& layout) override {
    // BS_AUTOCHECKBOX toggles its own check mark on a click; no Look handler is set, so the click
    // goes nowhere else.
    HWND control = Child("BUTTON", layout.text, BS_AUTOCHECKBOX | WS_TABSTOP, layout.bounds);
    Colour(control, layout.background, layout.font);
    auto& box = Keep<Win32CheckBox>(control, layout.text);
    box.SetChecked(layout.checked);
    return box;
  }

  ProgressBar& AddProgressBar(const ProgressBarSpec& layout) override {
    // No Look is recorded, so the bar keeps the system's colours.
    HWND control = Child(PROGRESS_CLASSA, "", WS_TABSTOP, layout.bounds);
    auto& bar = Keep<Win32ProgressBar>(control);
    // SetRange also sends the bar's current position, 0 at first, clamped to the new range.
    bar.SetRange(layout.minimum, layout.maximum);
    return bar;
  }

  Picture& AddPicture(const PictureSpec& layout) override {
    HWND control = Child("STATIC", "", SS_ICON | SS_CENTERIMAGE, layout.bounds);
    // The Win32Picture kept below owns this icon and destroys it. An empty image gives a null
    // icon, and the control then shows nothing.
    HICON icon = MakeIcon(layout.image);
    ::SendMessageA(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // SS_ICON sizes the control to the icon; it keeps the bounds it was given.
    ::SetWindowPos(control, nullptr, layout.bounds.left, layout.bounds.top, layout.bounds.width,
                   layout.bounds.height, SWP_NOZORDER | SWP_NOACTIVATE);
    return Keep<Win32Picture>(icon);
  }

  std::string Caption() const override {
    // Captions longer than 255 characters come back cut short.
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
    // A hidden window is not painted.
    if (IsVisible()) PaintNow(window_);
  }
  void DropPendingInput() override {
    // The mouse and key messages queued while the thread was busy are taken off the queue
    // unhandled; the paint and other messages stay for the message loop.
    MSG message;
    while (::PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    while (::PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    // The non-client range covers the title bar and frame, which the WM_MOUSEFIRST to WM_MOUSELAST
    // range leaves out.
    while (::PeekMessageA(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
    }
  }

  Image CaptureClientArea() override {
    RECT client{};
    ::GetClientRect(window_, &client);
    Image image;
    image.width = client.right;
    image.height = client.bottom;
    // Every byte starts at 255, so each alpha stays opaque and the copy below writes only the
    // colour bytes.
    image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    // A minimised or empty client area gives a zero-sized image without touching GDI.
    if (image.width == 0 || image.height == 0) return image;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    // A negative height makes the DIB top-down, so its rows come in the same order as the image's.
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
    // A 32-bit DIB pixel is blue, green, red, unused, with no row padding, so the offsets match
    // the RGBA ones. For example, bytes 10, 20, 30 become red 30, green 20, blue 10.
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
    // Child runs before Keep adds the wrapper, so the first control gets ID 100, the next 101, and
    // so on.
    const int id = static_cast<int>(controls_.size()) + 100;
    return ::CreateWindowExA(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, b.left,
                             b.top, b.width, b.height, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleA(nullptr), nullptr);
  }

  // The brush and font made here belong to looks_ and are deleted in the destructor; quality
  // reaches CreateFontA as the font's smoothing.
  Look& Colour(HWND control, ui::Colour background, const Font& font,
               DWORD quality = DEFAULT_QUALITY) {
    Look& look = looks_[control];
    look.background = ::CreateSolidBrush(ToColorRef(background));
    // The same colour as the brush, for SetBkColor, so opaque text cells match the control's fill.
    look.fill = ToColorRef(background);
    look.text = ToColorRef(font.colour);
    look.font = MakeFont(font, quality);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(look.font), TRUE);
    return look;
  }

  template <typename Widget, typename... Args>
  Widget& Keep(Args&&... args) {
    // The shared_ptr<void> in controls_ keeps the deleter for Widget, so its destructor still
    // runs.
    auto widget = std::make_shared<Widget>(std::forward<Args>(args)...);
    controls_.push_back(widget);
    return *widget;
  }

  // Null for controls without a Look, such as the progress bar and the picture.
  const Look* LookOf(HWND control) const {
    auto it = looks_.find(control);
    return it == looks_.end() ? nullptr : &it->second;
  }

  // Paints the system push-button frame, then the text in the Look's colour and font, moved one
  // pixel right and down while pressed, then the focus rectangle 4 pixels inside the edge.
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

  // Messages that come before WM_NCCREATE find no object in GWLP_USERDATA and go to
  // DefWindowProcA.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
      ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->window_ = window;
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcA(window, message, w, l);
    switch (message) {
      // A parent chooses a child's text colours and background by setting them on the given DC and
      // returning a brush. Children without a Look get the window's own background.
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
        // Clicks come from the owner-drawn buttons and from the check boxes; a check box's Look
        // has no onClick, so only the buttons run a handler.
        if (HIWORD(w) == BN_CLICKED) {
          const Look* look = self->LookOf(reinterpret_cast<HWND>(l));
          if (look && look->onClick && *look->onClick) (*look->onClick)();
          return 0;
        }
        break;
      // Unbinding sends later messages straight to DefWindowProcA. Clearing window_ keeps the
      // destructor from destroying the window again. The quit message ends Run.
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
  // The wrappers handed out by the Add calls, type-erased and owned here.
  std::vector<std::shared_ptr<void>> controls_;
};

// Set by CreateMainWindow and cleared when Run returns; dialogs use it as their owner and Dispatch
// uses it for keyboard navigation.
HWND g_mainWindow = nullptr;

}  // namespace

HWND MainWindow() {
  return g_mainWindow;
}

namespace {

class Win32Application final : public Application {
 public:
  // Registers the progress bar's window class before any window can create one.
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
  // Handles every queued message without waiting. A WM_QUIT met here is posted again, so Run's
  // GetMessageA still sees it and ends.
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
  // GetMessageA returns 0 on WM_QUIT and -1 on error, and either ends the loop. The exit code is
  // WM_QUIT's wParam.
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

}  // namespace

std::unique_ptr<Application> CreateApplication() {
  return std::make_unique<Win32Application>();
}

}  // namespace fp::ui
