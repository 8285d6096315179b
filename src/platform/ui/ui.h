#pragma once

// The widgets the main window is made of, as small interfaces. Each system has one
// implementation; nothing here names a toolkit type.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image.h"

namespace fp::ui {

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  constexpr std::uint32_t Rgb() const {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
  }
};

// The standard colours.
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kRed{255, 0, 0};
inline constexpr Colour kSilver{192, 192, 192};
inline constexpr Colour kLime{0, 255, 0};
inline constexpr Colour kBlue{0, 0, 255};

// Left and top in the parent's client pixels (the screen's for a window), width and height.
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct Font {
  std::string face = "Arial";
  int pixelHeight = 11;  // the character height, internal leading not included
  bool bold = false;
  Colour colour = kBlack;
};

// A text centred in a fixed-size, opaque box.
class Label {
 public:
  virtual ~Label() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
  // Paints the label now, handling no input meanwhile.
  virtual void Repaint() = 0;
};

class Button {
 public:
  virtual ~Button() = default;
  virtual std::string Text() const = 0;
  virtual void SetOnClick(std::function<void()> handler) = 0;
  // Acts as if the user had clicked it.
  virtual void Click() = 0;
};

class CheckBox {
 public:
  virtual ~CheckBox() = default;
  virtual std::string Text() const = 0;
  virtual bool IsChecked() const = 0;
  virtual void SetChecked(bool checked) = 0;
};

// Setting the range or the position changes only what the bar holds; Repaint shows it. Callers
// that move the bar very often decide how often it is worth painting.
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual void SetRange(std::uint64_t minimum, std::uint64_t maximum) = 0;
  virtual void SetPosition(std::uint64_t position) = 0;
  virtual std::uint64_t Minimum() const = 0;
  virtual std::uint64_t Maximum() const = 0;
  virtual std::uint64_t Position() const = 0;
  virtual void Repaint() = 0;
};

// A picture centred in its box and stretched to it.
class Picture {
 public:
  virtual ~Picture() = default;
};

struct LabelSpec {
  Bounds bounds;
  std::string text;
  Colour background;
  Font font;
};

struct ButtonSpec {
  Bounds bounds;
  std::string text;
  Font font;
};

struct CheckBoxSpec {
  Bounds bounds;
  std::string text;
  Colour background;
  Font font;
  bool checked = false;
};

struct ProgressBarSpec {
  Bounds bounds;
  int borderWidth = 0;
  std::uint64_t minimum = 0;
  std::uint64_t maximum = 100;
};

struct PictureSpec {
  Bounds bounds;
  Image image;
};

struct WindowSpec {
  std::string caption;
  Bounds outer;  // the frame included, as the system's standard frame draws it
  Colour background;
  Image icon;
};

// A sizeable top-level window; resizing moves none of its controls. The controls belong to the
// window. Those that take the keyboard focus take it in the order they were added.
class Window {
 public:
  virtual ~Window() = default;
  virtual Label& AddLabel(const LabelSpec& layout) = 0;
  virtual Button& AddButton(const ButtonSpec& layout) = 0;
  virtual CheckBox& AddCheckBox(const CheckBoxSpec& layout) = 0;
  virtual ProgressBar& AddProgressBar(const ProgressBarSpec& layout) = 0;
  virtual Picture& AddPicture(const PictureSpec& layout) = 0;

  virtual std::string Caption() const = 0;
  virtual void Show() = 0;
  virtual bool IsVisible() const = 0;
  // Paints the whole window now if it is visible, handling no input meanwhile.
  virtual void Repaint() = 0;
  // Passes over the clicks and keys that arrived while the window's thread was busy (a run holds
  // it): what was pressed then acts on nothing afterwards. Everything else is handled.
  virtual void DropPendingInput() = 0;
  // The client area as it is on the screen now; nothing is painted first.
  virtual Image CaptureClientArea() = 0;
};

enum class MessageIcon { kNone, kError };

struct MessageBoxSpec {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::kNone;
  bool centredOnScreen = false;  // otherwise placed where the system puts it
};

struct OpenFileDialogSpec {
  std::string title;
  // Description and pattern pairs, all joined by "|", as in "Text files (*.txt)|*.txt".
  std::string filter;
  // Chooses a program. Where programs have no fixed extension, the first filter lists the files
  // that can be run in place of its pattern, and every file is offered too; elsewhere the filter
  // stands as it is.
  bool choosesProgram = false;
};

class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;
  // Runs the dialog: the confirmed file's full path, or nothing when cancelled.
  virtual std::optional<std::string> Execute() = 0;
};

// The modal parts of the user interface, apart from the window so that tests can answer them.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::unique_ptr<OpenFileDialog> CreateOpenFileDialog(
      const OpenFileDialogSpec& layout) = 0;
  // Shows a modal message box with an OK button and returns when it is closed.
  virtual void ShowMessageBox(const MessageBoxSpec& layout) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // The application's name as the system shows it (task bar, window class).
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  virtual std::unique_ptr<Window> CreateMainWindow(const WindowSpec& layout) = 0;
  // Handles what input and painting is waiting, without waiting for more.
  virtual void ProcessEvents() = 0;
  // Handles input until the main window closes; returns the process's exit status.
  virtual int Run() = 0;
};

std::unique_ptr<Application> CreateApplication();
std::unique_ptr<Dialogs> CreateDialogs();

}  // namespace fp::ui
