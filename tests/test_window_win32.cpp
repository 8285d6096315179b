// The Win32 window under Wine: a click that arrives while a run holds the window's thread acts
// on nothing once the run is over.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/ui.h"

namespace fp::ui {
namespace {

constexpr char kCaption[] = "Dropped input test";

// Puts a mouse click on the window's button into the thread's queue, as the system does with a
// click made while the thread is busy.
void QueueClickOnButton() {
  const HWND window = ::FindWindowA(nullptr, kCaption);
  ASSERT_NE(window, nullptr);
  const HWND button = ::FindWindowExA(window, nullptr, "BUTTON", nullptr);
  ASSERT_NE(button, nullptr);
  const LPARAM at = MAKELPARAM(5, 5);
  ::PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageA(button, WM_LBUTTONUP, 0, at);
}

// Runs the window with one button whose handler stands for a run; returns how often it ran.
int RunsAfterAClickDuringTheFirst(bool dropInput) {
  auto application = CreateApplication();
  application->SetTitle(kCaption);
  WindowSpec layout;
  layout.caption = kCaption;
  layout.outer = {100, 100, 300, 200};
  auto window = application->CreateMainWindow(layout);
  ButtonSpec buttonSpec;
  buttonSpec.bounds = {20, 20, 100, 30};
  buttonSpec.text = "Start";
  Button& button = window->AddButton(buttonSpec);
  int runs = 0;
  button.SetOnClick([&] {
    ++runs;
    if (runs == 1) QueueClickOnButton();
    if (dropInput) window->DropPendingInput();
  });
  window->Show();
  application->ProcessEvents();
  button.Click();
  for (int i = 0; i < 20; ++i) {
    application->ProcessEvents();
    ::Sleep(10);
  }
  return runs;
}

TEST(Win32Window, AClickQueuedDuringARunIsDroppedWhenItEnds) {
  // Without the drop the queued click starts a second run: the test sees what it guards against.
  EXPECT_EQ(RunsAfterAClickDuringTheFirst(false), 2);
  EXPECT_EQ(RunsAfterAClickDuringTheFirst(true), 1);
}

}  // namespace
}  // namespace fp::ui
