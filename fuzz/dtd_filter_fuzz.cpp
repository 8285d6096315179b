// The document-type filter that stands in front of XmlLite: whatever the pieces the stream comes
// in, the same text for the parser, the same stop at the same place, the same declared defaults.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "xml/xml_dtd_filter.h"

namespace {

using fp::fuzz::Check;

bool SameDefaults(const fp::XmlDtdFilter& a, const fp::XmlDtdFilter& b) {
  if (a.Defaults().size() != b.Defaults().size()) return false;
  for (const auto& [element, attributes] : a.Defaults()) {
    auto other = b.Defaults().find(element);
    if (other == b.Defaults().end() || other->second.size() != attributes.size()) return false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (attributes[i].name != other->second[i].name) return false;
      if (attributes[i].value != other->second[i].value) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces, 1 to 2048 bytes plus a few. A declaration that
  // goes on is read again with each piece, so the smallest pieces are the slowest runs.
  const std::size_t step = (std::size_t{1} << (data[0] % 12)) + (data[0] >> 4);
  const std::string_view document(reinterpret_cast<const char*>(data + 1), size - 1);

  fp::XmlDtdFilter whole;
  std::string wholeText;
  const bool wholeRead = whole.Filter(document.data(), document.size(), true, wholeText);

  fp::XmlDtdFilter pieces;
  std::string piecesText;
  bool piecesRead = true;
  for (std::size_t at = 0;; at += step) {
    const std::size_t n = std::min(step, document.size() - at);
    const bool final = at + n >= document.size();
    if (!pieces.Filter(document.data() + at, n, final, piecesText)) {
      piecesRead = false;
      break;
    }
    if (final) break;
  }

  Check(piecesRead == wholeRead, "the stream stops the same");
  Check(piecesText == wholeText, "the same text", piecesText + "\n  " + wholeText);
  Check(pieces.StreamForm() == whole.StreamForm(), "the same form");
  if (!wholeRead) {
    Check(pieces.FailureOffset() == whole.FailureOffset(), "the stop at the same place");
    Check(std::string_view(pieces.FailureReason()) == whole.FailureReason(), "the same reason");
  }
  Check(SameDefaults(pieces, whole), "the same declared defaults");
  return 0;
}
