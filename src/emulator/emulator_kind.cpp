#include "emulator/emulator_kind.h"

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace fp {
namespace {

// Reads exactly `size` bytes at the current position; false when the file ends or fails first.
bool ReadExact(InputFile& file, unsigned char* data, std::size_t size) {
  return file.ReadFull(reinterpret_cast<char*>(data), size) == size;
}

bool ReadWordAt(InputFile& file, std::uint64_t offset, std::uint16_t& word) {
  unsigned char bytes[2];
  if (file.ReadAt(offset, reinterpret_cast<char*>(bytes), sizeof bytes) != sizeof bytes)
    return false;
  word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

}  // namespace

const char* ExecutableKindName(ExecutableKind kind) {
  switch (kind) {
    case ExecutableKind::kDos:
      return "DOS";
    case ExecutableKind::kWin16:
      return "Win16";
    case ExecutableKind::kWin32:
      return "Win32";
    case ExecutableKind::kHost:
      return "Host";
    case ExecutableKind::kNoFmt:
      break;
  }
  return "NoFmt";
}

ExecutableKind ProbeExecutableKind(const std::string& path) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return ExecutableKind::kNoFmt;
  unsigned char magic[4];
  if (!ReadExact(file, magic, 2)) return ExecutableKind::kNoFmt;
  if (magic[0] == '#' && magic[1] == '!') return ExecutableKind::kHost;
  if (magic[0] == 0x7F && magic[1] == 'E') {
    bool elf = ReadExact(file, magic + 2, 2) && magic[2] == 'L' && magic[3] == 'F';
    return elf ? ExecutableKind::kHost : ExecutableKind::kNoFmt;
  }
  if (magic[0] != 'M' || magic[1] != 'Z') return ExecutableKind::kNoFmt;

  // Only an MZ header whose relocation table starts at 64 or later leaves room for a new-style
  // header; of its four-byte offset at 60 the low half alone is taken.
  std::uint16_t relocations = 0;
  std::uint16_t headerOffset = 0;
  std::uint16_t signature = 0;
  if (!ReadWordAt(file, 24, relocations) || relocations < 0x40) return ExecutableKind::kDos;
  if (!ReadWordAt(file, 60, headerOffset) || !ReadWordAt(file, headerOffset, signature)) {
    return ExecutableKind::kDos;
  }
  if (signature == 0x454E) return ExecutableKind::kWin16;  // "NE"
  if (signature == 0x4550) return ExecutableKind::kWin32;  // "PE"
  return ExecutableKind::kDos;
}

}  // namespace fp
