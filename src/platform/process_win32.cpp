#include <windows.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_error.h"
#include "text/text.h"

namespace fp {
namespace {

// A message line longer than this is cut: it is shown to the user, not parsed.
constexpr std::size_t kMaxErrorLine = 64 * 1024;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return handle_; }
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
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

// The first non-blank line of the child's standard error, read back from its file.
std::string FirstErrorLine(HANDLE errors) {
  if (::SetFilePointer(errors, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return {};
  std::string pending;
  char chunk[4096];
  for (;;) {
    DWORD read = 0;
    bool more = ::ReadFile(errors, chunk, sizeof chunk, &read, nullptr) && read > 0;
    if (more) pending.append(chunk, read);
    std::size_t begin = 0;
    for (std::size_t lf; (lf = pending.find('\n', begin)) != std::string::npos; begin = lf + 1) {
      std::string_view line = Trim(std::string_view(pending).substr(begin, lf - begin));
      if (!line.empty()) return std::string(line.substr(0, kMaxErrorLine));
    }
    pending.erase(0, begin);
    if (!more || pending.size() > kMaxErrorLine) {
      return std::string(Trim(pending).substr(0, kMaxErrorLine));
    }
  }
}

}  // namespace

CapturedRun RunCapturingOutput(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& outputPath) {
  CapturedRun result;
  std::string tempPath;
  Handle output(CreateTemporary(outputPath, ".part", tempPath));
  if (!output.IsValid()) throw RunError("Cannot create file " + outputPath);
  std::string errorPath;
  Handle errors(CreateTemporary(outputPath, ".err", errorPath));
  Handle input(OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING));
  auto removeTemporaries = [&] {
    output.Close();
    errors.Close();
    ::DeleteFileA(tempPath.c_str());
    if (!errorPath.empty()) ::DeleteFileA(errorPath.c_str());
  };

  // The emulator runs in a console of its own, shown minimised; its standard handles are the
  // empty input, the temporary listing and the error file. The program is named on its own, so
  // no part of its path is ever taken for an argument.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_SHOWMINIMIZED;
  startup.hStdInput = input.Get();
  startup.hStdOutput = output.Get();
  startup.hStdError = errors.Get();

  std::string commandLine;
  AppendQuoted(program, commandLine);
  for (const std::string& argument : arguments) AppendQuoted(argument, commandLine);

  PROCESS_INFORMATION process{};
  if (!errors.IsValid() || !input.IsValid() ||
      !::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &process)) {
    removeTemporaries();
    return result;
  }
  result.started = true;
  ::CloseHandle(process.hThread);
  input.Close();

  // Standard error goes to a file, not a pipe, so the emulator never waits for us to read.
  DWORD exitCode = 0;
  if (::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_FAILED ||
      !::GetExitCodeProcess(process.hProcess, &exitCode)) {
    result.exitCode = -1;
  } else {
    result.exitCode = static_cast<int>(exitCode);
  }
  ::CloseHandle(process.hProcess);
  result.firstErrorLine = FirstErrorLine(errors.Get());

  if (result.exitCode != 0) {
    removeTemporaries();
    return result;
  }
  output.Close();
  errors.Close();
  ::DeleteFileA(errorPath.c_str());
  if (!::MoveFileExA(tempPath.c_str(), outputPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ::DeleteFileA(tempPath.c_str());
    throw RunError("Cannot create file " + outputPath);
  }
  return result;
}

}  // namespace fp
