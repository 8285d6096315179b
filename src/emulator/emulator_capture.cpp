/*
 * Runs the emulator with one option, its output going to `targetPath`, while a FirstErrorLine
 * collects the first line of its standard error through the watch's errors callback. The run is
 * wrapped in AboutFile with `role`, and a failed exit becomes RunError or EmulatorRefused.
 */
#include "emulator/emulator_capture.h"

#include <string>

#include "emulator/error_line.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_error.h"

namespace fp {

void CaptureListing(const std::string& emulatorPath, const std::string& option,
                    const std::string& targetPath, FileRole role, CaptureWatch watch) {
  FirstErrorLine firstLine;
  watch.errors = [&firstLine](const char* data, std::size_t size) {
    firstLine.Add(data, size);
    // Asking for more only until the line is whole lets the rest of the error output go unread.
    return !firstLine.Done();
  };
  const CapturedRun run = AboutFile(targetPath, role, [&] {
    return RunCapturingOutput(emulatorPath, {option}, targetPath, watch);
  });
  if (!run.started) throw RunError("Cannot start the emulator " + emulatorPath);
  // A run the watch ended early is no failure, whatever its exit code.
  if (run.exitCode != 0 && !run.stopped) {
    std::string text = "The emulator stopped with exit code " + std::to_string(run.exitCode);
    // A signalled exit code of 139 is shown as signal 11.
    if (run.signalled) text += " (signal " + std::to_string(run.exitCode - 128) + ")";
    if (!firstLine.Line().empty()) text += ": " + firstLine.Line();
    // A crash is no answer to the option.
    if (run.signalled) throw RunError(text);
    throw EmulatorRefused(text);
  }
}

}  // namespace fp
