// The details index: the listing is read by the text-file rules and every lookup answers as the
// first entry of an equal name, by the collation, would.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "text/text.h"

namespace {

using fp::fuzz::Check;

struct Entry {
  std::string name;
  std::string value;
};

// An entry is the text name "=" value, looked up by its text before the first "=".
Entry EntryOf(std::string_view line) {
  std::string name(fp::Trim(line.substr(0, 8)));
  std::string value(line.size() > 9 ? fp::Trim(line.substr(9, 10)) : std::string_view());
  std::string text = name + "=" + value;
  std::size_t eq = text.find('=');
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// Every lookup answers as the first entry of an equal name would.
void CheckLookups(const fp::DetailsIndex& index, const fp::fuzz::Lines& lines,
                  const fp::Collation& collation) {
  std::vector<Entry> entries;
  std::vector<std::string> keys;
  for (const std::string& l : lines) {
    entries.push_back(EntryOf(l));
    keys.push_back(collation.SortKey(entries.back().name));
  }
  // Probe with names as written and in the other letter case. Equal names have equal sort keys
  // (the favourites target holds the keys against the comparison itself).
  std::vector<std::string> probes;
  const std::size_t step = entries.size() <= 64 ? 1 : entries.size() / 32;
  for (std::size_t i = 0; i < entries.size(); i += step) {
    probes.push_back(entries[i].name);
    probes.push_back(fp::fuzz::FlipCase(entries[i].name));
  }
  probes.push_back("");
  probes.push_back("missing");
  for (const std::string& probe : probes) {
    const std::string key = collation.SortKey(probe);
    std::string expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (keys[i] == key) {
        expected = entries[i].value;
        break;
      }
    }
    Check(index.Find(probe) == expected, "details lookup", probe);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<fp::Collation> collation = fp::MakeCollation("");
  fp::fuzz::ChunkedInput input = fp::fuzz::LayOut(data, size);
  const fp::fuzz::Lines lines = fp::fuzz::PlainTextFileLines(input.text);
  // A round trip through the file reader costs two large buffers; half the inputs take it.
  if (size > 0 && (data[0] & 1) != 0) {
    const std::string path = fp::fuzz::WriteScratch("ListDetails.tmp", input.text);
    fp::TextFileReader reader(path);
    std::string line;
    for (const std::string& expected : lines) {
      Check(reader.ReadLine(line), "text file ends early", expected);
      Check(line == expected, "text file line", line);
    }
    Check(!reader.ReadLine(line), "text file goes past its end", line);
    CheckLookups(fp::DetailsIndex::Build(path, *collation), lines, *collation);
  } else {
    fp::DetailsIndex index(*collation);
    for (const std::string& line : lines) index.AddLine(line);
    CheckLookups(index, lines, *collation);
  }
  return 0;
}
