// The XML listing: the reading by element path over the streamed file, with the filter that cuts
// out elements nobody takes before the parser sees them, against the same reading of the whole
// document by the parser alone; then the listing's records and needs.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "listing/lookups.h"
#include "listing/xml_listing.h"
#include "platform/collation.h"
#include "platform/run_error.h"
#include "platform/xml_reader.h"
#include "xml/xml_paths.h"

namespace {

using fp::fuzz::Check;

// The events as one text each, by rule. A run of text may come in any number of pieces: texts
// are compared joined and without their white space.
class Recorder : public fp::XmlPathHandler {
 public:
  void Start(std::size_t rule, const fp::XmlAttributes& attributes) override {
    std::string event(1, '<');
    event.append(std::to_string(rule));
    for (std::size_t i = 0; i < attributes.Count(); ++i) {
      event.append(1, ' ').append(attributes[i].name).append(1, '=').append(attributes[i].value);
    }
    Add(std::move(event));
  }
  void End(std::size_t rule) override { Add(std::string(1, '/').append(std::to_string(rule))); }
  void Text(std::size_t, std::string_view text) override {
    for (char c : text) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text_.push_back(c);
    }
  }
  const std::vector<std::string>& Events() {
    Add({});
    return events_;
  }

 private:
  void Add(std::string event) {
    if (!text_.empty()) events_.push_back(std::string(1, '"').append(text_));
    text_.clear();
    if (!event.empty()) events_.push_back(std::move(event));
  }

  std::vector<std::string> events_;
  std::string text_;
};

// The parser alone over the whole document, by the same rules; whether it takes it.
bool ReadPlainly(std::string_view document, fp::XmlPathReader& reader) {
  fp::XmlParser parser(reader.Events());
  return parser.Parse(document.data(), document.size(), true);
}

// The rules of the listing's reading, its needs' rules taken or not, or rules of no listing.
std::vector<fp::XmlPathRule> RulesOf(std::uint8_t choice, unsigned& readings) {
  static constexpr fp::XmlPathRule kGeneric[] = {
      {"", 1, true}, {"a", 1, true}, {"a/b|machine", 1, true}, {"a/b/a", 1, true}, {"machine", 1}};
  readings = 1;
  if (choice & 8) return {std::begin(kGeneric), std::end(kGeneric)};
  readings = fp::XmlListing::kRecords | ((choice & 16) ? fp::XmlListing::kNeeds : 0);
  return fp::XmlListing::PathRules();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<fp::Collation> collation = fp::MakeCollation("");
  static const fp::CategoryIndex category(
      std::string_view("[Category]\nblipblop=Maze / Digging\n[VerAdded]\nblipblop=.37b5\n"),
      *collation);
  if (size == 0) return 0;
  const fp::fuzz::ChunkedInput input = fp::fuzz::LayOut(data, size);
  const std::string path = fp::fuzz::WriteScratch("ListXml.tmp", input.text);
  unsigned readings = 1;
  const std::vector<fp::XmlPathRule> rules = RulesOf(data[0], readings);

  Recorder streamed;
  std::string failure;
  try {
    fp::XmlPathReader(rules, readings, streamed).Read({path});
  } catch (const fp::RunError& e) {
    failure = e.Message();
  }
  Recorder plain;
  fp::XmlPathReader plainReader(rules, readings, plain);
  // What the filter cuts out is never checked, so only a whole document binds the reader.
  if (ReadPlainly(input.text, plainReader)) {
    Check(failure.empty(), "a well-formed document is read", failure);
    const std::vector<std::string>& got = streamed.Events();
    const std::vector<std::string>& want = plain.Events();
    Check(got.size() == want.size(), "event counts",
          std::to_string(got.size()) + " / " + std::to_string(want.size()));
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
      Check(got[i] == want[i], "event", got[i] + "\n  " + want[i]);
    }
  } else if (!failure.empty()) {
    Check(failure.rfind("Cannot read XML file " + path + ": ", 0) == 0, "failure text", failure);
  }

  // The listing's own reading, its needs asked for or not.
  struct Machines final : fp::XmlMachineSink {
    bool wantsNeeds = false;
    fp::TextArena texts;
    void Machine(fp::XmlMachine&) override {}
    fp::TextArena* NeedsTexts() override { return wantsNeeds ? &texts : nullptr; }
    void Needs(fp::MachineNeeds&& machine) override {
      const auto& devices = machine.deviceRefs;
      for (std::size_t i = 1; i < devices.size(); ++i) {
        Check(devices[i - 1] < devices[i], "each device once", machine.name);
      }
    }
  } machines;
  machines.wantsNeeds = (readings & fp::XmlListing::kNeeds) != 0;
  try {
    fp::XmlListing(machines).Read({path});
  } catch (const fp::RunError&) {
  }
  return 0;
}
