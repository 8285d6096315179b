#pragma once

namespace fp {

// Whether standard error is a terminal (so a progress bar may be drawn on it).
bool StandardErrorIsTerminal();

// Seconds of a monotonic clock, for timing reports.
double MonotonicSeconds();

}  // namespace fp
