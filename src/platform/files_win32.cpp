#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "platform/replace_win32.h"
#include "platform/run_error.h"

namespace fp {
namespace {

// The error texts are numbered as Windows numbers its errors; only the few that the texts name
// under another number are moved.
int MapLastError(DWORD code) {
  switch (code) {
    case ERROR_HANDLE_EOF:
      return 100;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return 101;
    default:
      return static_cast<int>(code);
  }
}

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The position after the folder part: past the last "\" or ":".
std::size_t FolderEnd(const std::string& path) {
  std::size_t pos = path.find_last_of("\\:");
  return pos == std::string::npos ? 0 : pos + 1;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Calls a Win32 function that fills a buffer and answers the length it needed.
template <typename Fill>
std::string FilledString(Fill fill) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD length = fill(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::string();
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

template <typename Visit>
bool VisitFolder(const std::string& folder, Visit visit) {
  std::string pattern = folder.empty() ? std::string(".") : folder;
  if (!IsSeparator(pattern.back()) && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string_view name(found.cFileName);
    if (name != "." && name != "..") visit(found);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return true;
}

}  // namespace

bool ReplaceByRename(const std::string& from, const std::string& to) {
  // Returns only once the rename is on disk: Windows flushes no folder on its own request.
  return ::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void FlushFolder(const std::string&) {
  // Each rename was written through by ReplaceByRename.
}

// Windows locks no folder for a program's own use: the lock is a mutex named after the folder's
// identity on its volume (two names of one folder, a short one included, give one lock), which
// exists only while a run holds it, and which the system removes with the last handle to it.
bool FolderLock::TryLock(const std::string& folder) {
  HANDLE handle = ::CreateFileA(folder.empty() ? "." : folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known) return true;
  char name[96];
  std::snprintf(name, sizeof name, "Global\\frontend-parser-run-%08lx-%08lx-%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name);
  // One that exists, or that belongs to another user, is another run's.
  if (mutex == nullptr) return ::GetLastError() != ERROR_ACCESS_DENIED;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return true;
}

FolderLock::~FolderLock() {
  if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
}

bool InputFile::Open(const std::string& path, int& error) {
  Close();
  if (path.empty()) {
    error = kErrorFileNotFound;
    return false;
  }
  // Others may go on writing, renaming and removing the file: a listing is read while the
  // emulator writes it, and put in place (or removed) while it is still open here.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = MapLastError(::GetLastError());
    return false;
  }
  // Only a file on a disk is read: a pipe or a device ("CON", "COM1") could keep the run
  // waiting for ever.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    error = kErrorAccessDenied;
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

std::ptrdiff_t InputFile::Read(char* data, std::size_t size, int& error) {
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD read = 0;
  if (!::ReadFile(AsHandle(handle_), data, chunk, &read, nullptr)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    error = MapLastError(code);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(read);
}

bool InputFile::Seek(std::uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = ::SetFilePointer(AsHandle(handle_), static_cast<LONG>(offset & 0xFFFFFFFFu), &high,
                               FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR);
}

std::uint64_t InputFile::SizeHint() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(AsHandle(handle_), &size) || size.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

void InputFile::Close() {
  if (handle_ != kNoHandle) {
    ::CloseHandle(AsHandle(handle_));
    handle_ = kNoHandle;
  }
}

AtomicFileWriter::AtomicFileWriter(const std::string& path, const std::string& shownName)
    : path_(path), shownName_(shownName) {
  const std::string folder = FolderPart(path);
  const std::string name = FileNamePart(path);
  // Names differ between processes by their id and within one by a running number.
  static unsigned counter = 0;
  const DWORD seed = ::GetCurrentProcessId() * 7919u + ::GetTickCount();
  CreateLeftoverFile([&]() -> std::string {
    for (int attempt = 0; attempt < 100 && handle_ == -1; ++attempt) {
      tempPath_ =
          folder + "." + name + "." + std::to_string((seed + ++counter) % 1000000) + ".part";
      HANDLE file = ::CreateFileA(tempPath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        handle_ = reinterpret_cast<std::intptr_t>(file);
      } else if (::GetLastError() != ERROR_FILE_EXISTS) {
        break;
      }
    }
    return handle_ != -1 ? tempPath_ : std::string();
  });
  if (handle_ == -1) {
    HoldWhileStopping();  // a request to stop has begun: nothing more is written
    throw RunError("Cannot create file " + shownName_);
  }
  buffer_.reserve(kBufferSize);
}

int AtomicFileWriter::WriteHandle(std::intptr_t handle, const char* data, std::size_t size) {
  if (WriteAll(AsHandle(handle), data, size)) return 0;
  const DWORD error = ::GetLastError();
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return kErrorDiskFull;
  return error == 0 ? -1 : static_cast<int>(error);
}

void AtomicFileWriter::Finish() {
  Flush();
  std::string().swap(buffer_);
}

void AtomicFileWriter::Commit() {
  Flush();
  HANDLE file = AsHandle(handle_);
  handle_ = -1;
  // On disk before the rename: otherwise a crash could keep the rename and lose the bytes.
  const bool flushed = ::FlushFileBuffers(file) != 0;
  const bool written = ::CloseHandle(file) != 0 && flushed;
  const bool placed = written && ReplaceByRename(tempPath_, path_);
  if (!placed) ::DeleteFileA(tempPath_.c_str());
  DropLeftoverFile(tempPath_);
  if (!placed) HoldWhileStopping();  // the file may have been removed by a request to stop
  if (!written) throw RunError("Stream write error");
  if (!placed) throw RunError("Cannot create file " + shownName_);
}

void AtomicFileWriter::Discard() {
  if (handle_ != -1) {
    ::CloseHandle(AsHandle(handle_));
    handle_ = -1;
    ::DeleteFileA(tempPath_.c_str());
    DropLeftoverFile(tempPath_);
  }
}

bool StampOfFile(const std::string& path, FileStamp& stamp) {
  if (path.empty()) return false;
  HANDLE file = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileType(file) == FILE_TYPE_DISK &&
                     ::GetFileInformationByHandle(file, &info) &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  ::CloseHandle(file);
  if (!known) return false;
  auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  stamp.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  stamp.modified = static_cast<std::int64_t>(
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  stamp.identity = join(info.nFileIndexHigh, info.nFileIndexLow) ^
                   (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 20);
  stamp.changed = static_cast<std::int64_t>(
      join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime));
  return true;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IdentityOfFolder(const std::string& path, FolderIdentity& identity) {
  if (path.empty()) return false;
  // Backup semantics open folders as well as files.
  HANDLE folder = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(folder, &info) &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::CloseHandle(folder);
  if (!known) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool PathExists(const std::string& path) {
  return !path.empty() && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool LinkFile(const std::string& existing, const std::string& link) {
  return ::CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
}

std::string CurrentFolder() {
  return FilledString(
      [](DWORD size, char* buffer) { return ::GetCurrentDirectoryA(size, buffer); });
}

bool EnterFolder(const std::string& folder) {
  return ::SetCurrentDirectoryA(folder.c_str()) != 0;
}

char PathSeparator() {
  return '\\';
}

std::string FolderPart(const std::string& path) {
  return path.substr(0, FolderEnd(path));
}

std::string FileNamePart(const std::string& path) {
  return path.substr(FolderEnd(path));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

bool IsAbsolutePath(const std::string& path) {
  // "C:\..." or a share "\\server\...".
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

std::string AbsolutePath(const std::string& path, const std::string& base) {
  if (path.empty() || IsAbsolutePath(path)) return path;
  // "\games" is on the base's drive; "D:games" names its own drive and is left to the system.
  if (IsSeparator(path[0])) {
    return (base.size() >= 2 && base[1] == ':') ? base.substr(0, 2) + path : path;
  }
  if (path.size() >= 2 && path[1] == ':') return path;
  if (!base.empty() && (IsSeparator(base.back()) || base.back() == ':')) return base + path;
  return base + "\\" + path;
}

std::vector<std::string> ListFolder(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  ok = VisitFolder(folder,
                   [&](const WIN32_FIND_DATAA& found) { names.emplace_back(found.cFileName); });
  return names;
}

std::vector<std::string> ListFolderFiles(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  ok = VisitFolder(folder, [&](const WIN32_FIND_DATAA& found) {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      names.emplace_back(found.cFileName);
  });
  return names;
}

std::vector<FolderEntry> ListFolderEntries(const std::string& folder, bool& ok,
                                           EntrySizes /*sizes: listed with the names*/) {
  std::vector<FolderEntry> entries;
  ok = VisitFolder(folder, [&](const WIN32_FIND_DATAA& found) {
    FolderEntry& listed = entries.emplace_back();
    listed.name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      listed.kind = EntryKind::kFolder;
    } else {
      listed.kind = EntryKind::kFile;
      listed.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  });
  return entries;
}

std::string FileNameKey(std::string_view name) {
  // File names match regardless of letter case.
  std::string key(name);
  if (!key.empty()) ::CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

bool SystemKeepsSseRegisters() {
  // Asked by name, as older systems (the 9x family among them) may not have the call; without
  // it the answer is no, which costs speed only.
  using IsFeaturePresent = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  const auto present = kernel ? reinterpret_cast<IsFeaturePresent>(reinterpret_cast<void*>(
                                    ::GetProcAddress(kernel, "IsProcessorFeaturePresent")))
                              : nullptr;
  constexpr DWORD kSse2 = 10;  // PF_XMMI64_INSTRUCTIONS_AVAILABLE
  return present != nullptr && present(kSse2) != FALSE;
}

}  // namespace fp
