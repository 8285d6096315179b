#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "platform/xml_reader.h"
#include "test_support.h"
#include "xml/xml_file.h"
#include "xml/xml_paths.h"
#include "xml/xml_skip_filter.h"

namespace fp {
namespace {

// Writes what the reader reports as one line per event; the pieces of one text are joined.
class EventLog : public XmlPathHandler, public XmlHandler {
 public:
  void Start(std::size_t rule, const XmlAttributes& attributes) override {
    StartElement(kNames[rule], attributes);
  }
  void End(std::size_t rule) override { EndElement(kNames[rule]); }
  void Text(std::size_t, std::string_view piece) override { text_ += piece; }

  void StartElement(std::string_view name, const XmlAttributes& attributes) override {
    FlushText();
    std::string line = "<";
    line.append(name);
    for (std::size_t i = 0; i < attributes.Count(); ++i) {
      line.append(" ").append(attributes[i].name).append("=").append(attributes[i].value);
    }
    lines.push_back(line);
  }
  void EndElement(std::string_view name) override {
    FlushText();
    lines.push_back(std::string("/").append(name));
  }
  void Text(std::string_view piece) override { text_ += piece; }

  std::vector<std::string> lines;

  // The elements taken, by path, and their names in the log.
  static constexpr XmlPathRule kRules[] = {{"", 1, true},
                                           {"machine", 1, true},
                                           {"machine/description", 1, true},
                                           {"machine/input", 1, true},
                                           {"machine/input/control", 1, true}};
  static constexpr const char* kNames[] = {"mame", "machine", "description", "input", "control"};

 private:
  void FlushText() {
    if (!text_.empty()) lines.push_back("'" + text_ + "'");
    text_.clear();
  }
  std::string text_;
};

const XmlElementNames kReported = {"machine", "description", "input", "control"};

// Markup that a cutter by bytes could take for something else: ">" and quotes inside values and
// literals, "]" and ">" inside the internal subset, end tags inside comments and CDATA, nested
// elements of one name, entities of the subset, a default attribute of the subset.
const std::string kDocument =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE mame [\n"
    "<!ELEMENT mame (machine+)>\n"
    "<!ATTLIST machine name CDATA #REQUIRED isbios (yes|no) \"no\">\n"
    "<!-- a comment with ]> and \"a quote -->\n"
    "<!ENTITY maker \"Acme Sons\">\n"
    "<!ATTLIST rom note CDATA \"a > b ] c\">\n"
    "<?subset-pi \"]>\"?>\n"
    "]>\n"
    "<mame build=\"1 &gt; 0\">\n"
    "\t<machine name=\"a&amp;b\">\n"
    "\t\t<description>Tom &amp; Jerry &#x263A; &maker; \xC3\xA9</description>\n"
    "\t\t<rom name=\"x>y\" crc='\"q\"'/>\n"
    "\t\t<dipswitch name='1 > 0'>\n"
    "\t\t\t<dipvalue name=\"1\"/>\n"
    "\t\t\t<dipswitch name=\"nested\"><dipvalue name=\"2\">text</dipvalue></dipswitch>\n"
    "\t\t\t<!-- </dipswitch> -->\n"
    "\t\t\t<![CDATA[ </dipswitch> <machine> ]]>\n"
    "\t\t</dipswitch>\n"
    "\t\t<input players=\"2\"><control type=\"joy\" ways=\"4\"/><port tag=\"p\"/></input>\n"
    "\t\t<?pi skip?>\n"
    "\t\t<description>second<![CDATA[ <b>&amp;</b> ]]>text</description >\n"
    "\t</machine>\n"
    "\t<machine name=\"z\"/>\n"
    "</mame>\n";

const std::vector<std::string> kEvents = {
    "<mame build=1 > 0",
    "<machine name=a&b isbios=no",
    "<description",
    "'Tom & Jerry \xE2\x98\xBA Acme Sons \xC3\xA9'",
    "/description",
    "<input players=2",
    "<control type=joy ways=4",
    "/control",
    "/input",
    "<description",
    "'second <b>&amp;</b> text'",
    "/description",
    "/machine",
    "<machine name=z isbios=no",
    "/machine",
    "/mame",
};

// The same text in UTF-16 (little-endian, with its byte-order mark).
std::string Utf16(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    int extra = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0) code = c & (extra == 2 ? 0x0F : 0x1F);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    out.push_back(static_cast<char>(code & 0xFF));
    out.push_back(static_cast<char>(code >> 8));
  }
  return out;
}

// The events of a reading of `bytes` that takes the rules `taken` (a mask of EventLog::kRules).
std::vector<std::string> Read(const std::string& bytes, unsigned taken = ~0u) {
  test::TempFolder folder;
  test::WriteFile(folder / "listing.xml", bytes);
  EventLog log;
  std::vector<XmlPathRule> rules(std::begin(EventLog::kRules), std::end(EventLog::kRules));
  for (std::size_t i = 0; i < rules.size(); ++i) rules[i].readings = (taken >> i) & 1;
  std::uint64_t lastDone = 0;
  std::uint64_t lastTotal = 0;
  XmlPathReader(rules, 1, log)
      .Read({folder / "listing.xml"}, [&](std::uint64_t done, std::uint64_t total) {
        lastDone = done;
        lastTotal = total;
      });
  EXPECT_EQ(lastDone, bytes.size());
  EXPECT_EQ(lastTotal, bytes.size());
  return log.lines;
}

std::vector<std::string> WithoutBlankTexts(std::vector<std::string> lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) {
                               return line.front() == '\'' &&
                                      line.find_first_not_of("' \t\r\n") == std::string::npos;
                             }),
              lines.end());
  return lines;
}

TEST(XmlPathReader, ReportsTheElementsOfItsPathsAndPassesOverTheRest) {
  const std::vector<std::string> events = Read(kDocument);
  // Texts come in the system's 8-bit encoding.
  std::vector<std::string> expected;
  for (const std::string& event : kEvents) expected.push_back(XmlTextFromUtf8(event));
  EXPECT_EQ(WithoutBlankTexts(events), expected);
  // UTF-16 is not cut by bytes: the parser alone passes over the other elements, by the same
  // rules down to the white space.
  EXPECT_EQ(Read(Utf16(kDocument)), events);
  // White space alone after a passed-over element goes with it; other white space stays.
  EXPECT_EQ(std::count(events.begin(), events.end(), "'\n\t\t'"), 2);
  // With the root alone taken, only the root element is reported.
  EXPECT_EQ(WithoutBlankTexts(Read(kDocument, 1)),
            (std::vector<std::string>{"<mame build=1 > 0", "/mame"}));
}

// Feeds the filter in pieces of `step` bytes, as a reader does, bringing back what it left.
std::string FilterInPieces(const std::string& input, std::size_t step) {
  XmlSkipFilter filter(kReported);
  std::string out;
  std::string held;
  for (std::size_t at = 0; at <= input.size(); at += step) {
    held += input.substr(at, step);
    const bool final = at + step > input.size();
    std::string piece(held.size(), '\0');
    std::size_t written = 0;
    XmlSkipFilter::Runs runs;
    std::size_t taken = filter.Filter(held.data(), held.size(), final, piece.data(), written, runs);
    out += piece.substr(0, written);
    held.erase(0, taken);
  }
  EXPECT_TRUE(held.empty());
  return out;
}

TEST(XmlSkipFilter, CutsTheSameWhereverTheInputIsSplit) {
  const std::string whole = FilterInPieces(kDocument, kDocument.size() + 1);
  EXPECT_LT(whole.size(), kDocument.size() * 3 / 4);
  EXPECT_EQ(whole.find("dipswitch"), std::string::npos);
  EXPECT_EQ(whole.find("<rom"), std::string::npos);
  for (std::size_t step : {1, 2, 3, 5, 7, 16, 64}) {
    EXPECT_EQ(FilterInPieces(kDocument, step), whole) << "pieces of " << step;
  }
}

TEST(XmlSkipFilter, TellsWhereEachWrittenByteCameFrom) {
  XmlSkipFilter filter(kReported);
  std::string out(kDocument.size(), '\0');
  std::size_t written = 0;
  XmlSkipFilter::Runs runs;
  filter.Filter(kDocument.data(), kDocument.size(), true, out.data(), written, runs);
  ASSERT_GT(written, 0u);
  for (std::size_t i = 0; i < written; ++i) {
    ASSERT_EQ(kDocument[XmlSkipFilter::InputOffset(runs, i)], out[i]) << "output byte " << i;
  }
}

TEST(ReadXmlFile, NamesTheLineOfAFaultInTheFileAsWritten) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  const std::string head = "<?xml version=\"1.0\"?>\n<mame>\n\t<machine name=\"a\">\n";
  const std::vector<Case> cases = {
      {"a mismatched tag after cut-out lines",
       head + "\t\t<rom name=\"1\"/>\n\t\t<rom name=\"2\"/>\n\t\t<description>x</input>\n",
       "mismatched tag at line 6"},
      {"the file ends inside a passed-over element", head + "\t\t<dipswitch name=\"x\">\n\t\t\t<",
       "no element found at line 5"},
      {"a broken entity in a reported element", head + "\t\t<description>&nope;</description>",
       "undefined entity at line 4"},
      // Neither the reader nor the parser holds more of one tag than the bound.
      {"a reported tag longer than the bound",
       head + "\t\t<display a=\"" + std::string(17 << 20, 'x') + "\"/>\n",
       "a tag longer than 16 MiB at line 4"},
      {"a passed-over tag longer than the bound",
       head + "\t\t<rom name=\"1\"/>\n\t\t<rom name=\"" + std::string(17 << 20, 'x') + "\"/>\n",
       "a tag longer than 16 MiB at line 5"},
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    test::WriteFile(folder / "bad.xml", c.bytes);
    EventLog log;
    EXPECT_EQ(test::FailureOf([&] { ReadXmlFile({folder / "bad.xml"}, kReported, log); }),
              "Cannot read XML file " + (folder / "bad.xml") + ": " + c.reason)
        << c.what;
  }
  EventLog log;
  EXPECT_EQ(test::FailureOf([&] { ReadXmlFile({folder / "missing.xml"}, kReported, log); }),
            "Cannot open file " + (folder / "missing.xml"));
}

TEST(ReadXmlFile, AFailureOfTheHandlerEndsTheReadingUnchanged) {
  class Failing : public EventLog {
    void StartElement(std::string_view name, const XmlAttributes& attributes) override {
      if (name == "control") throw RunError("stop here");
      EventLog::StartElement(name, attributes);
    }
  } failing;
  test::TempFolder folder;
  test::WriteFile(folder / "listing.xml", kDocument);
  EXPECT_EQ(test::FailureOf([&] {
              ReadXmlFile({folder / "listing.xml"}, kReported, static_cast<XmlHandler&>(failing));
            }),
            "stop here");
}

}  // namespace
}  // namespace fp
