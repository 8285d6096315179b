/*
 * Test helpers for checksums and archives. Crc32 computes a table-driven checksum of a byte
 * string, and ForgeRom uses the same table to make mostly-zero bytes with a chosen checksum.
 * WriteArchive writes named files and folders into a zip or 7z archive through libarchive. The
 * table is built once on first use and shared by both checksum functions.
 */
#include "archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <stdexcept>

namespace fp::test {
namespace {

const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = CrcTable()[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string ForgeRom(std::uint64_t size, std::uint32_t crc) {
  std::string bytes(size, '\0');
  // Under four bytes there is no room for the steering bytes, so the zeros come back unchanged and
  // the checksum is not reached.
  if (size < 4) return bytes;
  const auto& table = CrcTable();
  // The register after the zeros, run forward; the four table indices that lead to the wanted
  // register, found backwards from it by the top byte of each table entry.
  std::uint32_t state = ~Crc32(bytes.substr(0, size - 4));
  std::array<int, 256> byTop{};
  // The top byte of each table entry picks out that entry. After one step, the register's top byte
  // is the entry's top byte, because the shifted register's top byte is zero.
  for (int i = 0; i < 256; ++i) byTop[table[i] >> 24] = i;
  std::array<int, 4> index{};
  std::uint32_t want = ~crc;
  for (int k = 3; k >= 0; --k) {
    index[k] = byTop[want >> 24];
    // This undoes one step: the XOR removes the entry, and the shift restores the upper 24 bits of
    // the register before it. The forward pass below fixes its low byte.
    want = (want ^ table[index[k]]) << 8;
  }
  for (int k = 0; k < 4; ++k) {
    // Each byte is chosen so that the low byte of register XOR byte equals the index found
    // backwards.
    bytes[size - 4 + k] = static_cast<char>((state ^ index[k]) & 0xFF);
    state = table[index[k]] ^ (state >> 8);
  }
  if (Crc32(bytes) != crc) throw std::logic_error("forged CRC does not hold");
  return bytes;
}

void WriteArchive(const std::string& path, const std::string& format,
                  const std::vector<ArchiveFile>& files) {
  archive* a = archive_write_new();
  // Any format starting with "zip" takes the zip writer. Every other name, not only the 7z ones,
  // takes the 7z writer.
  if (format.rfind("zip", 0) == 0) {
    archive_write_set_format_zip(a);
    if (format == "zip64") archive_write_set_options(a, "zip:zip64");
  } else {
    archive_write_set_format_7zip(a);
    if (format == "7z-store") archive_write_set_options(a, "7zip:compression=store");
  }
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("cannot write " + path);
  }
  for (const ArchiveFile& file : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.name.c_str());
    // A name ending in "/" is written as a folder entry with size zero and no data.
    const bool folder = !file.name.empty() && file.name.back() == '/';
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(file.bytes.size()));
    archive_write_header(a, entry);
    if (!folder) archive_write_data(a, file.bytes.data(), file.bytes.size());
    archive_entry_free(entry);
  }
  // Closing is what finishes the archive, so its result is kept and checked only after the handle
  // is freed.
  const int closed = archive_write_close(a);
  archive_write_free(a);
  if (closed != ARCHIVE_OK) throw std::runtime_error("cannot finish " + path);
}

}  // namespace fp::test
