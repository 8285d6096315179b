// Files and folders by their paths: what stands where, the working folder, path parts, listings.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace fp {

// Follows links, since stat is used, and answers only for a regular file. Both times come out in
// nanoseconds. The identity mixes device and inode: device 2 and inode 5 give 2 × 1000003 =
// 2000006, XOR 5 = 2000003.
bool StampOfFile(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  constexpr std::int64_t kBillion = 1000000000;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds times a billion plus the nanoseconds, so 3 s and 500 ns give 3000000500.
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kBillion + st.st_mtim.tv_nsec;
  stamp.identity = static_cast<std::uint64_t>(st.st_dev) * 1000003u ^ st.st_ino;
  stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kBillion + st.st_ctim.tv_nsec;
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows links, so a link to a folder answers with the device and inode of the folder it
// leads to, and two names of one folder compare equal.
bool IdentityOfFolder(const std::string& path, FolderIdentity& identity) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.node = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool LinkFile(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0;
}

// Starts at 4096 bytes and doubles on ERANGE (4096, 8192, ...) until the name fits; any other
// failure answers an empty string.
std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  // The name must lead back to this very folder: one deleted meanwhile, one outside the process's
  // root ("(unreachable)/...") or one too deep to be opened by name has none that could be used.
  const std::string path(buffer.data());
  struct stat here {};
  struct stat named {};
  if (::stat(".", &here) != 0 || ::stat(path.c_str(), &named) != 0 || here.st_dev != named.st_dev ||
      here.st_ino != named.st_ino) {
    return std::string();
  }
  return path;
}

bool EnterFolder(const std::string& folder) {
  return ::chdir(folder.c_str()) == 0;
}

char PathSeparator() {
  return '/';
}

// Keeps the trailing slash: "a/b/c.txt" gives "a/b/" here and "c.txt" from FileNamePart. A name
// with no slash gives an empty folder and the whole path as its name, so the two parts always join
// back into the path.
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

// A relative path is put under the base with one slash between, so "x" under "/home" gives
// "/home/x" and under "/" gives "/x".
std::string AbsolutePath(const std::string& path, const std::string& base) {
  if (path.empty() || IsAbsolutePath(path)) return path;
  if (!base.empty() && base.back() == '/') return base + path;
  return base + "/" + path;
}

namespace {

// Calls `visit(dirFd, entry)` for each entry of `folder` but "." and ".."; false when the folder
// cannot be opened.
template <class Visit>
bool VisitFolder(const std::string& folder, Visit&& visit) {
  // An empty folder stands for the working folder. The descriptor handed to each visit lets
  // callers look entries up with fstatat relative to the open folder instead of building a path.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  const int dirFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") visit(dirFd, *entry);
  }
  ::closedir(dir);
  return true;
}

}  // namespace

std::vector<std::string> ListFolder(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  ok = VisitFolder(folder, [&](int, const dirent& entry) { names.emplace_back(entry.d_name); });
  return names;
}

std::vector<std::string> ListFolderFiles(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  ok = VisitFolder(folder, [&](int dirFd, const dirent& entry) {
    // d_type answers most entries without a system call. For a link or an unknown type, fstatat
    // with no flags follows the link, so a link to a regular file is listed and a broken one,
    // whose look-up fails, is not.
    bool regular = entry.d_type == DT_REG;
    if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
      // Only links and file systems that give no type cost a look-up of their own.
      struct stat st {};
      regular = ::fstatat(dirFd, entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(entry.d_name);
  });
  return names;
}

// Every entry is listed by name, but its kind and size are set only where the steps below find
// them. A FIFO, a device, or an entry whose look-up fails keeps whatever FolderEntry starts with.
std::vector<FolderEntry> ListFolderEntries(const std::string& folder, bool& ok, EntrySizes sizes) {
  std::vector<FolderEntry> entries;
  ok = VisitFolder(folder, [&](int dirFd, const dirent& entry) {
    FolderEntry& listed = entries.emplace_back();
    listed.name = entry.d_name;
    if (entry.d_type == DT_DIR) {
      listed.kind = EntryKind::kFolder;
      return;
    }
    // With sizes not wanted, a regular file needs no look-up at all.
    if (entry.d_type == DT_REG && sizes == EntrySizes::kNotWanted) {
      listed.kind = EntryKind::kFile;
      return;
    }
    // Files need their size; links and file systems that give no type need their kind too.
    struct stat st {};
    if (entry.d_type != DT_REG && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return;
    if (::fstatat(dirFd, entry.d_name, &st, 0) != 0) return;
    if (S_ISREG(st.st_mode)) {
      listed.kind = EntryKind::kFile;
      listed.size = static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      listed.kind = EntryKind::kFolder;
    }
  });
  return entries;
}

// Names are matched exactly here, letter case included.
std::string FileNameKey(std::string_view name) {
  return std::string(name);
}

bool SystemKeepsSseRegisters() {
  return true;
}

}  // namespace fp
