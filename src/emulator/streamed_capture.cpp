#include "emulator/streamed_capture.h"

#include <chrono>
#include <cstdio>

#include "emulator/emulator.h"
#include "platform/leftovers.h"

namespace fp {

StreamedCapture::StreamedCapture(const std::string& emulatorPath, const std::string& option,
                                 const std::string& targetPath, std::uint64_t expectedSize)
    : expectedSize_(expectedSize) {
  capture_ = std::async(std::launch::async, [this, emulatorPath, option, targetPath] {
    struct Ended {
      StreamedCapture& capture;
      ~Ended() {
        std::lock_guard<std::mutex> lock(capture.mutex_);
        capture.ended_ = true;
        capture.changed_.notify_all();
      }
    } ended{*this};
    CaptureListing(emulatorPath, option, targetPath, [this](const std::string& path) {
      InputFile file;
      int error = 0;
      file.Open(path, error);
      std::string reading = path + ".read";
      if (LinkFile(path, reading)) {
        AddLeftoverFile(reading);
      } else {
        reading = path;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      temporaryPath_ = path;
      readingPath_ = std::move(reading);
      opened_ = std::move(file);
      changed_.notify_all();
    });
  });
}

StreamedCapture::~StreamedCapture() {
  if (capture_.valid()) capture_.wait();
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
  return capture_.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

void StreamedCapture::Finish() {
  capture_.get();
}

}  // namespace fp
