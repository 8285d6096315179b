// The first line of an emulator's error output: picked out of the output in chunks of any size,
// it is the first line that is not blank, trimmed at both ends and cut at the bound, as a plain
// reading of the whole output would give.

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/error_line.h"
#include "fuzz_support.h"
#include "text/text.h"

namespace {

std::string Plain(std::string_view output) {
  std::size_t at = 0;
  while (at < output.size() && static_cast<unsigned char>(output[at]) <= 32) ++at;
  std::string_view line = output.substr(at);
  line = line.substr(0, line.find('\n'));
  return std::string(fp::Trim(line.substr(0, fp::FirstErrorLine::kMaxErrorLine)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size; a run of blanks in front stands for megabytes of them.
  const std::size_t chunk = 1 + data[0] % 64;
  std::string output(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 0x80)
    output.insert(0, 3 * fp::FirstErrorLine::kMaxErrorLine, data[0] & 1 ? ' ' : '\0');
  fp::FirstErrorLine first;
  for (std::size_t at = 0; at < output.size() && !first.Done(); at += chunk) {
    first.Add(output.data() + at, std::min(chunk, output.size() - at));
  }
  fp::fuzz::Check(first.Line() == Plain(output), "first error line", first.Line());
  return 0;
}
