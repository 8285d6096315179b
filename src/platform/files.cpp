#include "platform/files.h"
#include "platform/run_error.h"

// What the file services share on every system; the system calls are in files_<system>.cpp.
namespace fp {

InputFile::~InputFile() {
  Close();
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kNoHandle;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

void AtomicFileWriter::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    if (!WriteHandle(handle_, bytes.data(), bytes.size())) {
      Discard();
      throw RunError("Stream write error");
    }
    return;
  }
  buffer_.append(bytes);
}

void AtomicFileWriter::Flush() {
  if (buffer_.empty()) return;
  if (!WriteHandle(handle_, buffer_.data(), buffer_.size())) {
    Discard();
    throw RunError("Stream write error");
  }
  buffer_.clear();
}

}  // namespace fp
