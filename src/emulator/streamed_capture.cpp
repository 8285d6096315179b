#include "emulator/streamed_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "emulator/emulator.h"
#include "platform/leftovers.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// How many bytes each sample keeps, and how many samples are kept at most: when there are this
// many, every second one goes and the samples after them are taken as far apart as those kept.
constexpr std::size_t kSampleBytes = 64;
constexpr std::size_t kMaxSamples = 1024;
// The samples each look at the output takes in turn, while the reading waits for more: all of them
// at every look would cost hundreds of reads each time.
constexpr std::size_t kSamplesPerLook = 32;

RunError ShrunkListing(const std::string& path) {
  return RunError("Cannot read XML file " + path + ": the listing shrank while it was read", path,
                  FileRole::kListing);
}

}  // namespace

StreamedCapture::StreamedCapture(const std::string& emulatorPath, const std::string& option,
                                 const std::string& targetPath, std::uint64_t expectedSize)
    : expectedSize_(expectedSize), targetPath_(targetPath) {
  capture_ = std::async(std::launch::async, [this, emulatorPath, option, targetPath] {
    struct Ended {
      StreamedCapture& capture;
      ~Ended() {
        std::lock_guard<std::mutex> lock(capture.mutex_);
        capture.ended_ = true;
        capture.changed_.notify_all();
      }
    } ended{*this};
    auto started = [this](const std::string& path) {
      InputFile file;
      int error = 0;
      file.Open(path, error);
      std::string reading = ReadingPathFor(path);
      bool linked = false;
      CreateLeftoverFile([&] {
        linked = LinkFile(path, reading);
        return linked ? reading : std::string();
      });
      if (!linked) reading = path;
      std::lock_guard<std::mutex> lock(mutex_);
      temporaryPath_ = path;
      readingPath_ = std::move(reading);
      opened_ = std::move(file);
      changed_.notify_all();
    };
    // Once the emulator has ended, the reading may read the rest of its output while the
    // output is flushed and put in place.
    auto written = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      written_ = true;
      changed_.notify_all();
    };
    CaptureListing(emulatorPath, option, targetPath, FileRole::kListing,
                   {started, {}, [this] { return stop_.load(); }, written});
  });
}

StreamedCapture::~StreamedCapture() {
  if (capture_.valid()) {
    stop_ = true;
    capture_.wait();
  }
  if (readingPath_ != temporaryPath_) {
    std::remove(readingPath_.c_str());
    DropLeftoverFile(readingPath_);
  }
}

std::string StreamedCapture::ReadingPath() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return ended_ || !readingPath_.empty(); });
  return readingPath_;
}

bool StreamedCapture::Open(InputFile& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (opened_.IsOpen()) {
    file = std::move(opened_);
    return true;
  }
  int error = 0;
  return !readingPath_.empty() && file.Open(readingPath_, error);
}

bool StreamedCapture::WaitForEnd(int milliseconds) {
  Look();
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return written_ || ended_; });
}

bool StreamedCapture::HasEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_ || ended_;
}

void StreamedCapture::WaitForFirstBytes() {
  FileStamp stamp;
  while (!HasEnded() && (!StampOfFile(readingPath_, stamp) || stamp.size == 0)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return written_ || ended_; });
  }
}

bool StreamedCapture::WroteNothing() const {
  FileStamp stamp;
  // An output cut back to nothing was written all the same.
  return readingPath_.empty() || (!sawBytes_ && readingPath_ != temporaryPath_ &&
                                  StampOfFile(readingPath_, stamp) && stamp.size == 0);
}

void StreamedCapture::Finish() {
  capture_.get();
  CheckUnchanged();
}

bool StreamedCapture::Watch() {
  int error = 0;
  return watched_.IsOpen() || (!readingPath_.empty() && watched_.Open(readingPath_, error));
}

// The output never holds less than it was ever seen or read to hold, as an emulator only adds to
// its output.
void StreamedCapture::CheckSize() {
  const std::uint64_t size = watched_.SizeHint();
  if (size < largest_) throw ShrunkListing(targetPath_);
  largest_ = size;
  if (size > 0) sawBytes_ = true;
}

bool StreamedCapture::SamplesHold(bool every) {
  const std::size_t count = every ? samples_.size() : std::min(samples_.size(), kSamplesPerLook);
  for (std::size_t i = 0; i < count; ++i) {
    const Sample& sample = samples_[(nextLooked_ + i) % samples_.size()];
    looked_.resize(sample.bytes.size());
    if (watched_.ReadAt(sample.end - sample.bytes.size(), looked_.data(), looked_.size()) !=
            looked_.size() ||
        looked_ != sample.bytes) {
      return false;
    }
  }
  if (!samples_.empty()) nextLooked_ = (nextLooked_ + count) % samples_.size();
  return true;
}

void StreamedCapture::Reached(std::uint64_t end, std::string_view bytes) {
  if (!Watch()) return;
  largest_ = std::max(largest_, end);
  CheckSize();
  if (!samples_.empty() && end < samples_.back().end + spacing_) return;
  if (samples_.size() == kMaxSamples) {
    for (std::size_t i = 1; i < samples_.size() / 2; ++i) samples_[i] = std::move(samples_[2 * i]);
    samples_.resize(kMaxSamples / 2);
    spacing_ = samples_.back().end / samples_.size();
  }
  const std::size_t kept = std::min(bytes.size(), kSampleBytes);
  samples_.push_back(Sample{end, std::string(bytes.substr(bytes.size() - kept))});
}

// The reading has caught up with the emulator: the output is as long as it ever was, and holds
// what the reading read where it took its samples (a few at each look, each in turn; every one
// once the emulator has ended).
void StreamedCapture::Look() {
  if (!Watch()) return;
  CheckSize();
  if (!SamplesHold(false)) throw ShrunkListing(targetPath_);
}

// The listing as it ended holds what the reading found where it was looked at.
void StreamedCapture::CheckUnchanged() {
  if (!watched_.IsOpen()) return;
  if (watched_.SizeHint() < largest_ || !SamplesHold(true)) throw ShrunkListing(targetPath_);
}

}  // namespace fp
