#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <random>

#include "platform/adopted_posix.h"
#include "platform/files.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/replace_posix.h"
#include "platform/run_error.h"

extern char** environ;

namespace fp {
namespace {

// How often the listing written so far is handed to the disk while the emulator writes it, so
// that flushing it before the rename has little left to wait for.
constexpr int kWritebackMilliseconds = 100;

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
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = TemporaryPathFor(target, random());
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

// The temporary file of a capture: removed unless it was put in place, and by EndLeftovers
// should the tool be stopped meanwhile.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::string& target) {
    CreateLeftoverFile([&] {
      fd_.Reset(CreateTemporary(target, path_));
      return fd_.Get() >= 0 ? path_ : std::string();
    });
    if (fd_.Get() < 0) HoldWhileStopping();
  }
  ~TemporaryOutput() {
    if (fd_.Get() < 0) return;
    if (!placed_) ::unlink(path_.c_str());
    DropLeftoverFile(path_);
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  int Get() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  // Flushed to disk, then renamed over `target`; false when either fails.
  bool PutInPlace(const std::string& target) {
    placed_ = SyncData(fd_.Get()) && ReplaceByRename(path_, target);
    return placed_;
  }

 private:
  std::string path_;
  Descriptor fd_;
  bool placed_ = false;
};

// The started emulator: a process group of its own, led by it, that ends with the tool.
struct Child {
  pid_t pid = -1;
  bool started = false;
};

// Starts the program with empty input, `output` as its standard output and `errors` as its
// standard error. Between fork and exec only calls that are safe in a child of a process with
// threads are made; a failed exec is reported through a pipe.
Child Start(const std::string& program, const std::vector<std::string>& arguments, int output,
            int errors) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return {};
  Descriptor statusRead(status[0]);
  Descriptor statusWrite(status[1]);
  const pid_t parent = ::getpid();

  BecomeSubreaper();
  std::unique_lock<std::mutex> recording(ChildrenMutex());
  Child child;
  child.pid = ::fork();
  if (child.pid < 0) return {};
  if (child.pid == 0) {
    ::setpgid(0, 0);
    // Ends with the tool however the tool ends, SIGKILL included; a tool already gone is seen.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0) {
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), environ);
    const int error = errno;
    ssize_t ignored = ::write(statusWrite.Get(), &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  // Either side may come first; the group must exist before anything is sent to it.
  ::setpgid(child.pid, child.pid);
  AddLeftoverChild(child.pid);
  recording.unlock();
  statusWrite.Close();
  int error = 0;
  ssize_t n;
  while ((n = ::read(statusRead.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  child.started = n == 0;
  if (!child.started) {
    std::lock_guard<std::mutex> collecting(ChildrenMutex());
    DropLeftoverChild(child.pid);
    int ignored = 0;
    while (::waitpid(child.pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  return child;
}

bool HasExited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT: the emulator stays a zombie, so its process group cannot be reused before it is
  // ended.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Where the bytes of a pipe go: true while more are wanted.
using PipeSink = bool (*)(void* context, const char* data, std::size_t size);

// Reads a pipe of the emulator's until the emulator itself exits (not until the pipe closes,
// which a program it started in the background could put off for ever), handing the listing
// written so far (`output`, when there is one) to the disk now and then.
// `stop`, when it says so, ends the emulator's group early.
bool WaitReading(pid_t pid, int pipeRead, int output, PipeSink sink, void* context,
                 const std::function<bool()>& stop = {}) {
#if defined(SYS_pidfd_open)
  const int exitWatch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  const int exitWatch = -1;  // the exit is then looked for at every pause
#endif
  pollfd watched[2] = {{pipeRead, POLLIN, 0}, {exitWatch, POLLIN, 0}};
  char chunk[16384];
  bool stopped = false;
  for (bool open = true;;) {
    const int ready = ::poll(watched, exitWatch >= 0 ? 2 : 1, kWritebackMilliseconds);
    if (!stopped && stop && stop()) {
      stopped = true;
      ::kill(-pid, SIGKILL);
    }
    if (ready < 0 && errno != EINTR) break;
    if (open && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(pipeRead, chunk, sizeof chunk);
      if (n > 0) sink(context, chunk, static_cast<std::size_t>(n));
      // At its end the pipe is no longer watched; the exit still is.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        open = false;
        watched[0].fd = -1;
      }
    }
    if (ready == 0 && output >= 0) {
#if defined(SYNC_FILE_RANGE_WRITE)
      ::sync_file_range(output, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
    if ((ready == 0 || exitWatch < 0 || (watched[1].revents & POLLIN) != 0) && HasExited(pid)) {
      break;
    }
  }
  if (exitWatch >= 0) ::close(exitWatch);
  // What the pipe holds by now is read, without waiting for more.
  ::fcntl(pipeRead, F_SETFL, ::fcntl(pipeRead, F_GETFL) | O_NONBLOCK);
  for (ssize_t n; (n = ::read(pipeRead, chunk, sizeof chunk)) > 0;) {
    if (!sink(context, chunk, static_cast<std::size_t>(n))) break;
  }
  return stopped;
}

bool ToErrorBytes(void* context, const char* data, std::size_t size) {
  auto& errors = *static_cast<ErrorBytes*>(context);
  return errors && errors(data, size);
}

struct KeptOutput {
  std::string& text;
  std::size_t limit;
};

bool ToKeptOutput(void* context, const char* data, std::size_t size) {
  auto& kept = *static_cast<KeptOutput*>(context);
  kept.text.append(data, std::min(size, kept.limit - kept.text.size()));
  return kept.text.size() < kept.limit;
}

// How the emulator ended, once it has; whatever it left running in its group is ended too.
void Collect(pid_t pid, CapturedRun& result) {
  ::kill(-pid, SIGKILL);
  std::unique_lock<std::mutex> collecting(ChildrenMutex());
  // Off the list before it is collected: once it is, its number may be given to another process.
  DropLeftoverChild(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  // What it started outside its group, and what of its group outlived it, has come to the tool.
  EndAdopted(pid);
  collecting.unlock();
  HoldWhileStopping();
  if (status != -1 && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (status != -1 && WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
    result.signalled = true;
  } else {
    result.exitCode = -1;
  }
}

}  // namespace

void EndChild(std::intptr_t child) {
  const pid_t pid = static_cast<pid_t>(child);
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

CapturedRun RunCapturingOutput(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& outputPath, const CaptureWatch& watch) {
  CapturedRun result;
  TemporaryOutput output(outputPath);
  if (output.Get() < 0) throw RunError("Cannot create file " + outputPath);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  Descriptor errorRead(AboveStandard(pipeEnds[0]));
  Descriptor errorWrite(AboveStandard(pipeEnds[1]));
  if (errorRead.Get() < 0 || errorWrite.Get() < 0) return result;

  const Child child = Start(program, arguments, output.Get(), errorWrite.Get());
  errorWrite.Close();
  if (!child.started) return result;
  result.started = true;
  if (watch.started) watch.started(output.Path());

  ErrorBytes errors = watch.errors;
  result.stopped =
      WaitReading(child.pid, errorRead.Get(), output.Get(), &ToErrorBytes, &errors, watch.stop);
  Collect(child.pid, result);
  if (watch.ended) watch.ended();
  if (result.exitCode != 0) return result;
  if (!output.PutInPlace(outputPath)) throw RunError("Cannot create file " + outputPath);
  FlushFolder(FolderPart(outputPath));
  return result;
}

CapturedRun RunReadingOutput(const std::string& program, const std::vector<std::string>& arguments,
                             std::string& output, std::size_t limit) {
  CapturedRun result;
  output.clear();
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  Descriptor outputRead(AboveStandard(pipeEnds[0]));
  Descriptor outputWrite(AboveStandard(pipeEnds[1]));
  Descriptor nowhere(AboveStandard(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
  if (outputRead.Get() < 0 || outputWrite.Get() < 0 || nowhere.Get() < 0) return result;

  const Child child = Start(program, arguments, outputWrite.Get(), nowhere.Get());
  outputWrite.Close();
  if (!child.started) return result;
  result.started = true;
  KeptOutput kept{output, limit};
  WaitReading(child.pid, outputRead.Get(), -1, &ToKeptOutput, &kept);
  Collect(child.pid, result);
  return result;
}

}  // namespace fp
