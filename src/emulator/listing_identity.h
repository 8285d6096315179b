#pragma once

#include <optional>
#include <string>

#include "platform/files.h"

namespace fp {

// Which build of the emulator wrote the XML listing of the working folder: the executable's path
// and file stamp and its "-version" answer, with the stamp of the listing it wrote. Kept in a
// small text file beside the listing (kListXmlIdentityFile), so that a later run with the same
// build reads that listing instead of having the emulator write it again.
struct ListingIdentity {
  std::string emulatorPath;
  FileStamp emulator;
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

// The identity kept in `identityPath` when it names this emulator file and the listing as they
// stand now, and the listing ends whole; nothing otherwise. Its version is still to be compared
// with the emulator's answer.
std::optional<ListingIdentity> KeptIdentity(const std::string& emulatorPath,
                                            const std::string& listingPath,
                                            const std::string& identityPath);

// Writes the identity file for the listing the emulator has just written, whole or not at all:
// `identity` holds the emulator's path, its stamp as it was before it wrote and its version.
// Raises the failures of AtomicFileWriter.
void KeepListingIdentity(ListingIdentity identity, const std::string& listingPath,
                         const std::string& identityPath);

// Removes the identity file, so that the listing beside it is never taken again.
void ForgetListingIdentity(const std::string& identityPath);

}  // namespace fp
