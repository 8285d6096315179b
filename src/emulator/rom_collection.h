#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emulator/archive_directory.h"
#include "text/text.h"

namespace fp {

// What a set holds of a ROM that is looked for.
struct RomLookup {
  bool found = false;
  std::uint64_t size = 0;  // the size of the file found
  // The CRC32 of the file found, when its archive's directory says; set folders are not read.
  bool hasCrc = false;
  std::uint32_t crc = 0;
};

// The sets that ROM folders hold, read as they are asked for: each folder is listed once, at the
// first question, each set folder and each archive's directory at most once. A set is
// "<name>.zip", "<name>.7z" or a folder "<name>", matched by name as the system matches file
// names; archives are never decompressed.
class RomCollection {
 public:
  // `folders` are absolute, each ending with the separator; a folder listed twice counts once.
  explicit RomCollection(const std::vector<std::string>& folders);
  ~RomCollection();

  // Lists the folders and reads every set on a thread of its own, for a caller that asks its
  // questions later, once it has read what to ask; the first question stops the reading where it
  // is and reads the rest as asked.
  void ReadAhead();
  RomCollection(const RomCollection&) = delete;
  RomCollection& operator=(const RomCollection&) = delete;

  // Looks for a ROM of `set` where the emulator does: in each ROM folder in turn, the file of that
  // name in the set's folder, then the set's zip, then its 7z. Inside an archive, first in the
  // order of its directory: the entry of that CRC and name, else of that CRC in a folder of the
  // archive under that name, else of that CRC under any name, else of that name, else of that
  // name in a folder of the archive; names in any letter case. The first file found is the
  // answer. An archive whose directory cannot be read holds nothing.
  RomLookup FindRom(std::string_view set, std::string_view name, std::optional<std::uint32_t> crc);

  // The CRC32 of the file of that name in the first folder of `set` that holds one, read from
  // its bytes; none when there is no such file or it cannot be read.
  std::optional<std::uint32_t> FolderFileCrc(std::string_view set, std::string_view name);

  // True when some ROM folder holds "<set>/<disk>.chd" with the header of a CHD.
  bool HasDisk(std::string_view set, std::string_view disk);

  // True when some ROM folder holds the set in any form.
  bool HasSet(std::string_view set);

 private:
  enum class Kind { kFolder, kZip, kSevenZip };
  struct Holding;  // one form of a set in one ROM folder, read when first asked for
  struct Set;

  // Lists the folders.
  void List(const std::vector<std::string>& folders);
  // Before each question: the folders listed, and the reading ahead ended.
  void Ready();
  Set* FindSet(std::string_view set);
  const Holding& Read(Holding& holding);

  std::vector<std::string> given_;  // the folders as handed in, until they are listed
  bool listed_ = false;
  std::vector<std::string> folders_;
  std::unordered_map<std::string, std::unique_ptr<Set>> sets_;  // by file-name key
  TextArena names_;
  std::atomic<bool> stopAhead_{false};
  std::future<void> ahead_;
};

}  // namespace fp
