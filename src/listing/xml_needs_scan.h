#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "emulator/machine_needs.h"
#include "listing/needs_builder.h"
#include "text/text.h"

namespace fp {

// Finds the machines' needs in an XML listing by its markup alone, without a parser: the
// `machine` (or `game`) elements under the root and their `rom`, `disk`, `device_ref` and
// `biosset` elements, attribute values decoded and normalised as an XML parser hands them on.
// Comments, processing instructions, CDATA sections and the document type declaration are
// passed over. Meant for listings that the parser of the games' reading has read or reads at the
// same time: it gives what XmlNeeds gives for a well-formed document and stops at nothing on
// others. Texts are kept in `texts`.
class XmlNeedsScan {
 public:
  using NeedsDone = std::function<void(MachineNeeds&)>;

  XmlNeedsScan(TextArena& texts, NeedsDone needsDone);
  ~XmlNeedsScan();
  XmlNeedsScan(const XmlNeedsScan&) = delete;
  XmlNeedsScan& operator=(const XmlNeedsScan&) = delete;

  // Scans the file; failures to open or read it raise "Cannot open file <path>" or the
  // error-code texts.
  void Read(const std::string& path);
  // Scans a whole document in memory.
  void Scan(std::string_view document);

  class Attributes;

 private:
  // Takes the markup of `text` in order; returns where markup that runs past its end starts (the
  // end when none does, or when `final`).
  std::size_t Walk(std::string_view text, bool final);
  // Takes the comment, processing instruction, CDATA section or declaration that starts at `at`
  // ("<!" or "<?"); returns where it ends, or npos when it runs past the
  // end of `text` (and `final` is false).
  std::size_t Markup(std::string_view text, std::size_t at, bool final);
  void Tag(std::string_view tag);

  NeedsBuilder needs_;
  NeedsDone needsDone_;
  int depth_ = 0;
  bool inMachine_ = false;
  std::unique_ptr<Attributes> attributes_;
};

}  // namespace fp
