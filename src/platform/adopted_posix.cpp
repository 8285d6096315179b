// The processes an emulator left behind, which come to the tool as it is their subreaper.

#include "platform/adopted_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/leftovers.h"

namespace fp {
namespace {

// The first 4 KiB of a small file of the system's, such as a process's status line.
bool ReadSmallText(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  text.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

// Ends and collects every adopted process there is now; true when there was one. A process
// collected hands its own children to the tool before it can be collected, so that the next
// round finds them.
bool EndAdoptedNow(pid_t self, pid_t ownGroup) {
  bool found = false;
  bool listed = false;
  for (const std::string& entry : ListFolder("/proc", listed)) {
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    if (!ReadSmallText("/proc/" + entry + "/stat", stat)) continue;
    // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    int ppid = 0, group = 0;
    char state = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &group) != 3) {
      continue;
    }
    if (ppid != self || group == ownGroup || IsLeftoverChild(group)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(entry));
    ::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    found = true;
  }
  return found;
}

// Whether no process of `group` is left, not even one that has ended and waits to be collected:
// whatever its members started has then come to the tool already.
bool GroupGone(pid_t group) {
  return ::kill(-group, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::mutex& ChildrenMutex() {
  static std::mutex* children = new std::mutex;
  return *children;
}

void BecomeSubreaper() {
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

// Members of the group killed a moment ago may still be ending, and hand their children to the
// tool only then: until the group is gone, a few rounds must find nothing, a little apart.
void EndAdopted(pid_t group) {
  const pid_t self = ::getpid();
  const pid_t ownGroup = ::getpgrp();
  for (int quiet = 0, round = 0; quiet < 3 && round < 200; ++round) {
    if (EndAdoptedNow(self, ownGroup)) {
      quiet = 0;
      continue;
    }
    if (GroupGone(group)) return;
    ++quiet;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace fp
