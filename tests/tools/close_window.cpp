// Asks the top-level window of the given caption to close, as its close box would; exits 1 when
// there is no such window.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HWND window = ::FindWindowA(nullptr, argv[1]);
  if (!window) return 1;
  return ::PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
