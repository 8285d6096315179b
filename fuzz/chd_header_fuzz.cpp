// The CHD check on hostile files: whatever the bytes, it ends in bounded time and memory and
// answers the same twice.

#include <cstdint>
#include <string_view>

#include "emulator/chd_header.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fp::MemorySource source(bytes);
  const bool disk = fp::IsChdImage(source);
  fp::fuzz::Check(disk == fp::IsChdImage(source), "a CHD judged two ways");
  return 0;
}
