/*
 * Writes the digest as a header (magic, version, flags), then one entry per machine and per needs
 * record, then a trailer added by Seal. Out buffers the bytes and hashes each chunk as it is
 * flushed, so the checksum covers exactly what passed through Flush. Seal therefore flushes before
 * taking Sum. The trailer goes straight to the file and is not hashed. Commit puts the file in
 * place.
 */
#include "listing/xml_digest.h"

#include "listing/xml_digest_format.h"

#include <string_view>

#include "platform/run_error.h"

namespace fp {
using namespace digest;

// The digest's bytes on their way to the file, hashed as they go.
class XmlDigestWriter::Out {
 public:
  explicit Out(AtomicFileWriter& file) : file_(file) {}
  void Number(std::uint64_t value, int bytes) { PutNumber(buffer_, value, bytes); }
  void Raw(std::string_view bytes) { buffer_.append(bytes); }
  void Text(std::string_view text) {
    Number(text.size(), 4);
    buffer_.append(text);
    // Only Text checks the size, so a chunk can exceed kChunk by a few numbers, and trailing
    // numbers wait for the next Text or Flush.
    if (buffer_.size() >= kChunk) Flush();
  }
  void Flush() {
    // Hashing each chunk before writing it keeps the checksum in the same order as the file's
    // bytes.
    checksum_.Add(buffer_.data(), buffer_.size());
    file_.Write(buffer_);
    buffer_.clear();
  }
  std::uint64_t Sum() const { return checksum_.Value(); }

 private:
  AtomicFileWriter& file_;
  std::string buffer_;
  Checksum checksum_;
};

XmlDigestWriter::XmlDigestWriter(const std::string& path, bool withNeeds)
    : file_(std::make_unique<AtomicFileWriter>(path, path)), withNeeds_(withNeeds) {
  out_ = std::make_unique<Out>(*file_);
  out_->Raw(std::string_view(kMagic, sizeof kMagic));
  out_->Number(kVersion, 4);
  // The flags are kWithNeeds only when needs entries will follow.
  out_->Number(withNeeds ? kWithNeeds : 0, 4);
}

XmlDigestWriter::~XmlDigestWriter() = default;

void XmlDigestWriter::Machine(XmlMachine& machine) {
  Out& out = *out_;
  out.Number(static_cast<unsigned char>(kMachineEntry), 1);
  // Bit 0 marks a read machine, and trait i goes to bit i + 1. Example: a read machine with traits
  // 0 and 2 set gives 1 | 2 | 8 = 11.
  std::uint64_t bits = machine.read ? 1 : 0;
  for (std::size_t i = 0; i < std::size(kTraits); ++i) {
    if (machine.traits.*kTraits[i]) bits |= std::uint64_t{2} << i;
  }
  out.Number(bits, 2);
  // A machine that was not read is only its tag and bits.
  if (!machine.read) return;
  // Each field is a 4-byte length and then its bytes, in kFields order.
  for (std::string GameRecord::*field : kFields) out.Text(machine.record.*field);
}

void XmlDigestWriter::Add(const MachineNeeds& needs) {
  Out& out = *out_;
  out.Number(static_cast<unsigned char>(kNeedsEntry), 1);
  out.Text(needs.name);
  out.Text(needs.cloneOf);
  out.Text(needs.romOf);
  out.Number(needs.roms.size(), 4);
  for (const RomNeed& rom : needs.roms) {
    out.Text(rom.name);
    out.Text(rom.merge);
    out.Text(rom.bios);
    out.Number(rom.size, 8);
    out.Number(rom.crc, 4);
    out.Number(
        static_cast<unsigned>(rom.status) | (rom.hasCrc ? 4u : 0u) | (rom.optional ? 8u : 0u), 1);
  }
  out.Number(needs.disks.size(), 4);
  for (const DiskNeed& disk : needs.disks) {
    out.Text(disk.name);
    out.Text(disk.sha1);
    out.Text(disk.merge);
    out.Number(static_cast<unsigned>(disk.status) | (disk.optional ? 8u : 0u), 1);
  }
  out.Number(needs.deviceRefs.size(), 4);
  for (std::string_view device : needs.deviceRefs) out.Text(device);
  out.Number(needs.biosSets.size(), 4);
  for (const BiosSet& set : needs.biosSets) {
    out.Text(set.name);
    out.Text(set.description);
    out.Number(set.isDefault ? 1 : 0, 1);
  }
}

void XmlDigestWriter::Finish() {
  out_->Flush();
  file_->Finish();
}

void XmlDigestWriter::Seal(const std::string& listingPath) {
  out_->Flush();
  FileStamp stamp;
  std::uint64_t part = 0;
  // Either failure raises the open message, before any trailer is written.
  if (!StampOfFile(listingPath, stamp) || !PartHash(listingPath, stamp.size, part)) {
    throw RunError("Cannot open file " + listingPath);
  }
  // The trailer is the magic again, then four 8-byte numbers: listing size, modification time,
  // part hash and checksum.
  std::string trailer(kMagic, sizeof kMagic);
  PutNumber(trailer, stamp.size, 8);
  PutNumber(trailer, static_cast<std::uint64_t>(stamp.modified), 8);
  PutNumber(trailer, part, 8);
  PutNumber(trailer, out_->Sum(), 8);
  file_->Write(trailer);
  file_->Finish();
}

void XmlDigestWriter::Commit() {
  file_->Commit();
}

}  // namespace fp
