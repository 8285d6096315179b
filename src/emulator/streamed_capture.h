#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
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
  // Waits for the emulator's end, after which the output holds all it ever will (it may still
  // be on its way into place); each time the reading has caught up with the emulator, the output
  // is looked at, and one found shorter than before, or other where the reading took its samples,
  // raises the failure of a shrunk listing.
  bool WaitForEnd(int milliseconds) override;
  // At every read: the output is no shorter than what was read, and a few of the bytes read
  // are kept as a sample now and then, spread over the whole output.
  void Reached(std::uint64_t end, std::string_view bytes) override;
  std::uint64_t ExpectedSize() const override { return expectedSize_; }
  // The file as opened the moment the emulator started, before it could be put in place or
  // removed; opened again by its reading name when asked a second time.
  bool Open(InputFile& file) override;
  // Whether the emulator has ended, without waiting; its output may still be on its way into
  // place, which Finish waits for.
  bool HasEnded();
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
  // A few bytes of the output as the reading read them, ending at `end`.
  struct Sample {
    std::uint64_t end = 0;
    std::string bytes;
  };
  bool Watch();
  void CheckSize();
  // Whether the output holds the samples' bytes: every sample, or the next few in turn.
  bool SamplesHold(bool every);
  void Look();
  void CheckUnchanged();

  std::uint64_t expectedSize_;
  std::string targetPath_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string temporaryPath_;
  std::string readingPath_;
  InputFile opened_;
  bool written_ = false;  // the emulator has ended: its output holds all it ever will
  bool ended_ = false;    // the capture has ended
  // Only the reading's own thread looks, through a file of its own.
  InputFile watched_;
  std::vector<Sample> samples_;
  std::size_t nextLooked_ = 0;  // the sample a look begins with
  std::string looked_;          // the bytes a sample's place holds now
  // How far the reading has gone since the last sample before it takes the next.
  std::uint64_t spacing_ = 0;
  std::uint64_t largest_ = 0;  // the most the output was ever seen to hold, or read to hold
  std::atomic<bool> sawBytes_{false};
  std::future<void> capture_;
};

}  // namespace fp
