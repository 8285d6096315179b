#include <dirent.h>
#include <fcntl.h>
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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = MapErrno(errno);
    return false;
  }
  // A folder opens on POSIX but cannot be read as a file; refuse it here as Windows would.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = kErrorAccessDenied;
    return false;
  }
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
  const std::string folder = FolderPart(path);
  const std::string name = FileNamePart(path);
  for (int attempt = 0; attempt < 100 && handle_ < 0; ++attempt) {
    tempPath_ = folder + "." + name + "." + std::to_string(random() % 1000000) + ".part";
    int fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = fd;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (handle_ < 0) throw RunError("Cannot create file " + shownName_);
  buffer_.reserve(kBufferSize);
}

bool AtomicFileWriter::WriteHandle(std::intptr_t handle, const char* data, std::size_t size) {
  return WriteAll(static_cast<int>(handle), data, size);
}

void AtomicFileWriter::Commit() {
  Flush();
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0) {
    ::unlink(tempPath_.c_str());
    throw RunError("Stream write error");
  }
  if (!ReplaceByRename(tempPath_, path_)) {
    ::unlink(tempPath_.c_str());
    throw RunError("Cannot create file " + shownName_);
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
  }
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

char PathSeparator() {
  return '/';
}

std::string FolderPart(const std::string& path) {
  std::size_t pos = path.rfind('/');
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileNamePart(const std::string& path) {
  std::size_t pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

std::string AbsolutePath(const std::string& path, const std::string& base) {
  if (path.empty() || IsAbsolutePath(path)) return path;
  if (!base.empty() && base.back() == '/') return base + path;
  return base + "/" + path;
}

std::vector<std::string> ListFolder(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  ok = dir != nullptr;
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::vector<std::string> ListFolderFiles(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  ok = dir != nullptr;
  if (!dir) return names;
  const int dirFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // Only links and file systems that give no type cost a look-up of their own.
      struct stat st {};
      regular = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

std::string FileNameKey(std::string_view name) {
  return std::string(name);
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace fp
