#pragma once

#include <string>
#include <string_view>

namespace fp {

// Reads an environment variable; empty when unset.
std::string EnvironmentValue(const char* name);

// A path with the environment references in it replaced the way the emulator replaces them when
// it opens a path on this system: "$NAME", "${NAME}" and a leading "~" (the home folder) on POSIX
// systems, "%NAME%" on Windows. A variable that is not set gives an empty text on POSIX systems
// and stays as written on Windows.
std::string ExpandEnvironmentReferences(std::string_view path);

}  // namespace fp
