#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/replace_win32.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return handle_; }
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  void Close() {
    if (IsValid()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// A file the child inherits as one of its standard handles. The console that is made for the
// child inherits them too and may outlive it for a moment, so the files stay free to be renamed
// and deleted.
HANDLE OpenInheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates a new temporary file beside `target` with the given ending; its handle, or invalid.
HANDLE CreateTemporary(const std::string& target, const char* ending, std::string& tempPath) {
  const std::string folder = FolderPart(target);
  const std::string name = FileNamePart(target);
  static unsigned counter = 0;
  const DWORD seed = ::GetCurrentProcessId() * 7919u + ::GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + "." + name + "." + std::to_string((seed + ++counter) % 1000000) + ending;
    HANDLE file = OpenInheritable(tempPath, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// A command line that the C runtime of the started program splits back into these arguments.
void AppendQuoted(const std::string& argument, std::string& commandLine) {
  if (!commandLine.empty()) commandLine += ' ';
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    commandLine += argument;
    return;
  }
  commandLine += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they stand.
    commandLine.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    commandLine += c;
  }
  commandLine.append(backslashes * 2, '\\');
  commandLine += '"';
}

// The child's standard error, read back from its file until `sink` wants no more.
void ReadErrors(HANDLE errors, const ErrorBytes& sink) {
  if (!sink || ::SetFilePointer(errors, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return;
  }
  char chunk[16384];
  DWORD read = 0;
  while (::ReadFile(errors, chunk, sizeof chunk, &read, nullptr) && read > 0 && sink(chunk, read)) {
  }
}

// A job that ends every process in it when its last handle closes, which happens at the latest
// when the tool itself ends, however it ends; invalid where the system refuses one.
HANDLE CreateKillingJob() {
  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return INVALID_HANDLE_VALUE;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return INVALID_HANDLE_VALUE;
  }
  return job;
}

// A temporary file of a capture: removed unless it was put in place, and by EndLeftovers should
// the tool be stopped meanwhile.
class Temporary {
 public:
  Temporary(const std::string& target, const char* ending) {
    CreateLeftoverFile([&] {
      handle_.Reset(CreateTemporary(target, ending, path_));
      return handle_.IsValid() ? path_ : std::string();
    });
    if (!handle_.IsValid()) {
      path_.clear();  // a name tried, not a file made
      HoldWhileStopping();
    }
  }
  ~Temporary() {
    if (path_.empty()) return;
    handle_.Close();
    if (!placed_) ::DeleteFileA(path_.c_str());
    DropLeftoverFile(path_);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  HANDLE Get() const { return handle_.Get(); }
  const std::string& Path() const { return path_; }
  bool IsValid() const { return handle_.IsValid(); }
  // Flushed to disk, then renamed over `target`; false when either fails.
  bool PutInPlace(const std::string& target) {
    const bool flushed = ::FlushFileBuffers(handle_.Get()) != 0;
    handle_.Close();
    placed_ = flushed && ReplaceByRename(path_, target);
    return placed_;
  }

 private:
  std::string path_;
  Handle handle_;
  bool placed_ = false;
};

// Runs the program in a console of its own, shown minimised, with the given standard handles,
// and waits for it alone: its standard error is a file, not a pipe, so it never waits for the
// tool to read, and what it started does not hold the wait. The program is named on its own,
// so no part of its path is ever taken for an argument. It starts suspended, so that it is in
// its job before it can start anything itself. False when it cannot be started.
bool StartAndWait(const std::string& program, const std::vector<std::string>& arguments,
                  HANDLE input, HANDLE output, HANDLE errors, int& exitCode,
                  const std::function<void()>& running = {}, const std::function<bool()>& stop = {},
                  bool* stopped = nullptr) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_SHOWMINIMIZED;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  std::string commandLine;
  AppendQuoted(program, commandLine);
  for (const std::string& argument : arguments) AppendQuoted(argument, commandLine);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_CONSOLE | CREATE_SUSPENDED | NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &process)) {
    return false;
  }
  // A tool that runs in a job allowing no other (before Windows 8) keeps the emulator in its own.
  Handle job(CreateKillingJob());
  if (job.IsValid() && !::AssignProcessToJobObject(job.Get(), process.hProcess)) job.Close();
  if (job.IsValid()) AddLeftoverChild(reinterpret_cast<std::intptr_t>(job.Get()));
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  if (running) running();

  DWORD code = 0;
  DWORD waited;
  while ((waited = ::WaitForSingleObject(process.hProcess, stop ? 100 : INFINITE)) ==
         WAIT_TIMEOUT) {
    if (stopped && !*stopped && stop()) {
      *stopped = true;
      if (!job.IsValid() || !::TerminateJobObject(job.Get(), 1)) {
        ::TerminateProcess(process.hProcess, 1);
      }
    }
  }
  const bool ended = waited != WAIT_FAILED && ::GetExitCodeProcess(process.hProcess, &code);
  exitCode = ended ? static_cast<int>(code) : -1;
  ::CloseHandle(process.hProcess);
  if (job.IsValid()) {
    // Whatever the emulator left running ends with its capture.
    ::TerminateJobObject(job.Get(), 1);
    DropLeftoverChild(reinterpret_cast<std::intptr_t>(job.Get()));
  }
  HoldWhileStopping();
  return true;
}

}  // namespace

void EndChild(std::intptr_t child) {
  ::TerminateJobObject(reinterpret_cast<HANDLE>(child), 1);
}

CapturedRun RunCapturingOutput(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& outputPath, const CaptureWatch& watch) {
  CapturedRun result;
  Temporary output(outputPath, ".part");
  if (!output.IsValid()) throw RunError("Cannot create file " + outputPath);
  Temporary errors(outputPath, ".err");
  Handle input(OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING));
  if (!errors.IsValid() || !input.IsValid()) return result;
  result.started =
      StartAndWait(program, arguments, input.Get(), output.Get(), errors.Get(), result.exitCode,
                   watch.started ? [&] { watch.started(output.Path()); } : std::function<void()>(),
                   watch.stop, &result.stopped);
  if (!result.started) return result;
  ReadErrors(errors.Get(), watch.errors);
  if (result.exitCode != 0) return result;
  // On disk before the rename, as every file the run replaces.
  if (!output.PutInPlace(outputPath)) throw RunError("Cannot create file " + outputPath);
  return result;
}

CapturedRun RunReadingOutput(const std::string& program, const std::vector<std::string>& arguments,
                             std::string& output, std::size_t limit) {
  CapturedRun result;
  output.clear();
  // The answer goes through a file of the system's temporary folder, as the standard error of a
  // capture does.
  char folder[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) return result;
  Temporary answer(std::string(folder, length) + "frontend-parser", ".out");
  Handle input(OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING));
  Handle nowhere(OpenInheritable("NUL", GENERIC_WRITE, OPEN_EXISTING));
  if (!answer.IsValid() || !input.IsValid() || !nowhere.IsValid()) return result;
  result.started =
      StartAndWait(program, arguments, input.Get(), answer.Get(), nowhere.Get(), result.exitCode);
  if (!result.started) return result;
  if (::SetFilePointer(answer.Get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return result;
  }
  char chunk[4096];
  DWORD read = 0;
  while (output.size() < limit && ::ReadFile(answer.Get(), chunk, sizeof chunk, &read, nullptr) &&
         read > 0) {
    output.append(chunk, std::min<std::size_t>(read, limit - output.size()));
  }
  return result;
}

}  // namespace fp
