// The favourites list: a name is a favourite exactly when a line equals "|name|" by the
// collation, whichever mix of simple and other texts the file holds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fp::fuzz::Check;
  static const std::unique_ptr<fp::Collation> root = fp::MakeCollation("");
  static const std::unique_ptr<fp::Collation> tailored = fp::MakeCollation("sv_SE");
  if (size == 0) return 0;
  const fp::Collation& collation = (data[0] & 1) ? *tailored : *root;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fp::LineList lines = fp::fuzz::PlainSplitLines(text);
  // The round trip through a file costs a large buffer; one input in four takes it.
  const bool fromFile = (data[0] & 6) == 6;
  const std::string path = fromFile ? fp::fuzz::WriteScratch("tarvolinfav.txt", text) : "";
  if (fromFile) Check(fp::LoadLineList(path) == lines, "favourites lines");
  const fp::Favourites favourites =
      fromFile ? fp::Favourites::Load(path, collation) : fp::Favourites(lines, collation);

  // Probe with the text between the bars of each line, as written and in the other case, and
  // with each line whole.
  std::vector<std::string> probes = {"", "|"};
  const std::size_t step = lines.size() <= 24 ? 1 : lines.size() / 12;
  for (std::size_t i = 0; i < lines.size(); i += step) {
    const std::string& line = lines[i];
    std::string inner = line.size() >= 2 ? line.substr(1, line.size() - 2) : line;
    probes.push_back(inner);
    probes.push_back(fp::fuzz::FlipCase(inner));
    probes.push_back(line);
  }
  for (const std::string& name : probes) {
    const std::string key = "|" + name + "|";
    bool expected = false;
    for (const std::string& line : lines) {
      if (collation.Compare(line, key) == 0) {
        expected = true;
        break;
      }
    }
    Check(favourites.IsFavourite(name) == expected, "favourite", name);
    // Equal texts have equal sort keys, which the lookups rely on.
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
      bool equal = collation.Compare(lines[i], key) == 0;
      Check(equal == (collation.SortKey(lines[i]) == collation.SortKey(key)), "sort keys",
            lines[i] + " / " + key);
    }
  }
  return 0;
}
