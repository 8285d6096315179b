/*
 * Holds the system-independent parts of InputFile and AtomicFileWriter, plus the error texts.
 * InputFile's full and positioned reads loop over the system Read, and moves hand the handle over
 * so that one object owns it. AtomicFileWriter gathers small writes in buffer_ and sends them
 * through WriteHandle. Any write error discards the temporary file before raising.
 */
#include "platform/files.h"
#include "platform/run_error.h"

// What the file services share on every system; the system calls are in files_<system>.cpp.
namespace fp {

std::size_t InputFile::ReadFull(char* data, std::size_t size) {
  std::size_t got = 0;
  int error = 0;
  // The loop stops at end of file (0) or on an error (-1), whose code is dropped; the count read
  // so far is returned.
  for (std::ptrdiff_t n; got < size && (n = Read(data + got, size - got, error)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::string InputFile::ReadAt(std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  bytes.resize(ReadAt(offset, bytes.data(), size));
  return bytes;
}

#ifdef _WIN32
std::size_t InputFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  return Seek(offset) ? ReadFull(data, size) : 0;
}
#endif

InputFile::~InputFile() {
  Close();
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kNoHandle;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Without this check, self-assignment would close the very handle it keeps.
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
  // Buffered bytes go out first to keep order. With 40 KiB buffered, 30 KiB more flushes the 40
  // KiB and then buffers the 30 KiB. A write of 64 KiB or more bypasses the buffer.
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    if (const int error = WriteHandle(handle_, bytes.data(), bytes.size())) {
      Discard();
      throw RunError(WriteErrorText(error));
    }
    return;
  }
  buffer_.append(bytes);
}

void AtomicFileWriter::Flush() {
  if (buffer_.empty()) return;
  if (const int error = WriteHandle(handle_, buffer_.data(), buffer_.size())) {
    Discard();
    throw RunError(WriteErrorText(error));
  }
  buffer_.clear();
}

std::string WriteErrorText(int code) {
  return code == kErrorDiskFull ? "Stream write error (" + IoErrorText(code) + ")"
                                : "Stream write error";
}

std::string IoErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

}  // namespace fp
