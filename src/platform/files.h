#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fp {

// System error codes in the numbering the error texts use (2 not found, 3 bad path, 4 too many
// open files, 5 access denied); other failures keep the system's own number.
enum : int {
  kErrorFileNotFound = 2,
  kErrorInvalidName = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorDiskFull = 101,
};

// "Stream write error", saying "(Disk full)" when the write failed for lack of space.
std::string WriteErrorText(int code);

// The text of an input/output failure with the given system error code.
std::string IoErrorText(int code);

// A regular file opened for reading with shared access (a folder, a FIFO or a device is refused
// as access denied). Not copyable; movable.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path`; on failure returns false and sets `error` to a system error code.
  bool Open(const std::string& path, int& error);
  bool IsOpen() const { return handle_ != kNoHandle; }
  // Reads up to `size` bytes; returns the count (0 at the end) or -1 with `error` set.
  std::ptrdiff_t Read(char* data, std::size_t size, int& error);
  // Reads `size` bytes, fewer where the file ends or a read fails first; returns how many.
  std::size_t ReadFull(char* data, std::size_t size);
  // Moves to an absolute offset; false on failure.
  bool Seek(std::uint64_t offset);
  // The file's size as it stands now, 0 when unknown; only a hint for buffers, as the file may
  // still grow or shrink.
  std::uint64_t SizeHint() const;
  void Close();
  // The bytes from `offset` on, up to `size` of them: fewer where the file ends or a read fails,
  // none where it cannot be moved there.
  std::string ReadAt(std::uint64_t offset, std::size_t size);
  // The same into `data`; returns how many. Where Read goes on afterwards is not said.
  std::size_t ReadAt(std::uint64_t offset, char* data, std::size_t size);

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

// Writes a file whole or not at all: the bytes go to a temporary file beside the target, which is
// flushed to disk and renamed over the target by Commit(), so that not even a crash of the system
// can leave the target torn or empty. Raises "Cannot create file <name>" (the name as given to
// the constructor) when the file cannot be created or put in place, and "Stream write error"
// (WriteErrorText) when the bytes cannot be written. An uncommitted writer removes its temporary
// file.
class AtomicFileWriter {
 public:
  AtomicFileWriter(const std::string& path, const std::string& shownName);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(std::string_view bytes);
  // Every byte has been given: the system starts writing them to disk, so that several files
  // finished before they are committed reach the disk together.
  void Finish();
  // Waits until the bytes are on disk, then renames the file over the target. The rename itself
  // is made lasting by FlushFolder.
  void Commit();

 private:
  void Flush();
  void Discard();
  // 0 when every byte was written, else the system error code (kErrorDiskFull for lack of space).
  static int WriteHandle(std::intptr_t handle, const char* data, std::size_t size);

  std::string path_;
  std::string shownName_;
  std::string tempPath_;
  std::intptr_t handle_ = -1;
  // Small enough to come from the heap and be reused from file to file.
  static constexpr std::size_t kBufferSize = 64 << 10;
  std::string buffer_;
};

// Makes the renames into `folder` lasting: after it, a crash of the system no longer brings back
// the files they replaced. Where the system cannot flush a folder, nothing happens.
void FlushFolder(const std::string& folder);

// Holds a folder for one run at a time: while one lock holds it, no other lock (in this process
// or another) can take it. The hold ends with the object, or with the process however it ends.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False when another lock holds the folder. A folder the system cannot lock (one that cannot
  // be opened) is taken as it is.
  bool TryLock(const std::string& folder);

 private:
  std::intptr_t handle_ = -1;
};

// What tells one content of a regular file from another without reading it: its size, its last
// modification, and where the system has them, its identity on the disk and the time of its
// last change of any kind (which no program can set back).
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  std::uint64_t identity = 0;
  std::int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when `path` names no regular file that can be asked.
bool StampOfFile(const std::string& path, FileStamp& stamp);

// True when `path` names an existing regular file (a folder of that name does not count).
bool FileExists(const std::string& path);
// True when `path` names an existing folder.
bool FolderExists(const std::string& path);
// True when `path` names anything at all: a file, a folder, a device, a pipe.
bool PathExists(const std::string& path);
// Which folder on which disk `path` names, the same for every name of one folder (links,
// aliases); false when it names no folder that can be asked.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FolderIdentity&) const = default;
};
bool IdentityOfFolder(const std::string& path, FolderIdentity& identity);
// A second name `link` for the existing file `existing`, which keeps its content reachable
// whatever becomes of the first name; false where the system or its disk has no such names.
bool LinkFile(const std::string& existing, const std::string& link);
// The process's current folder, without a trailing separator (unless it is a root); empty when
// it has no name by which it could be opened (deleted, or deeper than the system's path limit).
std::string CurrentFolder();
// Makes `folder` the process's current folder; false when it cannot be entered.
bool EnterFolder(const std::string& folder);

// Path rules of the host system.
char PathSeparator();
// The folder part of a path: up to and including its last separator (empty when none).
std::string FolderPart(const std::string& path);
// The file-name part of a path: after its last separator.
std::string FileNamePart(const std::string& path);
// Folder followed by the separator and the name (a folder ending in a separator is not mended).
std::string JoinPath(const std::string& folder, const std::string& name);
// True when `path` is absolute on this system.
bool IsAbsolutePath(const std::string& path);
// `path` made absolute against `base` when it is relative.
std::string AbsolutePath(const std::string& path, const std::string& base);

// The names of the entries of a folder (no "." or ".."); `ok` false when it cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder, bool& ok);

// The names of the regular files in a folder, as FileExists judges them (a symbolic link counts by
// what it points to); `ok` false when the folder cannot be listed.
std::vector<std::string> ListFolderFiles(const std::string& folder, bool& ok);
// One entry of a folder as the system lists it: a file (a symbolic link counts by what it points
// to) with its size, a folder, or something else (a broken link, a device, a pipe).
enum class EntryKind { kFile, kFolder, kOther };
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;  // of a file; 0 for the others
};
// Every entry of a folder (no "." or ".."), in the system's order; `ok` false when it cannot be
// listed. Without `sizes`, files are told from folders alone: where the system's listing says
// the kind, no file is looked up.
enum class EntrySizes { kWanted, kNotWanted };
std::vector<FolderEntry> ListFolderEntries(const std::string& folder, bool& ok,
                                           EntrySizes sizes = EntrySizes::kWanted);

// The form under which this system matches a file name: names with equal keys name one file.
std::string FileNameKey(std::string_view name);

// Whether the system keeps the SSE registers of a program across task switches, so that SSE2 code
// may run where the processor has it (systems older than the processors' SSE do not).
bool SystemKeepsSseRegisters();

}  // namespace fp
