#pragma once

#include <string>
#include <string_view>

namespace fp {

// The system's 8-bit text encoding, in which the XML reader hands out what it reads, is UTF-8
// itself on POSIX systems; on Windows the ANSI code page, where the programs that read the
// gamelists expect 8-bit text.
//
// `utf8` in the system's 8-bit encoding, with "?" for each character it lacks: `utf8` itself where
// nothing changes (ASCII, or a UTF-8 system), else the converted text kept in `scratch`.
std::string_view SystemTextFromUtf8(std::string_view utf8, std::string& scratch);

}  // namespace fp
