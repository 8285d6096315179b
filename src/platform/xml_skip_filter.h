#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/xml_reader.h"

namespace fp {

// Cuts out of an XML byte stream the elements that a reader passes over (XmlElementNames), so
// that the parser behind it reads only what it reports: in a full emulator listing that is a
// tenth of the bytes. It follows the markup only as far as needed to find where each element
// ends (tags with quoted attribute values, comments, processing instructions, CDATA sections and
// the document type declaration); the parser still checks every byte it is given. Streams in
// UTF-16 are passed through untouched.
class XmlSkipFilter {
 public:
  explicit XmlSkipFilter(XmlElementNames reported) : reported_(std::move(reported)) {}

  // Filters `size` bytes at `data` into `out`, which has room for `size` bytes, and returns how
  // many input bytes it took; `written` receives how many it wrote. An unfinished token at the
  // end is not taken: the next call must bring it again in front of the bytes that follow.
  // With `final` every byte is taken.
  std::size_t Filter(const char* data, std::size_t size, bool final, char* out,
                     std::size_t& written);

  // The input offset of output byte `outOffset`: exact for bytes written by the latest call;
  // earlier bytes are placed at the start of that call's input.
  std::uint64_t InputOffset(std::uint64_t outOffset) const;

 private:
  enum class Start { kUnknown, kFilter, kPassThrough };

  void Copy(const char* from, const char* to);

  XmlElementNames reported_;
  Start start_ = Start::kUnknown;
  std::size_t keptDepth_ = 0;  // open elements that are passed on
  std::size_t skipDepth_ = 0;  // open elements inside (and including) the one being cut out

  // Position bookkeeping of the current call.
  const char* data_ = nullptr;
  char* out_ = nullptr;
  char* written_ = nullptr;
  const char* copiedTo_ = nullptr;
  std::uint64_t inputBase_ = 0;   // input bytes taken before the current call
  std::uint64_t outputBase_ = 0;  // output bytes written before the current call
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;  // (output, input) of copy runs
};

}  // namespace fp
