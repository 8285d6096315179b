#pragma once

// The layout of the XML listing's digest, shared by its writer and its reader.
#include <cstdint>
#include <string>
#include <vector>

#include "listing/game_record.h"
#include "listing/machine_kind.h"
#include "platform/files.h"

namespace fp::digest {

// Bumped whenever what is kept, or how, changes: a digest of another version is never read.
inline constexpr std::uint32_t kVersion = 3;
inline constexpr char kMagic[8] = {'F', 'P', 'X', 'M', 'L', 'D', 'G', '\n'};
inline constexpr std::size_t kHeaderSize = 16;  // magic, version, flags
inline constexpr std::size_t kTrailerSize =
    40;  // magic, listing size, modified, part hash, checksum
inline constexpr std::uint32_t kWithNeeds = 1;
inline constexpr std::size_t kChunk = 1 << 20;
inline constexpr char kMachineEntry = 'M';
inline constexpr char kNeedsEntry = 'N';

// The record's fields as the listing gives them; the lookups' answers are not kept.
inline constexpr std::string GameRecord::*kFields[] = {
    &GameRecord::description, &GameRecord::name,    &GameRecord::year,    &GameRecord::manufacturer,
    &GameRecord::cloneof,     &GameRecord::romof,   &GameRecord::screen,  &GameRecord::orientation,
    &GameRecord::resolution,  &GameRecord::aspect,  &GameRecord::refresh, &GameRecord::colourDepth,
    &GameRecord::stereo,      &GameRecord::control, &GameRecord::buttons, &GameRecord::players,
    &GameRecord::coins,       &GameRecord::details, &GameRecord::status,  &GameRecord::soundStatus,
    &GameRecord::colourStatus};

// What the listing says of the machine's kind; the category file's verdict is not kept.
inline constexpr bool MachineTraits::*kTraits[] = {
    &MachineTraits::device,   &MachineTraits::bios,        &MachineTraits::mechanical,
    &MachineTraits::screen,   &MachineTraits::otherScreen, &MachineTraits::coins,
    &MachineTraits::gambling, &MachineTraits::controls,    &MachineTraits::homeParts,
    &MachineTraits::hardDisk, &MachineTraits::homeSource,  &MachineTraits::terminal};

// A checksum of a run of bytes, however it is cut into pieces, taken a word of eight bytes at a
// time: the digest it guards holds tens of megabytes.
class Checksum {
 public:
  void Add(const char* data, std::size_t size) {
    for (; size > 0 && filled_ != 0; --size) Byte(*data++);
    for (; size >= 8; data += 8, size -= 8) Word(Load(data));
    for (; size > 0; --size) Byte(*data++);
  }
  std::uint64_t Value() const {
    Checksum last = *this;
    last.Word(pending_ ^ (static_cast<std::uint64_t>(filled_) << 56));
    return last.hash_;
  }

 private:
  static std::uint64_t Load(const char* data) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    return word;
  }
  void Byte(char byte) {
    pending_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(byte)) << (8 * filled_);
    if (++filled_ == 8) {
      Word(pending_);
      pending_ = 0;
      filled_ = 0;
    }
  }
  void Word(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ULL;
    hash_ ^= hash_ >> 29;
  }

  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
  std::uint64_t pending_ = 0;
  unsigned filled_ = 0;
};

inline void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline std::uint64_t GetNumber(const char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  }
  return value;
}

// The listing's first and last MiB, hashed: a listing rewritten to the same size and time differs
// there.
inline bool PartHash(const std::string& path, std::uint64_t size, std::uint64_t& hash) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return false;
  Checksum checksum;
  for (std::uint64_t start : {std::uint64_t{0}, size > kChunk ? size - kChunk : 0}) {
    const std::string part = file.ReadAt(start, kChunk);
    if (part.empty() && size > 0) return false;
    checksum.Add(part.data(), part.size());
  }
  hash = checksum.Value();
  return true;
}

}  // namespace fp::digest
