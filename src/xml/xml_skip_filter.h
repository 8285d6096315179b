#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fp {

// The element names a reading takes: the root element and, inside a taken element, those whose
// names are listed. Any other element is passed over with everything inside it.
using XmlElementNames = std::vector<std::string>;

// Cuts out of an XML byte stream the elements that a reader passes over (XmlElementNames), so
// that the parser behind it reads only what it reports: in a full emulator listing that is a
// tenth of the bytes. It follows the markup only as far as needed to find where each element
// ends (tags with quoted attribute values, comments, processing instructions, CDATA sections and
// the document type declaration); the parser still checks every byte it is given. Comments and
// the processing instructions inside the root element go too, and so does white space alone that
// follows a cut-out element. Streams in UTF-16 are passed through untouched.
class XmlSkipFilter {
 public:
  // Where the bytes written by one call came from: the output and input offsets (counted from
  // the first call) at which each run of copied bytes starts.
  using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

  explicit XmlSkipFilter(XmlElementNames reported) : reported_(std::move(reported)) {}

  // Filters `size` bytes at `data` into `out`, which has room for `size` bytes, and returns how
  // many input bytes it took; `written` receives how many it wrote and `runs` where they came
  // from. An unfinished token at the end is not taken: the next call must bring it again in
  // front of the bytes that follow. With `final` every byte is taken.
  std::size_t Filter(const char* data, std::size_t size, bool final, char* out,
                     std::size_t& written, Runs& runs);

  // The input offset of output byte `outOffset`: exact for bytes written by the call that gave
  // `runs`; earlier bytes are placed at the start of that call's input.
  static std::uint64_t InputOffset(const Runs& runs, std::uint64_t outOffset);

 private:
  enum class Start { kUnknown, kFilter, kPassThrough };
  // What a piece of markup does: it runs past the bytes at hand, it is passed on (when outside a
  // cut-out element), or it is dropped.
  enum class Markup { kUnfinished, kPassed, kDropped };

  bool IsTaken(std::string_view name) const {
    for (const std::string& taken : reported_) {
      if (taken == name) return true;
    }
    return false;
  }
  void Copy(const char* from, const char* to);
  // Whether the stream is one to cut, once its first bytes are seen.
  void JudgeStart(const char* data, std::size_t size, bool final);
  // The markup at p, its "<"; `next` gets the first byte after it unless it is unfinished.
  Markup JudgeMarkup(const char* p, const char* end, const char*& next);
  Markup EndTag(const char* p, const char* end, const char*& next);
  Markup Declaration(const char* p, const char* end, const char*& next);
  Markup StartTag(const char* p, const char* end, const char*& next);

  XmlElementNames reported_;
  Start start_ = Start::kUnknown;
  std::size_t keptDepth_ = 0;  // open elements that are passed on
  std::size_t skipDepth_ = 0;  // open elements inside (and including) the one being cut out
  bool afterSkipped_ = false;  // the latest markup ended an element that was cut out

  // Position bookkeeping of the current call.
  const char* data_ = nullptr;
  char* out_ = nullptr;
  char* written_ = nullptr;
  const char* copiedTo_ = nullptr;
  Runs* runs_ = nullptr;
  std::uint64_t inputBase_ = 0;   // input bytes taken before the current call
  std::uint64_t outputBase_ = 0;  // output bytes written before the current call
};

}  // namespace fp
