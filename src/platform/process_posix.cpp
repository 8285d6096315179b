#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/replace_posix.h"
#include "platform/run_error.h"
#include "text/text.h"

extern char** environ;

namespace fp {
namespace {

// A message line longer than this is cut: it is shown to the user, not parsed.
constexpr std::size_t kMaxErrorLine = 64 * 1024;

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Moves a descriptor above the three standard ones, so that handing it to the child as 1 or 2
// never collides with a standard descriptor the parent happens to have closed.
int AboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// Creates the temporary file beside `target`; returns its descriptor, or -1.
int CreateTemporary(const std::string& target, std::string& tempPath) {
  std::random_device seed;
  std::mt19937 random(seed());
  const std::string folder = FolderPart(target);
  const std::string name = FileNamePart(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + "." + name + "." + std::to_string(random() % 1000000) + ".part";
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd = AboveStandard(fd);
      if (fd < 0) ::unlink(tempPath.c_str());
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

// Keeps the first non-blank line of what the child writes to standard error.
class FirstLine {
 public:
  void Add(const char* data, std::size_t size) {
    if (done_) return;
    pending_.append(data, size);
    std::size_t begin = 0;
    for (std::size_t lf; (lf = pending_.find('\n', begin)) != std::string::npos; begin = lf + 1) {
      if (Take(std::string_view(pending_).substr(begin, lf - begin))) return;
    }
    pending_.erase(0, begin);
    if (pending_.size() > kMaxErrorLine) Take(pending_);
  }

  std::string Finish() {
    if (!done_) Take(pending_);
    return line_;
  }

 private:
  bool Take(std::string_view text) {
    std::string_view trimmed = Trim(text);
    if (trimmed.empty()) return false;
    line_ = std::string(trimmed.substr(0, kMaxErrorLine));
    done_ = true;
    pending_.clear();
    return true;
  }

  std::string pending_;
  std::string line_;
  bool done_ = false;
};

}  // namespace

CapturedRun RunCapturingOutput(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& outputPath) {
  CapturedRun result;
  std::string tempPath;
  Descriptor output(CreateTemporary(outputPath, tempPath));
  if (output.Get() < 0) throw RunError("Cannot create file " + outputPath);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    ::unlink(tempPath.c_str());
    return result;
  }
  Descriptor errorRead(AboveStandard(pipeEnds[0]));
  Descriptor errorWrite(AboveStandard(pipeEnds[1]));

  // The child gets empty input, the temporary file as output and the pipe as error output; every
  // other descriptor of ours is close-on-exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errorWrite.Get(), 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = -1;
  int spawnError =
      (errorRead.Get() < 0 || errorWrite.Get() < 0)
          ? EBADF
          : ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  output.Close();
  errorWrite.Close();
  if (spawnError != 0) {
    ::unlink(tempPath.c_str());
    return result;
  }
  result.started = true;

  // Drain standard error to its end before waiting, so a talkative child never blocks on a full
  // pipe.
  FirstLine firstLine;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(errorRead.Get(), chunk, sizeof chunk);
    if (n > 0) {
      firstLine.Add(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  errorRead.Close();
  result.firstErrorLine = firstLine.Finish();

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  if (status == -1) {
    result.exitCode = -1;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
    result.signalled = true;
  } else {
    result.exitCode = -1;
  }

  if (result.exitCode != 0) {
    ::unlink(tempPath.c_str());
    return result;
  }
  if (!ReplaceByRename(tempPath, outputPath)) {
    ::unlink(tempPath.c_str());
    throw RunError("Cannot create file " + outputPath);
  }
  return result;
}

}  // namespace fp
