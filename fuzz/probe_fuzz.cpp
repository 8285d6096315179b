// The executable kind, held against the header rules read straight from the bytes.

#include <cstdint>
#include <string>

#include "emulator/emulator.h"
#include "fuzz_support.h"

namespace {

using fp::ExecutableKind;

// An MZ file is DOS unless its word at 24 is at least 0x40 and the word at 60 points at "NE" or
// "PE", read little-endian. Example: 'P','E' reads as 0x4550.
ExecutableKind PlainKind(const std::uint8_t* b, std::size_t n) {
  auto word = [&](std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
  if (n < 2) return ExecutableKind::kNoFmt;
  if (b[0] == '#' && b[1] == '!') return ExecutableKind::kHost;
  // A 0x7F then 'E' without "LF" following, or shorter than four bytes, has no format.
  if (b[0] == 0x7F && b[1] == 'E') {
    return n >= 4 && b[2] == 'L' && b[3] == 'F' ? ExecutableKind::kHost : ExecutableKind::kNoFmt;
  }
  if (b[0] != 'M' || b[1] != 'Z') return ExecutableKind::kNoFmt;
  if (n < 26 || word(24) < 0x40 || n < 62) return ExecutableKind::kDos;
  const std::size_t header = word(60);  // the low half of the four-byte offset
  // An offset of 0x40 needs at least 0x42 bytes to read the two signature bytes.
  if (n < header + 2) return ExecutableKind::kDos;
  if (word(header) == 0x454E) return ExecutableKind::kWin16;
  if (word(header) == 0x4550) return ExecutableKind::kWin32;
  return ExecutableKind::kDos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every input, empty included, is written to a file and probed from there.
  const std::string path = fp::fuzz::WriteScratch(
      "mame.exe", std::string_view(reinterpret_cast<const char*>(data), size));
  const ExecutableKind kind = fp::ProbeExecutableKind(path);
  fp::fuzz::Check(kind == PlainKind(data, size), "executable kind", fp::ExecutableKindName(kind));
  return 0;
}
