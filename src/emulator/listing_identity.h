#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace fp {

// A file that runs when the emulator is started, and its stamp.
struct ProgramFile {
  std::string path;
  FileStamp stamp;
  bool operator==(const ProgramFile&) const = default;
};

// What runs when the emulator's file is started (through its links): the file itself and, where
// it is a shell script whose one command hands over to another program (exec PROGRAM "$@", the
// program named by an absolute path or found on PATH), that program, followed as far as such
// scripts go. A script's own content is in its stamp, which every write changes.
struct EmulatorFiles {
  // False when the file cannot be asked, or is a script whose program cannot be known: no
  // listing can then be known to be of its build.
  bool known = false;
  bool script = false;
  FileStamp emulator;
  std::vector<ProgramFile> runs;
};
EmulatorFiles FilesThatRun(const std::string& emulatorPath);

// Which build of the emulator wrote the XML listing of the working folder: the executable's path
// and file stamp, the stamps of what it hands over to, and its "-version" answer, with the stamp
// of the listing it wrote. Kept in a small text file beside the listing (kListXmlIdentityFile),
// so that a later run with the same build reads that listing instead of having the emulator
// write it again.
struct ListingIdentity {
  std::string emulatorPath;
  FileStamp emulator;
  std::vector<ProgramFile> runs;
  std::string version;
  FileStamp listing;

  bool operator==(const ListingIdentity&) const = default;

  std::string Text() const;
  // Nothing when the text is not one that Text() writes.
  static std::optional<ListingIdentity> FromText(const std::string& text);
};

// The emulator's answer to "-version", its first line alone; nothing when it does not answer
// (it cannot be started, or fails).
std::optional<std::string> AskVersion(const std::string& emulatorPath);

// Whether the XML listing at `path` ends with its closing element (blanks may follow): a listing
// cut short (a full disk, an emulator ended half way) does not. Only its last bytes are read.
bool ListingEndsWhole(const std::string& path);

// The identity kept in `identityPath` when it names this emulator file and what it hands over to
// as they stand now, whatever became of the listing; nothing otherwise.
std::optional<ListingIdentity> KeptIdentityOfEmulator(const std::string& emulatorPath,
                                                      const std::string& identityPath);

// The identity kept in `identityPath` when it names this emulator file, what it hands over to and
// the listing as they stand now, and the listing ends whole; nothing otherwise. Its version is
// still to be compared with the emulator's answer.
std::optional<ListingIdentity> KeptIdentity(const std::string& emulatorPath,
                                            const std::string& listingPath,
                                            const std::string& identityPath);

// Writes the identity file for the listing the emulator has just written, whole or not at all:
// `identity` holds the emulator's path, its files as they were before it wrote and its version.
// Raises the failures of AtomicFileWriter.
void KeepListingIdentity(ListingIdentity identity, const std::string& listingPath,
                         const std::string& identityPath);

// Removes the identity file, so that the listing beside it is never taken again.
void ForgetListingIdentity(const std::string& identityPath);

}  // namespace fp
