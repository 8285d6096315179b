#include "emulator/streamed_capture.h"

#include <chrono>
#include <cstdio>

#include "emulator/emulator.h"
#include "platform/leftovers.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// How many bytes each sample keeps, and how many samples are kept at most: the first and the
// latest ones.
constexpr std::size_t kSampleBytes = 64;
constexpr std::size_t kMaxSamples = 32;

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
      std::string reading = path + ".read";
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
    CaptureListing(emulatorPath, option, targetPath, FileRole::kListing, started,
                   [this] { return stop_.load(); });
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
  return capture_.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

bool StreamedCapture::HasEnded() const {
  return capture_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void StreamedCapture::WaitForFirstBytes() {
  FileStamp stamp;
  while (!HasEnded() && (!StampOfFile(readingPath_, stamp) || stamp.size == 0)) {
    capture_.wait_for(std::chrono::milliseconds(10));
  }
}

bool StreamedCapture::WroteNothing() const {
  FileStamp stamp;
  return readingPath_.empty() ||
         (readingPath_ != temporaryPath_ && StampOfFile(readingPath_, stamp) && stamp.size == 0);
}

void StreamedCapture::Finish() {
  capture_.get();
  CheckUnchanged();
}

std::string StreamedCapture::BytesBefore(std::uint64_t end) {
  const std::uint64_t begin = end > kSampleBytes ? end - kSampleBytes : 0;
  return watched_.ReadAt(begin, static_cast<std::size_t>(end - begin));
}

// The reading has caught up with the emulator: the output is as long as it ever was, and its
// bytes up to here are kept as a sample.
void StreamedCapture::Look() {
  int error = 0;
  if (!watched_.IsOpen() && (readingPath_.empty() || !watched_.Open(readingPath_, error))) return;
  const std::uint64_t size = watched_.SizeHint();
  const bool rewritten =
      !samples_.empty() && BytesBefore(samples_.back().end) != samples_.back().bytes;
  if (size < largest_ || rewritten) throw ShrunkListing(targetPath_);
  if (size == largest_) return;
  largest_ = size;
  if (samples_.size() == kMaxSamples) samples_.erase(samples_.begin() + 1);
  samples_.push_back(Sample{size, BytesBefore(size)});
}

// The listing as it ended holds what the reading found where it was looked at.
void StreamedCapture::CheckUnchanged() {
  if (!watched_.IsOpen()) return;
  bool same = watched_.SizeHint() >= largest_;
  for (const Sample& sample : samples_) same = same && BytesBefore(sample.end) == sample.bytes;
  if (!same) {
    throw ShrunkListing(targetPath_);
  }
}

}  // namespace fp
