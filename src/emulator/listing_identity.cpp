#include "emulator/listing_identity.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/process.h"
#include "text/text.h"

namespace fp {
namespace {

constexpr std::string_view kHeader = "emulator build of the XML listing, 1";

std::string StampText(const FileStamp& stamp) {
  return std::to_string(stamp.size) + " " + std::to_string(stamp.modified) + " " +
         std::to_string(stamp.identity) + " " + std::to_string(stamp.changed);
}

template <typename Number>
bool ReadNumber(std::string_view& text, Number& value) {
  const std::size_t end = std::min(text.find(' '), text.size());
  auto [stop, error] = std::from_chars(text.data(), text.data() + end, value);
  if (error != std::errc() || stop != text.data() + end) return false;
  text.remove_prefix(std::min(end + 1, text.size()));
  return true;
}

bool StampFromText(std::string_view text, FileStamp& stamp) {
  return ReadNumber(text, stamp.size) && ReadNumber(text, stamp.modified) &&
         ReadNumber(text, stamp.identity) && ReadNumber(text, stamp.changed) && text.empty();
}

// The rest of `line` after `key` and a blank, when it starts so.
bool After(std::string_view line, std::string_view key, std::string_view& value) {
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
    return false;
  }
  value = line.substr(key.size() + 1);
  return true;
}

// The first 64 KiB of a file, more than an identity takes; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return {};
  return file.ReadAt(0, 64 << 10);
}

// The last bytes of a file, up to `size` of them; empty when it cannot be read.
std::string TailOfFile(const std::string& path, std::size_t size) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return {};
  const std::uint64_t length = file.SizeHint();
  const std::uint64_t begin = length > size ? length - size : 0;
  return file.ReadAt(begin, static_cast<std::size_t>(length - begin));
}

}  // namespace

bool ListingEndsWhole(const std::string& path) {
  constexpr std::string_view kClosing = "</mame>";
  // Blanks after the closing element are few; a tail of them longer than this is no listing's.
  const std::string tail = TailOfFile(path, 4096);
  const std::string_view trimmed = Trim(tail);
  return trimmed.size() >= kClosing.size() &&
         trimmed.substr(trimmed.size() - kClosing.size()) == kClosing;
}

std::string ListingIdentity::Text() const {
  return std::string(kHeader) + "\nemulator " + emulatorPath + "\nstamp " + StampText(emulator) +
         "\nversion " + version + "\nlisting " + StampText(listing) + "\n";
}

std::optional<ListingIdentity> ListingIdentity::FromText(const std::string& text) {
  const LineList lines = SplitLines(text);
  ListingIdentity identity;
  std::string_view value;
  if (lines.size() != 5 || lines[0] != kHeader) return std::nullopt;
  if (!After(lines[1], "emulator", value)) return std::nullopt;
  identity.emulatorPath.assign(value);
  if (!After(lines[2], "stamp", value) || !StampFromText(value, identity.emulator)) {
    return std::nullopt;
  }
  if (!After(lines[3], "version", value)) return std::nullopt;
  identity.version.assign(value);
  if (!After(lines[4], "listing", value) || !StampFromText(value, identity.listing)) {
    return std::nullopt;
  }
  return identity;
}

std::optional<std::string> AskVersion(const std::string& emulatorPath) {
  std::string answer;
  const CapturedRun run = RunReadingOutput(emulatorPath, {"-version"}, answer, 4096);
  if (!run.started || run.exitCode != 0) return std::nullopt;
  const std::size_t end = answer.find_first_of("\r\n");
  std::string_view first = Trim(std::string_view(answer).substr(0, end));
  if (first.empty()) return std::nullopt;
  return std::string(first);
}

std::optional<ListingIdentity> KeptIdentity(const std::string& emulatorPath,
                                            const std::string& listingPath,
                                            const std::string& identityPath) {
  FileStamp emulator;
  FileStamp listing;
  if (!FileExists(identityPath) || !StampOfFile(emulatorPath, emulator) ||
      !StampOfFile(listingPath, listing)) {
    return std::nullopt;
  }
  std::optional<ListingIdentity> kept = ListingIdentity::FromText(ReadSmallFile(identityPath));
  if (!kept || kept->emulatorPath != emulatorPath || kept->emulator != emulator ||
      kept->listing != listing || !ListingEndsWhole(listingPath)) {
    return std::nullopt;
  }
  return kept;
}

void KeepListingIdentity(ListingIdentity identity, const std::string& listingPath,
                         const std::string& identityPath) {
  if (!StampOfFile(listingPath, identity.listing)) return;
  AtomicFileWriter writer(identityPath, FileNamePart(identityPath));
  writer.Write(identity.Text());
  writer.Finish();
  writer.Commit();
  FlushFolder(FolderPart(identityPath));
}

void ForgetListingIdentity(const std::string& identityPath) {
  if (FileExists(identityPath)) std::remove(identityPath.c_str());
}

}  // namespace fp
