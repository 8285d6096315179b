#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "xml/growing_file.h"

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
  // Waits for the end; each time the reading has caught up with the emulator, the output is
  // looked at, and one found shorter than before raises the failure of a shrunk listing.
  bool WaitForEnd(int milliseconds) override;
  std::uint64_t ExpectedSize() const override { return expectedSize_; }
  // The file as opened the moment the emulator started, before it could be put in place or
  // removed; opened again by its reading name when asked a second time.
  bool Open(InputFile& file) override;
  // Whether the capture has ended, without waiting.
  bool HasEnded() const;
  // Waits until the emulator has written its first bytes, or has ended.
  void WaitForFirstBytes();
  // Whether the emulator wrote nothing at all, once the capture has ended (false where that
  // cannot be known).
  bool WroteNothing() const;
  // Ends the emulator now, whatever it still writes; the target stays as it was.
  void Stop() { stop_ = true; }
  // Waits for the end and raises the capture's failure, as CaptureListing does, or that of a
  // listing that is no longer what the reading found (shorter, or other where it was looked
  // at). Once only.
  void Finish();

 private:
  // A few bytes of the output, up to where the reading had caught up with the emulator.
  struct Sample {
    std::uint64_t end = 0;
    std::string bytes;
  };
  void Look();
  void CheckUnchanged();
  std::string BytesBefore(std::uint64_t end);

  std::uint64_t expectedSize_;
  std::string targetPath_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string temporaryPath_;
  std::string readingPath_;
  InputFile opened_;
  bool ended_ = false;
  // Only the reading's own thread looks, through a file of its own.
  InputFile watched_;
  std::vector<Sample> samples_;
  std::uint64_t largest_ = 0;
  std::future<void> capture_;
};

}  // namespace fp
