#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fp {

// How a program run by RunCapturingOutput ended.
struct CapturedRun {
  bool started = false;    // false: the program could not be started at all
  int exitCode = 0;        // its exit status; a program killed by signal n gives 128 + n
  bool signalled = false;  // it did not exit but was ended by a signal
  bool stopped = false;    // it was ended because the caller asked (CaptureWatch::stop)
};

// Starts `program` directly (no command interpreter) with `arguments`, standard input empty and
// standard output going to a temporary file beside `outputPath`, and waits for its end without a
// time limit. Only when it started and exited with status 0 does the temporary file replace
// `outputPath`; otherwise it is removed and `outputPath` stays as it was. Raises
// "Cannot create file <outputPath>" when the temporary file cannot be made or put in place.
// `started`, when given, hears the temporary file's path once the program runs, so that what it
// writes can be read while it writes (on Windows the file may be renamed or removed while it is
// open for reading).
// `errors`, when given, hears the bytes of its standard error, until it answers false. `stop`,
// when given, is asked every tenth of a second or so whether the program is to be ended now: it
// is then ended with all it started, and `outputPath` stays as it was. `ended`, when given, hears
// that the program and all it started have ended, so that the file holds all it ever will, before
// the file is flushed and put in place (where the system can tell that apart; the return says it
// in any case).
using OutputStarted = std::function<void(const std::string& temporaryPath)>;
using ErrorBytes = std::function<bool(const char* data, std::size_t size)>;
struct CaptureWatch {
  OutputStarted started;
  ErrorBytes errors;
  std::function<bool()> stop;
  std::function<void()> ended;
};
CapturedRun RunCapturingOutput(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& outputPath, const CaptureWatch& watch = {});

// Starts `program` as RunCapturingOutput does and keeps up to `limit` bytes of its standard output
// in `output`, for a short answer such as its version; its standard error is dropped.
CapturedRun RunReadingOutput(const std::string& program, const std::vector<std::string>& arguments,
                             std::string& output, std::size_t limit);

}  // namespace fp
