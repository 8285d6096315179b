#include "emulator/listing_identity.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/process.h"
#include "platform/program_search.h"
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

// The first bytes of a file, up to `size` of them; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path, std::size_t size) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) return {};
  return file.ReadAt(0, size);
}

// --- What a script hands over to ---------------------------------------------------------------

// Far more than a script that only hands over takes; a longer one does more.
constexpr std::size_t kMostScriptBytes = 4096;
// How many scripts that hand over to the next one are followed.
constexpr int kMostHandOvers = 8;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The text up to the first blank, taken off `text` with the blanks after it.
std::string_view TakeWord(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  while (end < text.size() && IsBlank(text[end])) ++end;
  text.remove_prefix(end);
  return word;
}

// "#!" and a POSIX shell, straight or through env, with options that change nothing it runs.
bool IsShellLine(std::string_view line) {
  if (line.substr(0, 2) != "#!") return false;
  line.remove_prefix(2);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  std::string interpreter(TakeWord(line));
  if (FileNamePart(interpreter) == "env") interpreter = TakeWord(line);
  static constexpr std::string_view kShells[] = {"sh", "dash", "bash", "ksh", "mksh", "zsh"};
  const std::string shell = FileNamePart(interpreter);
  if (std::find(std::begin(kShells), std::end(kShells), shell) == std::end(kShells)) return false;
  while (!line.empty()) {
    const std::string_view option = TakeWord(line);
    if (option.size() < 2 || option[0] != '-' ||
        option.find_first_not_of("efuvx", 1) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// One word of the shell without expansions, taken off `text` with the blanks after it: plain
// characters, '...' and "..." with nothing in them the shell would expand; false for any other.
bool TakeLiteralWord(std::string_view& text, std::string& word) {
  static constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-,:@%";
  word.clear();
  std::size_t i = 0;
  while (i < text.size() && !IsBlank(text[i])) {
    const char quote = text[i];
    if (quote == '\'' || quote == '"') {
      const std::size_t close = text.find(quote, i + 1);
      if (close == std::string_view::npos) return false;
      const std::string_view inside = text.substr(i + 1, close - i - 1);
      if (quote == '"' && inside.find_first_of("$`\\!") != std::string_view::npos) return false;
      word += inside;
      i = close + 1;
    } else if (kPlain.find(quote) != std::string_view::npos) {
      word += quote;
      ++i;
    } else {
      return false;
    }
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  text.remove_prefix(i);
  return !word.empty();
}

// The program a shell script hands over to with its one command, exec PROGRAM "$@" (blank lines
// and comments aside); nothing for any other script.
std::optional<std::string> HandedOverTo(std::string_view script) {
  if (script.find('\0') != std::string_view::npos) return std::nullopt;
  std::size_t end = script.find('\n');
  if (!IsShellLine(script.substr(0, end))) return std::nullopt;
  std::optional<std::string> program;
  while (end != std::string_view::npos) {
    script.remove_prefix(end + 1);
    end = script.find('\n');
    std::string_view line = Trim(script.substr(0, end));
    if (line.empty() || line.front() == '#') continue;
    std::string word;
    if (program || TakeWord(line) != "exec" || !TakeLiteralWord(line, word) ||
        TakeWord(line) != "\"$@\"" || !line.empty()) {
      return std::nullopt;
    }
    program = std::move(word);
  }
  if (!program || IsAbsolutePath(*program)) return program;
  // Only a bare name is looked for on PATH; one relative to the current folder is not known.
  std::string found = FindOnSearchPath(*program);
  if (found.empty()) return std::nullopt;
  return found;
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

EmulatorFiles FilesThatRun(const std::string& emulatorPath) {
  EmulatorFiles files;
  if (!StampOfFile(emulatorPath, files.emulator)) return files;
  std::string path = emulatorPath;
  for (int handOvers = 0;; ++handOvers) {
    const std::string head = ReadSmallFile(path, kMostScriptBytes + 1);
    if (head.substr(0, 2) != "#!") break;
    files.script = true;
    const std::optional<std::string> next =
        handOvers < kMostHandOvers && head.size() <= kMostScriptBytes ? HandedOverTo(head)
                                                                      : std::nullopt;
    ProgramFile program;
    if (!next || !StampOfFile(*next, program.stamp)) return files;
    program.path = *next;
    files.runs.push_back(std::move(program));
    path = *next;
  }
  files.known = true;
  return files;
}

// Each file the emulator hands over to is two lines between its own stamp and its version.
std::string ListingIdentity::Text() const {
  std::string text =
      std::string(kHeader) + "\nemulator " + emulatorPath + "\nstamp " + StampText(emulator) + "\n";
  for (const ProgramFile& program : runs) {
    text += "runs " + program.path + "\nstamp " + StampText(program.stamp) + "\n";
  }
  return text + "version " + version + "\nlisting " + StampText(listing) + "\n";
}

std::optional<ListingIdentity> ListingIdentity::FromText(const std::string& text) {
  const LineList lines = SplitLines(text);
  ListingIdentity identity;
  std::string_view value;
  if (lines.size() < 5 || lines.size() % 2 == 0 || lines[0] != kHeader) return std::nullopt;
  if (!After(lines[1], "emulator", value)) return std::nullopt;
  identity.emulatorPath.assign(value);
  if (!After(lines[2], "stamp", value) || !StampFromText(value, identity.emulator)) {
    return std::nullopt;
  }
  std::size_t at = 3;
  for (; at + 2 < lines.size(); at += 2) {
    ProgramFile& program = identity.runs.emplace_back();
    if (!After(lines[at], "runs", value)) return std::nullopt;
    program.path.assign(value);
    if (!After(lines[at + 1], "stamp", value) || !StampFromText(value, program.stamp)) {
      return std::nullopt;
    }
  }
  if (!After(lines[at], "version", value)) return std::nullopt;
  identity.version.assign(value);
  if (!After(lines[at + 1], "listing", value) || !StampFromText(value, identity.listing)) {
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

std::optional<ListingIdentity> KeptIdentityOfEmulator(const std::string& emulatorPath,
                                                      const std::string& identityPath) {
  const EmulatorFiles emulator = FilesThatRun(emulatorPath);
  if (!emulator.known) return std::nullopt;
  // More than an identity takes.
  std::optional<ListingIdentity> kept =
      ListingIdentity::FromText(ReadSmallFile(identityPath, 64 << 10));
  if (!kept || kept->emulatorPath != emulatorPath || kept->emulator != emulator.emulator ||
      kept->runs != emulator.runs) {
    return std::nullopt;
  }
  return kept;
}

std::optional<ListingIdentity> KeptIdentity(const std::string& emulatorPath,
                                            const std::string& listingPath,
                                            const std::string& identityPath) {
  FileStamp listing;
  if (!FileExists(identityPath) || !StampOfFile(listingPath, listing)) return std::nullopt;
  std::optional<ListingIdentity> kept = KeptIdentityOfEmulator(emulatorPath, identityPath);
  if (!kept || kept->listing != listing || !ListingEndsWhole(listingPath)) return std::nullopt;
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
