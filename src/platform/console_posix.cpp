/*
 * Tests standard error with isatty, and reads CLOCK_MONOTONIC as seconds with a nanosecond
 * fraction.
 */
#include <time.h>
#include <unistd.h>

#include "platform/console.h"

namespace fp {

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

double MonotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace fp
