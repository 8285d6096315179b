#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emulator/archive_directory.h"
#include "emulator/rom_folders.h"
#include "text/text.h"

namespace fp {

// What a set holds of a ROM that is looked for.
struct RomLookup {
  bool found = false;
  std::uint64_t size = 0;  // the size of the file found
  // The CRC32 of the file found, when its archive's directory says; a file in a set folder is
  // named instead, to be read when its CRC is wanted.
  bool hasCrc = false;
  std::uint32_t crc = 0;
  std::string folderFile;
};

// The sets that ROM folders hold, read as they are asked for: the folders are listed once
// (RomFolders), at the first question, each set folder and each archive's directory at most
// once. Archives are never decompressed.
class RomCollection {
 public:
  // `folders` are absolute, each ending with the separator; a folder listed twice counts once.
  explicit RomCollection(const std::vector<std::string>& folders);
  // The folders given by `folders` when they are first needed (on the reading ahead's thread, when
  // there is one); what it raises, the first question raises. With a `guess` of them, the reading
  // ahead reads those meanwhile, and the first question throws that away unless `folders` gives
  // the same.
  explicit RomCollection(std::function<std::vector<std::string>()> folders,
                         std::optional<std::vector<std::string>> guess = std::nullopt);
  ~RomCollection();

  // Lists the folders and reads every set they hold, on threads of their own, for a caller that
  // asks its questions later, once it has read what to ask; the first question waits for the
  // reading to end. Destroying the collection stops it where it is.
  void ReadAhead();
  // Lets the questions be answered from the guess before the folders are given, for an answer
  // that Settled confirms later; false when there is no guess.
  bool AnswerFromGuess();
  // Whether the folders given are those read; raises what giving them raises. After a wrong
  // guess the answers given before stand for nothing, and the folders given are read from now on.
  bool Settled();
  // Makes ready every answer about the sets `sets` (each once or more): after it, and until the
  // folders given turn out to be others than those guessed, FindRom, FindDisk and FileCrc answer
  // several threads at once about those sets, and about no other.
  void ReadyToShare(const std::vector<std::string_view>& sets);
  RomCollection(const RomCollection&) = delete;
  RomCollection& operator=(const RomCollection&) = delete;

  // Looks for a ROM of `set` where the emulator does: in each ROM folder in turn, the file of that
  // name in the set's folder (one that can be opened), then the set's zip, then the ROM folder's
  // own zip under "<set>/<name>", then the 7z of each. A set folder that cannot be listed is
  // asked for the file itself. Inside an archive, first in the
  // order of its directory: the entry of that CRC and name, else of that CRC in a folder of the
  // archive under that name, else of that CRC under any name, else of that name, else of that
  // name in a folder of the archive; names in any letter case. The first file found is the
  // answer. An archive whose directory cannot be read holds nothing.
  RomLookup FindRom(std::string_view set, std::string_view name, std::optional<std::uint32_t> crc);

  // The CRC32 of a file, read from its bytes; none when it cannot be read.
  static std::optional<std::uint32_t> FileCrc(const std::string& path);

  // The SHA1 the header gives of the first "<set>/<disk>.chd" of the ROM folders that the
  // emulator opens as a CHD (empty when it gives none); none when there is no such disk.
  std::optional<std::string> FindDisk(std::string_view set, std::string_view disk);
  bool HasDisk(std::string_view set, std::string_view disk) {
    return FindDisk(set, disk).has_value();
  }

 private:
  struct Holding;  // one place of a set, read when first asked for
  struct Set;

  // Lists the folders.
  void List(std::vector<std::string> folders);
  // Reads every holding of the listed sets, each once, on a few threads, stopping at stopAhead_.
  void ReadListedSets();
  // Reads those of `sets` not read yet, likewise.
  void ReadHoldings(const std::vector<Set*>& sets);
  // Before each question: the folders listed, and the reading ahead ended.
  void Ready();
  // The set of that name, made at the first question; once shared, only a set made before.
  Set* FindSet(std::string_view set);
  Set* MakeSet(std::string key, std::vector<SetPlace> places);
  // What a thread reads holdings with: where their names are kept, and the entries of one
  // archive while it is read, so that each holding keeps no more than its entries.
  struct Reading {
    explicit Reading(std::size_t namesBlock = kLargeBlock) : names(namesBlock) {}
    TextArena names;
    std::vector<ArchiveEntry> entries;
  };
  // Reads the holding at its first call.
  const Holding& Read(Holding& holding, Reading& reading);
  const Holding& Read(Holding& holding) { return Read(holding, reading_); }
  // The file of that name in a set folder, when it is there and can be opened.
  RomLookup FindInFolder(Holding& holding, std::string_view name);

  std::function<std::vector<std::string>()> given_;
  std::optional<std::vector<std::string>> guess_;
  std::vector<std::string> listed_;  // the folders listed
  bool settled_ = false;             // they are those given
  bool fromGuess_ = false;           // answers come from the guess until Settled
  bool shared_ = false;              // answers several threads at once: nothing is added
  std::unique_ptr<RomFolders> folders_;
  std::unordered_map<std::string, std::unique_ptr<Set>> sets_;  // by file-name key
  // The ROM folders' own archives, shared by every set, by path.
  std::unordered_map<std::string, std::unique_ptr<Holding>> ownArchives_;
  Reading reading_;
  std::vector<std::unique_ptr<Reading>> aheadReadings_;  // one for each thread reading ahead
  std::atomic<bool> stopAhead_{false};
  std::future<void> ahead_;
};

}  // namespace fp
