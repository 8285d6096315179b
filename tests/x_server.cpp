/*
 * Starts one Xvfb for the whole test program, reads the display number it reports through a pipe,
 * and points DISPLAY at it. The window helpers all call XOpenDisplay(nullptr), so they reach this
 * server only after XServer::Instance() has run and set DISPLAY. XTest::SetUp is what triggers
 * that first call and skips the test when the server is missing. Each helper opens its own
 * short-lived connection, which closes on every return path.
 */
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace fp::test {

// A function-local static is built on the first call and destroyed at program exit, so the
// destructor stops Xvfb then.
XServer& XServer::Instance() {
  static XServer server;
  return server;
}

XServer::XServer() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    problem_ = "no pipe for the X server";
    return;
  }
  // Only the read end is close-on-exec. The write end must survive exec, because Xvfb writes its
  // display number to it through -displayfd.
  fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    // The server goes when this program goes, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    const std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the parent's copy of the write end is closed, a child that exits or fails exec gives EOF.
  // The read loop then ends at once instead of waiting for the poll timeout.
  close(pipeFds[1]);
  if (pid_ < 0) {
    close(pipeFds[0]);
    problem_ = "cannot start a process for the X server";
    return;
  }

  // The server writes its display number once it is ready for clients.
  std::string number;
  pollfd ready{pipeFds[0], POLLIN, 0};
  // Each byte may take up to 15 seconds to arrive. The loop stops on a timeout, EOF, a read error
  // or a newline. For example, output "12\n" gives number "12" and display ":12".
  while (poll(&ready, 1, 15000) == 1) {
    char c = 0;
    if (read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(pipeFds[0]);
  // The number is empty when Xvfb could not be executed, exited early, or wrote nothing in time.
  if (number.empty()) {
    problem_ = "Xvfb is not installed or did not start";
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  display_ = ":" + number;
  // The value is overwritten, so an inherited DISPLAY is replaced. Programs started by tests then
  // also use this server.
  setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() {
  // pid_ is -1 after every failed start, so no process is signalled.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void XTest::SetUp() {
  if (!XServer::Instance().Running()) {
    GTEST_SKIP() << "no X server: " << XServer::Instance().Problem();
  }
  // SIGALRM's default action ends the whole process. TearDown cancels the alarm when the test
  // finishes in time.
  alarm(kSecondsAllowed);
}

void XTest::TearDown() {
  alarm(0);
}

namespace {

using Connection = std::unique_ptr<::Display, int (*)(::Display*)>;

// unique_ptr calls XCloseDisplay only for a non-null pointer, so a failed open is simply tested by
// the caller.
Connection Connect() {
  return Connection(XOpenDisplay(nullptr), &XCloseDisplay);
}

std::string Caption(::Display* display, ::Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return "";
  std::string caption = name;
  XFree(name);
  return caption;
}

// Without a window manager the top-level windows are the root's children.
::Window FindMapped(::Display* display, const std::string& caption) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  // XQueryTree lists children bottom-most first, so the lowest matching viewable window is the one
  // returned.
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && Caption(display, children[i]) == caption) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

TopWindow FindTopWindow(const std::string& caption, double seconds) {
  TopWindow top;
  Connection display = Connect();
  if (!display) return top;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  ::Window window = 0;
  // The search runs before the deadline is checked, so seconds of 0 still makes one attempt. After
  // that it retries every 50 ms.
  while ((window = FindMapped(display.get(), caption)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (window == 0) return top;

  top.id = window;
  XClassHint hint{};
  if (XGetClassHint(display.get(), window, &hint) != 0) {
    top.className = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XWindowAttributes attributes;
  XGetWindowAttributes(display.get(), window, &attributes);
  ::Window child = 0;
  // Translating the window's origin to the root gives the client area's screen position, since
  // there is no frame.
  XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &top.left,
                        &top.top, &child);
  top.width = attributes.width;
  top.height = attributes.height;

  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  const Atom icon = XInternAtom(display.get(), "_NET_WM_ICON", False);
  // Only the first two items, the first icon's width and height, are requested. Xlib returns
  // 32-bit property data as longs, hence the unsigned long view.
  if (XGetWindowProperty(display.get(), window, icon, 0, 2, False, XA_CARDINAL, &type, &format,
                         &items, &left, &data) == Success &&
      data != nullptr) {
    if (format == 32 && items == 2) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      top.iconWidth = static_cast<int>(values[0]);
      top.iconHeight = static_cast<int>(values[1]);
    }
    XFree(data);
  }
  return top;
}

void AskToClose(unsigned long window) {
  Connection display = Connect();
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // This is the WM_PROTOCOLS / WM_DELETE_WINDOW client message that window managers send for a
  // close box. NoEventMask delivers it to the window's creator.
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &event);
  XFlush(display.get());
}

void ClickAt(unsigned long window, int x, int y) {
  Connection display = Connect();
  if (!display) return;
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display.get());
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    // The release reports button 1 as held, as a real release event does.
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.same_screen = True;
    event.xbutton.time = CurrentTime;
    XSendEvent(display.get(), window, True,
               type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  }
  XFlush(display.get());
}

ui::Image CaptureScreen(int left, int top, int width, int height) {
  ui::Image image;
  Connection display = Connect();
  if (!display) return image;
  XImage* shot =
      XGetImage(display.get(), DefaultRootWindow(display.get()), left, top,
                static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (shot == nullptr) return image;
  image.width = width;
  image.height = height;
  image.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The shifts assume red in bits 16–23 and blue in the low byte. For example, pixel 0x336699
      // becomes 0x33, 0x66, 0x99, 255.
      const unsigned long pixel = XGetPixel(shot, x, y);  // a 24-bit TrueColor screen
      image.rgba.push_back(static_cast<std::uint8_t>(pixel >> 16));
      image.rgba.push_back(static_cast<std::uint8_t>(pixel >> 8));
      image.rgba.push_back(static_cast<std::uint8_t>(pixel));
      image.rgba.push_back(255);
    }
  }
  XDestroyImage(shot);
  return image;
}

std::string OutputPath(const std::string& name) {
  // This does nothing when the folder already exists.
  std::filesystem::create_directories(FP_TEST_OUTPUT);
  return (std::filesystem::path(FP_TEST_OUTPUT) / name).string();
}

}  // namespace fp::test
