// The category index: loaded from a file by the line-list rules and read by section and key as
// the INI rules say: the last section of a name answers, from its own lines, the last line of a
// key answers, names are compared upper-cased.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "text/text.h"

namespace {

// One section of the reference model; upperKeys holds the upper-cased form of keys at the same
// index.
struct PlainSection {
  std::string upperName;
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;  // key as written, value
  std::vector<std::string> upperKeys;
};

// Builds the model straight from the lines: trimmed blank and ';' lines are skipped, a bracketed
// line starts a new section even when its name repeats, and a line with "=" adds a key to the
// latest section; key lines before any section are dropped.
std::vector<PlainSection> PlainIndex(const fp::fuzz::Lines& lines, const fp::Collation& collation) {
  std::vector<PlainSection> sections;
  for (const std::string& raw : lines) {
    std::string_view line = fp::Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name(fp::Trim(line.substr(1, line.size() - 2)));
      sections.push_back({collation.Upper(name), name, {}, {}});
    } else if (!sections.empty() && line.find('=') != std::string_view::npos) {
      std::size_t eq = line.find('=');
      std::string key(fp::Trim(line.substr(0, eq)));
      sections.back().upperKeys.push_back(collation.Upper(key));
      sections.back().keys.emplace_back(key, fp::Trim(line.substr(eq + 1)));
    }
  }
  return sections;
}

// Searches from the last section back, so the last section of a name answers; if that section
// lacks the key the answer is "Error", without falling back to an earlier section of that name.
std::string PlainRead(const std::vector<PlainSection>& sections, std::string_view section,
                      std::string_view key, const fp::Collation& collation) {
  const std::string upperSection = collation.Upper(section);
  const std::string upperKey = collation.Upper(key);
  for (auto s = sections.rbegin(); s != sections.rend(); ++s) {
    if (s->upperName != upperSection) continue;
    // Counts k down from size - 1 to 0 without wrapping the unsigned index, so the last line of a
    // key wins.
    for (std::size_t k = s->keys.size(); k-- > 0;) {
      if (s->upperKeys[k] == upperKey) return s->keys[k].second;
    }
    return "Error";
  }
  return "Error";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fp::fuzz::Check;
  // Both collations are built once and kept for all inputs.
  static const std::unique_ptr<fp::Collation> root = fp::MakeCollation("");
  static const std::unique_ptr<fp::Collation> turkish = fp::MakeCollation("tr_TR");
  if (size == 0) return 0;
  const fp::Collation& collation = (data[0] & 1) ? *turkish : *root;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fp::fuzz::Lines lines = fp::fuzz::PlainSplitLines(text);
  // The round trip through a file costs a large buffer; one input in four takes it.
  const bool fromFile = (data[0] & 6) == 6;
  const auto index =
      fromFile ? fp::CategoryIndex::Load(fp::fuzz::WriteScratch("Catver.ini", text), collation)
               : std::make_shared<const fp::CategoryIndex>(lines, collation);
  const std::vector<PlainSection> sections = PlainIndex(lines, collation);

  std::vector<std::pair<std::string, std::string>> probes = {
      {"Category", "pacman"}, {"VerAdded", "pacman"}, {"", ""}};
  // Up to 16 sections are all probed; beyond that about eight evenly spaced ones, e.g. 40 sections
  // gives step 5, probing 0, 5 … 35.
  const std::size_t step = sections.size() <= 16 ? 1 : sections.size() / 8;
  for (std::size_t i = 0; i < sections.size(); i += step) {
    const PlainSection& s = sections[i];
    // A missing key and a flipped-case section name with an empty key test the fallback and
    // case-blind section matching.
    probes.emplace_back(s.name, "missing");
    probes.emplace_back(fp::fuzz::FlipCase(s.name), "");
    const std::size_t keyStep = s.keys.size() <= 16 ? 1 : s.keys.size() / 8;
    for (std::size_t k = 0; k < s.keys.size(); k += keyStep) {
      probes.emplace_back(s.name, s.keys[k].first);
      probes.emplace_back(fp::fuzz::FlipCase(s.name), fp::fuzz::FlipCase(s.keys[k].first));
    }
  }
  for (const auto& [section, key] : probes) {
    // The index's default "Error" matches the model's answer for anything absent.
    Check(index->ReadValue(section, key, "Error", collation) ==
              PlainRead(sections, section, key, collation),
          "category value", section + " / " + key);
  }
  return 0;
}
