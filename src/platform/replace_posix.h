#pragma once

#include <string>

namespace fp {

// Renames `from` over `to`; false, with errno set, when the rename fails. A regular file that
// stood at `to` is held open across the rename and closed on a thread of its own afterwards: the
// last close of a large file frees its blocks, which can keep the caller waiting on the disk for
// tens of milliseconds.
bool ReplaceByRename(const std::string& from, const std::string& to);

// Waits until what was written to `fd` is on disk; false when the disk failed.
bool SyncData(int fd);

}  // namespace fp
