// Reading and writing files: the input file, whole-file replacement, the folder lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "platform/replace_posix.h"
#include "platform/run_error.h"

namespace fp {
namespace {

int MapErrno(int e) {
  switch (e) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return kErrorInvalidName;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kErrorAccessDenied;
    default:
      return e;
  }
}

// Closes the descriptors of replaced files, one after another, on a thread of its own; the
// process waits for the last of them when it ends.
class ReplacedFiles {
 public:
  ~ReplacedFiles() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void Release(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(fd);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      const int fd = pending_.back();
      pending_.pop_back();
      lock.unlock();
      ::close(fd);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

ReplacedFiles& Replaced() {
  static ReplacedFiles files;
  return files;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool InputFile::Open(const std::string& path, int& error) {
  Close();
  if (path.empty()) {
    error = kErrorFileNotFound;
    return false;
  }
  // Not blocking, so that opening a FIFO does not wait for a writer to appear.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = MapErrno(errno);
    return false;
  }
  // Only a regular file is read: a folder cannot be, and a FIFO or a device (a terminal,
  // /dev/zero) could keep the run waiting, or reading, for ever. Windows refuses them alike.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = kErrorAccessDenied;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  return true;
}

std::ptrdiff_t InputFile::Read(char* data, std::size_t size, int& error) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = MapErrno(errno);
    return -1;
  }
}

// One call where a move and a read would take two: archives and samples of a growing listing are
// read at many places.
std::size_t InputFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(static_cast<int>(handle_), data + got, size - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool InputFile::Seek(std::uint64_t offset) {
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::uint64_t InputFile::SizeHint() const {
  struct stat info;
  if (::fstat(static_cast<int>(handle_), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

void InputFile::Close() {
  if (handle_ != kNoHandle) {
    ::close(static_cast<int>(handle_));
    handle_ = kNoHandle;
  }
}

AtomicFileWriter::AtomicFileWriter(const std::string& path, const std::string& shownName)
    : path_(path), shownName_(shownName) {
  std::random_device seed;
  std::mt19937 random(seed());
  CreateLeftoverFile([&]() -> std::string {
    for (int attempt = 0; attempt < 100 && handle_ < 0; ++attempt) {
      tempPath_ = TemporaryPathFor(path, random());
      int fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        handle_ = fd;
      } else if (errno != EEXIST) {
        break;
      }
    }
    return handle_ >= 0 ? tempPath_ : std::string();
  });
  if (handle_ < 0) {
    HoldWhileStopping();  // a request to stop has begun: nothing more is written
    throw RunError("Cannot create file " + shownName_);
  }
  buffer_.reserve(kBufferSize);
}

int AtomicFileWriter::WriteHandle(std::intptr_t handle, const char* data, std::size_t size) {
  if (WriteAll(static_cast<int>(handle), data, size)) return 0;
  return errno == ENOSPC || errno == EDQUOT ? kErrorDiskFull : MapErrno(errno);
}

void AtomicFileWriter::Finish() {
  Flush();
  std::string().swap(buffer_);
#if defined(SYNC_FILE_RANGE_WRITE)
  // Only starts the writing; Commit waits for it.
  ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void AtomicFileWriter::Commit() {
  Flush();
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  // On disk before the rename: otherwise a crash could keep the rename and lose the bytes, and
  // leave an empty file where the old one was.
  const bool synced = SyncData(fd);
  // A disk that fills only as the bytes reach it says so at the flush or the close.
  const int error = errno;
  const bool written = ::close(fd) == 0 && synced;
  const bool full = !written && (error == ENOSPC || error == EDQUOT || errno == ENOSPC);
  const bool placed = written && ReplaceByRename(tempPath_, path_);
  if (!placed) ::unlink(tempPath_.c_str());
  DropLeftoverFile(tempPath_);
  if (!placed) HoldWhileStopping();  // the file may have been removed by a request to stop
  if (!written) throw RunError(WriteErrorText(full ? kErrorDiskFull : 0));
  if (!placed) throw RunError("Cannot create file " + shownName_);
}

bool SyncData(int fd) {
  for (;;) {
    if (::fdatasync(fd) == 0) return true;
    if (errno == EINTR) continue;
    // A file system that has nothing to flush, or cannot, counts as done.
    return errno == EINVAL || errno == ENOTSUP || errno == EROFS;
  }
}

bool ReplaceByRename(const std::string& from, const std::string& to) {
  // Only a regular file is opened: opening a device or a pipe could do something of its own.
  int old = -1;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    old = ::open(to.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  }
  const bool renamed = ::rename(from.c_str(), to.c_str()) == 0;
  const int error = errno;
  if (old >= 0) {
    if (renamed) {
      Replaced().Release(old);
    } else {
      ::close(old);
    }
  }
  errno = error;
  return renamed;
}

void AtomicFileWriter::Discard() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    ::unlink(tempPath_.c_str());
    DropLeftoverFile(tempPath_);
  }
}

// The lock is the system's advisory lock on the folder itself: nothing is written for it, and
// the emulator, started with no descriptor of ours, does not inherit it.
bool FolderLock::TryLock(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // A failure here leaves every file whole, old or new; only how long the renames take to last
  // is at stake, so it ends nothing.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace fp
