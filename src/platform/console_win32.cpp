/*
 * A handle counts as a terminal when GetConsoleMode succeeds on it. Time is the performance
 * counter divided by its ticks per second.
 */
#include <windows.h>

#include "platform/console.h"

namespace fp {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

double MonotonicSeconds() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER now{};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace fp
