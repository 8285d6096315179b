#pragma once

#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "xml/xml_file.h"

namespace fp {

// A capture (CaptureListing) on a thread of its own, whose output is read while the emulator
// writes it: the temporary file grows until the emulator ends, and is then put in place or
// removed by the capture's rules.
class StreamedCapture final : public GrowingFile {
 public:
  // `expectedSize`: what the output is thought to come to, for progress.
  StreamedCapture(const std::string& emulatorPath, const std::string& option,
                  const std::string& targetPath, std::uint64_t expectedSize);
  // Waits for the capture to end, as nothing the tool starts may outlive what it is for.
  ~StreamedCapture() override;
  StreamedCapture(const StreamedCapture&) = delete;
  StreamedCapture& operator=(const StreamedCapture&) = delete;

  // The name the output is read by, once the emulator runs: a second name of the file it writes,
  // which stays whatever becomes of the file, so that a fault found in it can still be shown
  // by its line (the file itself where the disk has no second names); empty when the capture
  // ended before the emulator ran.
  std::string ReadingPath();
  bool WaitForEnd(int milliseconds) override;
  std::uint64_t ExpectedSize() const override { return expectedSize_; }
  // The file as opened the moment the emulator started, before it could be put in place or
  // removed; opened again by its path when asked a second time.
  bool Open(InputFile& file) override;
  // Waits for the end and raises the capture's failure, as CaptureListing does. Once only.
  void Finish();

 private:
  std::uint64_t expectedSize_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string temporaryPath_;
  std::string readingPath_;
  InputFile opened_;
  bool ended_ = false;
  std::future<void> capture_;
};

}  // namespace fp
