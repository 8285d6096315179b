#include "test_support.h"

#include "platform/run_error.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fp::test {

// argv_ is filled only after every word is in words_, since growing words_ could move the strings'
// buffers; the pointers stay valid while words_ is unchanged, which is why copying is deleted. The
// trailing nullptr ends the list as execv requires.
CommandLine::CommandLine(std::string program, const std::vector<std::string>& arguments) {
  words_.push_back(std::move(program));
  words_.insert(words_.end(), arguments.begin(), arguments.end());
  for (std::string& word : words_) argv_.push_back(word.data());
  argv_.push_back(nullptr);
}

// Each attempt names a folder by a random number and the attempt index; create_directory returns
// false when the name is taken, so a clash just moves on, and after 100 clashes the constructor
// throws. canonical stores the path with symbolic links resolved.
TempFolder::TempFolder() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("fp-test-" + std::to_string(seed()) + "-" + std::to_string(attempt));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The old folder is read in the initializer, before the change; if the change throws, no object
// exists and nothing needs restoring.
CurrentFolderGuard::CurrentFolderGuard(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

CurrentFolderGuard::~CurrentFolderGuard() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starting at 1 skips the leading bar; each field runs up to the next bar, and anything after the
// last bar is dropped. For "|alpha|Alpha|" the bars at 6 and 12 give "alpha" and "Alpha"; an empty
// line gives no fields.
std::vector<std::string> FieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t begin = 1;
  for (std::size_t bar; (bar = line.find('|', begin)) != std::string::npos; begin = bar + 1) {
    fields.push_back(line.substr(begin, bar - begin));
  }
  return fields;
}

// Lines with fewer than nine fields are skipped; the name taken is the second field.
std::vector<std::string> FiledNames(const std::string& gamelist, bool availableOnly) {
  std::vector<std::string> names;
  std::istringstream lines(ReadFile(gamelist));
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = FieldsOf(line);
    // Field 9 says whether the ROM set is present.
    if (fields.size() > 8 && (!availableOnly || fields[8] == "Yes")) names.push_back(fields[1]);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Only RunError is caught: any other exception leaves this function.
std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& e) {
    return e.Message();
  }
  return "";
}

std::string SharedData(const std::string& relative) {
  std::filesystem::path path = std::filesystem::path(FP_SHARED_DATA) / relative;
  return std::filesystem::exists(path) ? path.string() : std::string();
}

std::string SharedDataAbsent(const std::string& relative) {
  return "needs real emulator data, " +
         (std::filesystem::path(FP_SHARED_DATA) / relative).lexically_normal().string() +
         ", which is not on this machine: such data is kept out of the repository, in "
         "../shared/data beside it (configure with -DFP_SHARED_DATA=FOLDER for another place)";
}

std::string Fixture(const std::string& relative) {
  return (std::filesystem::path(FP_FIXTURES) / relative).string();
}

std::string RealEmulator() {
  const char* path = "/usr/games/mame";
  std::error_code ignored;
  return !kWindows && std::filesystem::is_regular_file(path, ignored) ? path : "";
}

// Reads 4096 bytes at a time until fread returns 0; the command's exit status is discarded, and an
// empty string comes back when popen fails.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

bool RealEmulatorRequired() {
  // A Windows program under Wine cannot start Debian's emulator, so there it is never required.
  const char* required = std::getenv("FP_REQUIRE_REAL_EMULATOR");
  return !kWindows && required != nullptr && std::string(required) == "1";
}

#ifndef _WIN32
void MakeExecutable(const std::string& path) {
  namespace fs = std::filesystem;
  fs::permissions(path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
}

void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  MakeExecutable(path);
}

std::string WriteScriptEmulator(const std::filesystem::path& folder, const std::string& body) {
  const std::string path = (folder / "mame").string();
  WriteScript(path, body);
  WriteFile((folder / "mame.ini").string(), "rompath roms\n");
  return path;
}

std::string AsUnprivileged(const std::function<std::string()>& action) {
  if (::geteuid() != 0) return action();
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string message = "cannot drop privileges";
    // setgid comes first, as a process that has given up root can no longer change its group; if
    // either call fails, the child sends that message instead of running the action.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) message = action();
    ssize_t written = ::write(ends[1], message.data(), message.size());
    ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  ::close(ends[1]);
  std::string message;
  char chunk[256];
  // read returns 0 only once every write end is closed, which is why the parent closes its own
  // copy first; the loop then ends when the child exits.
  for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) message.append(chunk, n);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return message;
}

#endif

}  // namespace fp::test
