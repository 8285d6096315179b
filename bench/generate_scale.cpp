// Writes a MAME-scale listing set: the source listing repeated N times with every copy's set
// names renamed consistently (name, cloneof and romof lines, the details table's first column,
// the category file's keys), plus a favourites file and, optionally, ROM folders.
//
// Usage: generate_scale SOURCE_FOLDER OUT_FOLDER N [--roms]
// SOURCE_FOLDER holds ListInfo.txt, ListDetails.txt and Catver.ini.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Names of copy k: copy 0 keeps the originals; later copies get unique names of at most eight
// characters, so that they still fit the details table's name columns.
class Renamer {
 public:
  explicit Renamer(const std::vector<std::string>& originals) : originals_(originals) {
    for (const auto& name : originals) used_.insert(name);
  }

  const std::string& Name(const std::string& original, int copy) {
    if (copy == 0) return original;
    auto key = original + '\n' + std::to_string(copy);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    std::string candidate = original.substr(0, 5);
    candidate.append(Code(copy, 3));
    while (!used_.insert(candidate).second) {
      candidate.assign(1, 'z');
      candidate.append(Code(counter_++, 7));
    }
    return names_[key] = candidate;
  }

 private:
  static std::string Code(long value, int width) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string code(width, '0');
    for (int i = width - 1; i >= 0; --i, value /= 36) code[i] = kDigits[value % 36];
    return code;
  }

  const std::vector<std::string>& originals_;
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, std::string> names_;
  long counter_ = 0;
};

std::string Trimmed(const std::string& text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  std::size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: generate_scale SOURCE_FOLDER OUT_FOLDER N [--roms]\n";
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path out = argv[2];
  const int copies = std::stoi(argv[3]);
  const bool roms = argc > 4 && std::string(argv[4]) == "--roms";
  fs::create_directories(out);

  const auto listing = ReadLines(source / "ListInfo.txt");
  const auto details = ReadLines(source / "ListDetails.txt");
  const auto catver = ReadLines(source / "Catver.ini");

  // Every set name of the listing: the name line after a block start.
  std::vector<std::string> sets;
  std::unordered_set<std::string> known;
  for (std::size_t i = 0; i + 1 < listing.size(); ++i) {
    if ((listing[i] == "game (" || listing[i] == "resource (") &&
        listing[i + 1].rfind("\tname ", 0) == 0) {
      sets.push_back(listing[i + 1].substr(6));
      known.insert(sets.back());
    }
  }
  Renamer renamer(sets);
  auto rename = [&](const std::string& name, int copy) -> std::string {
    return known.count(name) ? renamer.Name(name, copy) : name;
  };

  std::vector<std::string> games;  // every game name written, in order
  {
    std::ofstream file(out / "ListInfo.tmp", std::ios::binary);
    for (int copy = 0; copy < copies; ++copy) {
      bool nameNext = false;
      bool inGame = false;
      for (const std::string& line : listing) {
        if (nameNext && line.rfind("\tname ", 0) == 0) {
          std::string name = rename(line.substr(6), copy);
          if (inGame) games.push_back(name);
          file << "\tname " << name << '\n';
        } else if (line.rfind("\tcloneof ", 0) == 0) {
          file << "\tcloneof " << rename(line.substr(9), copy) << '\n';
        } else if (line.rfind("\tromof ", 0) == 0) {
          file << "\tromof " << rename(line.substr(7), copy) << '\n';
        } else {
          file << line << '\n';
        }
        nameNext = line == "game (" || line == "resource (";
        if (nameNext) inGame = line == "game (";
      }
    }
  }
  {
    std::ofstream file(out / "ListDetails.tmp", std::ios::binary);
    for (int copy = 0; copy < copies; ++copy) {
      for (const std::string& line : details) {
        std::string name = Trimmed(line.substr(0, 8));
        if (!known.count(name)) {
          if (copy == 0) file << line << '\n';
          continue;
        }
        std::string renamed = rename(name, copy);
        renamed.resize(std::max<std::size_t>(8, renamed.size()), ' ');
        file << renamed << (line.size() > 8 ? line.substr(8) : std::string()) << '\n';
      }
    }
  }
  {
    std::ofstream file(out / "Catver.ini", std::ios::binary);
    for (const std::string& line : catver) {
      std::size_t eq = line.find('=');
      std::string key = eq == std::string::npos ? std::string() : Trimmed(line.substr(0, eq));
      if (eq == std::string::npos || !known.count(key)) {
        file << line << "\r\n";
        continue;
      }
      for (int copy = 0; copy < copies; ++copy) {
        file << rename(key, copy) << line.substr(eq) << "\r\n";
      }
    }
  }
  {
    std::ofstream file(out / "tarvolinfav.txt", std::ios::binary);
    for (std::size_t i = 0; i < games.size(); i += 50) file << '|' << games[i] << "|\r\n";
  }
  if (roms) {
    // Two folders of about half the games each: one holds every other game, the other the same
    // number of sets that are not in the listing, with a decoy folder among them.
    fs::create_directories(out / "roms_a");
    fs::create_directories(out / "roms_b");
    for (std::size_t i = 0; i < games.size(); i += 2) {
      std::ofstream(out / "roms_a" / (games[i] + ".zip"));
      std::ofstream(out / "roms_b" / ("absent" + std::to_string(i) + ".zip"));
    }
    if (games.size() > 1) fs::create_directories(out / "roms_b" / (games[1] + ".zip"));
  }
  std::printf("%zu games, %d copies\n", games.size(), copies);
  return 0;
}
