#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "emulator/machine_needs.h"
#include "listing/xml_listing.h"
#include "listing/xml_machine.h"
#include "platform/files.h"

namespace fp {

// A compact digest of an XML listing, kept beside it so that a later run with the same emulator
// build need not parse 270 MB again: every machine as the reading made it (XmlMachine) and, when
// they were read, every machine's needs, in the listing's order. It ends with the stamp of the
// listing it came from (size, modification time, a hash of its first and last MiB), its own
// format version and a checksum of all before, and is trusted only when all of them agree.

// Writes a digest as the listing is read; nothing is put in place until Commit.
class XmlDigestWriter final : public XmlMachineSink {
 public:
  // Raises "Cannot create file <path>" when the digest cannot be begun.
  XmlDigestWriter(const std::string& path, bool withNeeds);
  ~XmlDigestWriter() override;
  XmlDigestWriter(const XmlDigestWriter&) = delete;
  XmlDigestWriter& operator=(const XmlDigestWriter&) = delete;

  void Machine(XmlMachine& machine) override;
  void Needs(MachineNeeds&& needs) override { Add(needs); }
  void Add(const MachineNeeds& needs);

  // Every entry has been given: they start their way to the disk. Raises the writer's failures.
  void Finish();
  // Ends the digest with the stamp of the listing at `listingPath` as it is now, once the listing
  // is in place, and starts the rest of its way to the disk. Raises the writer's failures.
  void Seal(const std::string& listingPath);
  // Puts the sealed digest in place. Raises the writer's failures.
  void Commit();

 private:
  class Out;
  std::unique_ptr<Out> out_;
  std::unique_ptr<AtomicFileWriter> file_;
  bool withNeeds_;
};

// A digest found whole, of this format version and of the listing as it stands now, its file held
// open so that what is read is what was checked.
struct CheckedXmlDigest {
  std::string path;
  InputFile file;
  std::uint32_t flags = 0;
  std::uint64_t entriesEnd = 0;
};

// Checks the digest at `path` against the listing at `listingPath`; nothing when it is missing,
// damaged, of another format version or of another listing.
std::unique_ptr<CheckedXmlDigest> CheckXmlDigest(const std::string& path,
                                                 const std::string& listingPath);

// Hands the machines (and, when `sink` asks for them, the needs) of a checked digest to `sink`,
// as the reading of its listing would. False, before anything is handed on, when it holds no
// needs and they are asked for.
bool ReadXmlDigest(CheckedXmlDigest& digest, XmlMachineSink& sink);

}  // namespace fp
