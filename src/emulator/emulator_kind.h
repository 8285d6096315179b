#pragma once

#include <string>

namespace fp {

// What the header of an executable says it is.
enum class ExecutableKind { kNoFmt = 0, kDos = 1, kWin16 = 2, kWin32 = 3, kHost = 4 };
const char* ExecutableKindName(ExecutableKind kind);

// Tells the kind from the file's headers; any read failure ends with the kind reached so far.
ExecutableKind ProbeExecutableKind(const std::string& path);

}  // namespace fp
