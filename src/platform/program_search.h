#pragma once

#include <string>

namespace fp {

// The file a POSIX shell started now would run for the bare command `name` (one without a
// separator): the first executable regular file of that name in the folders PATH names. Empty
// when there is none, when PATH is not set, or when a folder taken relative to the current one
// comes first, as what runs then depends on the folder the shell is started in; empty on systems
// that start no scripts through a shell.
std::string FindOnSearchPath(const std::string& name);

}  // namespace fp
