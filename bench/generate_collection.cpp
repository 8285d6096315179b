// Writes a ROM collection for every arcade game of an XML listing, in the split layout: each
// game's set holds its own ROMs (those not merged from a parent or BIOS), its parents, BIOS sets
// and devices have sets of their own, and each dumped disk is a CHD header in its set's folder.
// The ROMs are zero-filled: in zip archives (deflated, each entry's directory giving the listing's
// CRC) or as sparse files in set folders.
//
// Usage: generate_collection LISTXML OUT_FOLDER zip|folder
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "emulator/machine_needs.h"
#include "listing/xml_game_source.h"
#include "platform/collation.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// The deflated form of `size` zero bytes, made once per size.
const std::string& DeflatedZeros(std::uint64_t size) {
  static std::map<std::uint64_t, std::string> made;
  auto found = made.find(size);
  if (found != made.end()) return found->second;
  static const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[1 << 16];
  std::uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return made.emplace(size, std::move(out)).first->second;
}

void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct SetFile {
  std::string name;
  std::uint64_t size;
  std::uint32_t crc;
};

void WriteZip(const fs::path& path, const std::vector<SetFile>& files) {
  std::string zip;
  std::string directory;
  for (const SetFile& file : files) {
    const std::string& data = DeflatedZeros(file.size);
    std::string header;
    Put(header, 20, 2);  // version needed
    Put(header, 0, 2);   // flags
    Put(header, 8, 2);   // deflated
    Put(header, 0, 4);   // time and date
    Put(header, file.crc, 4);
    Put(header, data.size(), 4);
    Put(header, file.size, 4);
    Put(header, file.name.size(), 2);
    Put(header, 0, 2);  // no extra field
    std::string entry;
    Put(entry, 0x02014b50, 4);
    Put(entry, 20, 2);  // made by
    entry += header;
    Put(entry, 0, 2);  // comment
    Put(entry, 0, 2);  // disk
    Put(entry, 0, 2);  // internal attributes
    Put(entry, 0, 4);  // external attributes
    Put(entry, zip.size(), 4);
    directory += entry + file.name;
    Put(zip, 0x04034b50, 4);
    zip += header + file.name + data;
  }
  const std::size_t directoryAt = zip.size();
  zip += directory;
  Put(zip, 0x06054b50, 4);
  Put(zip, 0, 4);
  Put(zip, files.size(), 2);
  Put(zip, files.size(), 2);
  Put(zip, directory.size(), 4);
  Put(zip, directoryAt, 4);
  Put(zip, 0, 2);
  std::ofstream(path, std::ios::binary).write(zip.data(), static_cast<std::streamsize>(zip.size()));
}

void WriteSparse(const fs::path& path, std::uint64_t size) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

std::string ChdHeader(std::string_view sha1) {
  std::string header = std::string("MComprHD") + std::string("\0\0\0\x7c\0\0\0\x05", 8);
  header.resize(124, '\0');
  header[38] = 0x10;  // 4096 logical bytes in one hunk, the map right after the header
  header[47] = 124;
  header[58] = 0x10;
  header[62] = 0x02;
  for (std::size_t i = 0; i < 20 && 2 * i + 1 < sha1.size(); ++i) {
    header[64 + i] = header[84 + i] =
        static_cast<char>(std::stoi(std::string(sha1.substr(2 * i, 2)), nullptr, 16));
  }
  return header + std::string(4, '\0');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[3]) != "zip" && std::string(argv[3]) != "folder")) {
    std::cerr << "usage: generate_collection LISTXML OUT_FOLDER zip|folder\n";
    return 2;
  }
  const bool zip = std::string(argv[3]) == "zip";
  const fs::path out = argv[2];
  fs::create_directories(out);

  // Every machine's needs, and which machines are filed as arcade games.
  struct Keep final : fp::GameSink {
    fp::TextArena texts;
    std::vector<fp::MachineNeeds> machines;
    std::set<std::string> games;
    void Game(fp::GameRecord& record) override { games.insert(record.name); }
    fp::TextArena* NeedsTexts() override { return &texts; }
    void Needs(fp::MachineNeeds&& machine) override { machines.push_back(std::move(machine)); }
  } sink;
  const std::vector<fp::MachineNeeds>& machines = sink.machines;
  const std::set<std::string>& games = sink.games;
  const std::unique_ptr<fp::Collation> collation = fp::MakeCollation("");
  struct Quiet final : fp::ReadProgress {
    void Step() override {}
    void Reached(std::uint64_t, std::uint64_t) override {}
  } quiet;
  fp::XmlGameSource(fp::XmlFileBytes{argv[1]}, fp::MachineSelection::kArcade)
      .ReadGames(fp::GameLookups{nullptr, nullptr, collation.get()}, sink, quiet);
  std::unordered_map<std::string_view, const fp::MachineNeeds*> byName;
  for (const fp::MachineNeeds& machine : machines) byName[machine.name] = &machine;

  // The games, their chains and their devices.
  std::set<std::string_view> wanted;
  std::vector<std::string_view> pending;
  for (const std::string& game : games) pending.push_back(byName.at(game)->name);
  while (!pending.empty()) {
    const std::string_view name = pending.back();
    pending.pop_back();
    auto found = byName.find(name);
    if (found == byName.end() || !wanted.insert(name).second) continue;
    if (!found->second->romOf.empty()) pending.push_back(found->second->romOf);
    for (std::string_view device : found->second->deviceRefs) pending.push_back(device);
  }

  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::size_t sets = 0;
  for (std::string_view name : wanted) {
    const fp::MachineNeeds& machine = *byName.at(name);
    std::vector<SetFile> roms;
    std::set<std::string_view> seen;
    for (const fp::RomNeed& rom : machine.roms) {
      if (!rom.hasCrc || rom.status == fp::DumpStatus::kNoDump || !rom.merge.empty()) continue;
      if (!seen.insert(rom.name).second) continue;
      roms.push_back({std::string(rom.name), rom.size, rom.crc});
      bytes += rom.size;
    }
    const fs::path set = out / std::string(name);
    if (!roms.empty()) {
      ++sets;
      files += roms.size();
      if (zip) {
        WriteZip(out / (std::string(name) + ".zip"), roms);
      } else {
        fs::create_directories(set);
        for (const SetFile& rom : roms) WriteSparse(set / rom.name, rom.size);
      }
    }
    for (const fp::DiskNeed& disk : machine.disks) {
      if (disk.sha1.empty() || disk.status == fp::DumpStatus::kNoDump || !disk.merge.empty()) {
        continue;
      }
      fs::create_directories(set);
      const std::string header = ChdHeader(disk.sha1);
      std::ofstream(set / (std::string(disk.name) + ".chd"), std::ios::binary)
          .write(header.data(), static_cast<std::streamsize>(header.size()));
    }
  }
  std::printf("%zu arcade games, %zu sets, %llu ROM files, %.1f GB of ROMs\n", games.size(), sets,
              static_cast<unsigned long long>(files), static_cast<double>(bytes) / 1e9);
  return 0;
}
