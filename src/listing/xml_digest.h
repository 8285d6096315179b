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

  // Ends the digest with the stamp of the listing at `listingPath` as it is now, and starts its
  // way to the disk. Raises the writer's failures.
  void Seal(const std::string& listingPath);
  // Puts the sealed digest in place. Raises the writer's failures.
  void Commit();

 private:
  class Out;
  std::unique_ptr<Out> out_;
  std::unique_ptr<AtomicFileWriter> file_;
  bool withNeeds_;
};

// Hands the machines (and, when `sink` asks for them, the needs) of the digest at `path` to
// `sink`, as the reading of the listing at `listingPath` would. False, before anything is handed
// on, when the digest is missing, damaged, of another format version or of another listing, or
// holds no needs when they are asked for.
bool ReadXmlDigest(const std::string& path, const std::string& listingPath, XmlMachineSink& sink);

}  // namespace fp
