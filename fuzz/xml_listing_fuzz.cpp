// The XML listing: the streaming reader, with the filter that cuts out unreported elements before
// the parser sees them, against expat reading the whole document; then the listing's records.

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "listing/lookups.h"
#include "listing/xml_listing.h"
#include "listing/xml_needs.h"
#include "listing/xml_needs_scan.h"
#include "platform/collation.h"
#include "platform/run_error.h"
#include "platform/xml_reader.h"

namespace {

using fp::fuzz::Check;

// The events as one text each. A run of text may come in any number of pieces, and the reader
// drops white space alone that follows an element it passes over: texts are compared joined and
// without their white space.
class Recorder : public fp::XmlHandler {
 public:
  void StartElement(std::string_view name, const fp::XmlAttributes& attributes) override {
    std::string event(1, '<');
    event.append(name);
    for (std::size_t i = 0; i < attributes.Count(); ++i) {
      event.append(1, ' ').append(attributes[i].name).append(1, '=').append(attributes[i].value);
    }
    Add(std::move(event));
  }
  void EndElement(std::string_view name) override { Add(std::string(1, '/').append(name)); }
  void Text(std::string_view text) override {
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

// Expat over the whole document, reporting by the reader's rules: the root, and inside a reported
// element those whose names are listed; any other element goes with all it holds.
struct PlainReading {
  const fp::XmlElementNames& reported;
  Recorder& out;
  std::size_t depth = 0;
  std::size_t skipDepth = 0;

  static void OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto& r = *static_cast<PlainReading*>(data);
    if (r.skipDepth > 0 || (r.depth > 0 && !fp::IsReportedElement(r.reported, name))) {
      ++r.skipDepth;
      return;
    }
    ++r.depth;
    std::vector<fp::XmlAttribute> attributes;
    for (; atts[0] != nullptr; atts += 2) attributes.push_back({atts[0], atts[1]});
    r.out.StartElement(name, fp::XmlAttributes(attributes.data(), attributes.size()));
  }
  static void OnEnd(void* data, const XML_Char* name) {
    auto& r = *static_cast<PlainReading*>(data);
    if (r.skipDepth > 0) {
      --r.skipDepth;
      return;
    }
    --r.depth;
    r.out.EndElement(name);
  }
  static void OnText(void* data, const XML_Char* text, int length) {
    auto& r = *static_cast<PlainReading*>(data);
    if (r.skipDepth == 0) r.out.Text(std::string_view(text, static_cast<std::size_t>(length)));
  }
};

// Hands every event to two handlers.
class Tee : public fp::XmlHandler {
 public:
  Tee(fp::XmlHandler& first, fp::XmlHandler& second) : first_(first), second_(second) {}
  void StartElement(std::string_view name, const fp::XmlAttributes& attributes) override {
    first_.StartElement(name, attributes);
    second_.StartElement(name, attributes);
  }
  void EndElement(std::string_view name) override {
    first_.EndElement(name);
    second_.EndElement(name);
  }
  void Text(std::string_view text) override {
    first_.Text(text);
    second_.Text(text);
  }

 private:
  fp::XmlHandler& first_;
  fp::XmlHandler& second_;
};

// Whether expat takes the whole document; the events go to `recorder`.
bool ReadPlainly(std::string_view document, const fp::XmlElementNames& names, Recorder& recorder) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  PlainReading reading{names, recorder};
  XML_SetUserData(parser, &reading);
  XML_SetElementHandler(parser, PlainReading::OnStart, PlainReading::OnEnd);
  XML_SetCharacterDataHandler(parser, PlainReading::OnText);
  const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) ==
                  XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

bool SameNeeds(const fp::MachineNeeds& a, const fp::MachineNeeds& b) {
  auto sameRom = [](const fp::RomNeed& x, const fp::RomNeed& y) {
    return x.name == y.name && x.merge == y.merge && x.bios == y.bios && x.size == y.size &&
           x.crc == y.crc && x.hasCrc == y.hasCrc && x.status == y.status &&
           x.optional == y.optional;
  };
  auto sameDisk = [](const fp::DiskNeed& x, const fp::DiskNeed& y) {
    return x.name == y.name && x.sha1 == y.sha1 && x.merge == y.merge && x.status == y.status &&
           x.optional == y.optional;
  };
  auto sameBios = [](const fp::BiosSet& x, const fp::BiosSet& y) {
    return x.name == y.name && x.description == y.description && x.isDefault == y.isDefault;
  };
  return a.name == b.name && a.cloneOf == b.cloneOf && a.romOf == b.romOf &&
         a.deviceRefs == b.deviceRefs &&
         std::equal(a.roms.begin(), a.roms.end(), b.roms.begin(), b.roms.end(), sameRom) &&
         std::equal(a.disks.begin(), a.disks.end(), b.disks.begin(), b.disks.end(), sameDisk) &&
         std::equal(a.biosSets.begin(), a.biosSets.end(), b.biosSets.begin(), b.biosSets.end(),
                    sameBios);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<fp::Collation> collation = fp::MakeCollation("");
  static const fp::CategoryIndex category(
      std::string_view("[Category]\nblipblop=Maze / Digging\n[VerAdded]\nblipblop=.37b5\n"),
      *collation);
  static const fp::XmlElementNames generic = {"a", "b", "machine"};
  if (size == 0) return 0;
  const fp::fuzz::ChunkedInput input = fp::fuzz::LayOut(data, size);
  const std::string path = fp::fuzz::WriteScratch("ListXml.tmp", input.text);
  // With the needs of the machines passed on, or without.
  const bool needs = (data[0] & 16) != 0;
  const fp::XmlElementNames& names = (data[0] & 8) ? generic
                                     : needs       ? fp::XmlNeeds::ReportedElements()
                                                   : fp::XmlListing::ReportedElements();

  // One reading feeds both the record of its events and the listing's records.
  fp::DetailsIndex details(*collation);
  fp::GameLookups lookups{&category, &details, collation.get()};
  fp::XmlListing listing(lookups, [](fp::GameRecord&) {});
  fp::TextArena texts;
  std::vector<fp::MachineNeeds> parsed;
  fp::XmlNeeds needsReader(texts, [&](fp::MachineNeeds& machine) {
    Check(machine.deviceRefs.size() < 2 || machine.deviceRefs[0] < machine.deviceRefs[1],
          "each device once", machine.name);
    parsed.push_back(machine);
  });
  Recorder filtered;
  Tee tee(filtered, needs ? static_cast<fp::XmlHandler&>(needsReader) : listing);
  std::string failure;
  try {
    fp::ReadXmlFile(path, names, tee);
  } catch (const fp::RunError& e) {
    failure = e.Message();
  }
  Recorder plain;
  // What the filter cuts out is never checked, so only a whole document binds the reader.
  if (ReadPlainly(input.text, names, plain)) {
    Check(failure.empty(), "a well-formed document is read", failure);
    const std::vector<std::string>& got = filtered.Events();
    const std::vector<std::string>& want = plain.Events();
    Check(got.size() == want.size(), "event counts",
          std::to_string(got.size()) + " / " + std::to_string(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
      Check(got[i] == want[i], "event", got[i] + "\n  " + want[i]);
    }
    // The scan of the markup finds what the parser finds, where no declaration of the document
    // type adds entities or attribute types.
    if (needs && !(data[0] & 8) && input.text.find("<!ENTITY") == std::string::npos &&
        input.text.find("<!ATTLIST") == std::string::npos) {
      std::vector<fp::MachineNeeds> scanned;
      fp::XmlNeedsScan scan(texts, [&](fp::MachineNeeds& machine) { scanned.push_back(machine); });
      scan.Scan(input.text);
      Check(scanned.size() == parsed.size(), "machines scanned",
            std::to_string(scanned.size()) + " / " + std::to_string(parsed.size()));
      for (std::size_t i = 0; i < parsed.size(); ++i) {
        Check(SameNeeds(scanned[i], parsed[i]), "needs scanned", parsed[i].name);
      }
    }
  } else if (!failure.empty()) {
    Check(failure.rfind("Cannot read XML file " + path + ": ", 0) == 0, "failure text", failure);
  }
  return 0;
}
