#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/image.h"

namespace fp::test {

// A private X server (Xvfb, 1280 x 1024 at 24 bits, no window manager) for the whole test
// program: started on first use, with DISPLAY pointing at it, and stopped at exit. A free display
// number is chosen by the server itself, so test programs may run side by side.
class XServer {
 public:
  static XServer& Instance();
  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  const std::string& Problem() const { return problem_; }

 private:
  XServer();
  ~XServer();

  int pid_ = -1;
  std::string display_;
  std::string problem_;
};

// Tests that need the X server: skipped when it cannot be started, and the program is ended by
// an alarm when one of them has not finished after a minute, so that none can wait forever.
class XTest : public ::testing::Test {
 protected:
  static constexpr unsigned kSecondsAllowed = 60;
  void SetUp() override;
  void TearDown() override;
};

// What the server knows of a top-level window, asked over a connection of the test's own.
struct TopWindow {
  unsigned long id = 0;  // 0: none found
  std::string className;
  int left = 0;  // of the client area, on the screen
  int top = 0;
  int width = 0;
  int height = 0;
  int iconWidth = 0;  // of the first icon the window offers the desktop
  int iconHeight = 0;
};

// Waits up to `seconds` for a mapped top-level window with this caption.
TopWindow FindTopWindow(const std::string& caption, double seconds);
// Asks a window to close, as a window manager's close button does.
void AskToClose(unsigned long window);
// A press and release of the first mouse button at a point of a window's client area, sent to
// it over a connection of the caller's own.
void ClickAt(unsigned long window, int x, int y);
// The screen's pixels in a rectangle.
ui::Image CaptureScreen(int left, int top, int width, int height);

// The folder that keeps what the window tests leave for people to look at (screenshots).
std::string OutputPath(const std::string& name);

}  // namespace fp::test
