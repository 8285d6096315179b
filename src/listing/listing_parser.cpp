#include "listing/listing_parser.h"

#include "listing/keywords.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/run_error.h"
#include "text/text.h"

namespace fp {
namespace {

using namespace keywords;

// L without its first n characters.
std::string_view DropFirst(std::string_view line, std::size_t n) {
  return n >= line.size() ? std::string_view() : line.substr(n);
}

// Everything after the first double quote (the whole line when it has none), less the last
// character.
std::string_view QuotedValue(std::string_view line) {
  std::size_t quote = line.find('"');
  std::string_view rest = quote == std::string_view::npos ? line : line.substr(quote + 1);
  return rest.empty() ? rest : rest.substr(0, rest.size() - 1);
}

// Where key first stands in the line. A key that starts with a space is found by the rest of it,
// as a search by the space would stop at every word of the line.
std::size_t Find(std::string_view line, std::string_view key) {
  if (key.size() < 2 || key[0] != ' ') return line.find(key);
  for (std::size_t from = 1;; ++from) {
    from = line.find(key.substr(1), from);
    if (from == std::string_view::npos || line[from - 1] == ' ') {
      return from == std::string_view::npos ? from : from - 1;
    }
  }
}

// Appends the value after the first occurrence of key (up to a space or the line's end) to
// field. Returns false when key is absent; `atSpace` tells whether the value ended at a space.
bool AppendValueAfter(std::string_view line, std::string_view key, std::string& field,
                      bool* atSpace = nullptr) {
  std::size_t pos = Find(line, key);
  if (pos == std::string_view::npos) return false;
  std::size_t start = pos + key.size();
  std::size_t stop = line.find(' ', start);
  if (atSpace) *atSpace = stop != std::string_view::npos;
  if (stop == std::string_view::npos) stop = line.size();
  field.append(line.substr(start, stop - start));
  return true;
}

bool Has(std::string_view line, std::string_view key) {
  return Find(line, key) != std::string_view::npos;
}

// Bit i set when some occurrence of `prefix` in the line is followed by words[i]: the same as
// testing the line for each prefix + word, with one search per occurrence.
template <std::size_t N>
unsigned WordsAfter(std::string_view line, std::string_view prefix,
                    const std::string_view (&words)[N], unsigned found = 0) {
  for (std::size_t from = 0;;) {
    std::size_t at = line.substr(from).find(prefix);
    if (at == std::string_view::npos) return found;
    std::string_view rest = line.substr(from + at + prefix.size());
    for (std::size_t i = 0; i < N; ++i) {
      if (rest.substr(0, words[i].size()) == words[i]) found |= 1u << i;
    }
    from += at + 1;
  }
}

const char* StatusOf(std::string_view line, std::string_view prefix) {
  static constexpr std::string_view kWords[] = {"good", "preliminary", "imperfect"};
  static constexpr const char* kNames[] = {"Good", "Preliminary", "Imperfect"};
  unsigned found = WordsAfter(line, prefix, kWords);
  return found == 0 ? "Unknown" : kNames[std::countr_zero(found)];
}

}  // namespace

ListingParser::ListingParser(const GameLookups& lookups)
    : lookups_(lookups), categories_(lookups.category, *lookups.collation) {}

LineOutcome ListingParser::ParseListingLine(std::string_view line, std::size_t index,
                                            std::size_t count) {
  LineOutcome outcome = LineOutcome::kNothing;
  if (nameLinePending_) {
    nameLinePending_ = false;
    StartGame(line);
  }
  if (IsGameStart(line)) {
    if (index + 1 >= count) {
      throw RunError("List index out of bounds (" + std::to_string(index + 1) + ")");
    }
    // The game starts with its name line, which the next call brings.
    nameLinePending_ = true;
    gameOpen_ = true;
    return LineOutcome::kGameStart;
  }
  JudgeLine(line, outcome);
  return outcome;
}

void ListingParser::Restart() {
  record_.ClearForNewGame();
  nameLinePending_ = false;
  gameOpen_ = false;
  lookupsPending_ = false;
}

void ListingParser::StartGame(std::string_view nameLine) {
  record_.ClearForNewGame();
  record_.name.assign(DropFirst(nameLine, 6));
  lookupsPending_ = true;
}

void ListingParser::CompleteGame(LineOutcome& outcome) {
  gameOpen_ = false;
  outcome = LineOutcome::kGameComplete;
  if (!lookupsPending_) return;
  lookupsPending_ = false;
  categories_.Fill(record_.name, record_.category, record_.versionAdded);
  if (lookups_.details != nullptr) record_.details.assign(lookups_.details->Find(record_.name));
}

void ListingParser::JudgeLine(std::string_view line, LineOutcome& outcome) {
  const KeywordScan scan = ScanKeywords(line);
  if (scan.present == 0) {
    if (line == ")" && gameOpen_) CompleteGame(outcome);
    return;
  }
  switch (std::countr_zero(scan.present)) {
    case kHistory:
      return;
    case kDescription:
      record_.description.assign(QuotedValue(line));
      return;
    case kYear:
      record_.year.assign(DropFirst(line, 6));
      return;
    case kManufacturer:
      record_.manufacturer.assign(QuotedValue(line));
      return;
    case kCloneof:
      record_.cloneof.assign(DropFirst(line, scan.position[kCloneof] + 7));
      return;
    case kRomof:
      record_.romof.assign(DropFirst(line, scan.position[kRomof] + 5));
      return;
    case kVideo:
      VideoRules(line);
      return;
    case kSound:
      if (Has(line, "channels 0")) {
        record_.stereo.clear();
      } else if (Has(line, "channels 1")) {
        record_.stereo = "No";
      } else if (Has(line, "channels 2")) {
        record_.stereo = "Yes";
      }
      return;
    case kInput:
      InputRules(line);
      return;
    case kDriver:
      DriverRules(line);
      return;
    default:
      return;
  }
}

void ListingParser::VideoRules(std::string_view line) {
  record_.screen = Has(line, "screen raster")   ? "Raster"
                   : Has(line, "screen vector") ? "Vector"
                                                : "Unknown";
  record_.orientation = Has(line, "orientation vertical")     ? "Vertical"
                        : Has(line, "orientation horizontal") ? "Horizontal"
                                                              : "Unknown";
  bool atSpace = false;
  if (AppendValueAfter(line, " x ", record_.resolution, &atSpace)) {
    if (atSpace) record_.resolution.push_back('x');
    AppendValueAfter(line, " y ", record_.resolution);
  }
  if (AppendValueAfter(line, "aspectx ", record_.aspect, &atSpace)) {
    if (atSpace) record_.aspect.push_back('x');
    AppendValueAfter(line, "aspecty ", record_.aspect);
  }
  AppendValueAfter(line, " freq ", record_.refresh);
}

void ListingParser::InputRules(std::string_view line) {
  if (!Has(line, "control ")) {
    record_.control = "Buttons";
  } else {
    static constexpr std::pair<std::string_view, const char*> kControls[] = {
        {"doublejoy4way", "Double Joy 4 Way"},
        {"doublejoy8way", "Double Joy 8 Way"},
        {"joy4way", "Joy 4 Way"},
        {"joy8way", "Joy 8 Way"},
        {"dial", "Dial"},
        {"paddle", "Paddle"},
        {"stick", "Stick"},
        {"trackball", "Trackball"}};
    record_.control = "Unknown";
    for (const auto& [key, value] : kControls) {
      if (Has(line, key)) {
        record_.control = value;
        break;
      }
    }
  }
  AppendValueAfter(line, "players ", record_.players);
  AppendValueAfter(line, "coins ", record_.coins);
  AppendValueAfter(line, "buttons ", record_.buttons);
}

void ListingParser::DriverRules(std::string_view line) {
  record_.status = StatusOf(line, "status ");
  record_.colourStatus = StatusOf(line, "color ");
  record_.soundStatus = StatusOf(line, "sound ");
  // The first depth, in this order, that follows "colordeep " or "palettedepth " anywhere.
  static constexpr std::string_view kDepths[] = {"32", "24", "16", "15", "8"};
  static constexpr const char* kDepthNames[] = {"32 Bits", "24 Bits", "16 Bits", "15 Bits",
                                                "8 Bits"};
  unsigned found =
      WordsAfter(line, "palettedepth ", kDepths, WordsAfter(line, "colordeep ", kDepths));
  record_.colourDepth = found == 0 ? "Unknown" : kDepthNames[std::countr_zero(found)];
}

}  // namespace fp
