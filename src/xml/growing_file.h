#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace fp {

// A file that another program is still writing: its reader waits at the end for more until the
// writing has ended.
class GrowingFile {
 public:
  virtual ~GrowingFile() = default;
  // Waits up to `milliseconds` for the writing to end; true once it has.
  virtual bool WaitForEnd(int milliseconds) = 0;
  // The size the file is thought to reach, for progress.
  virtual std::uint64_t ExpectedSize() const = 0;
  // Opens the file for reading, which may have been renamed or removed since it was first opened
  // by the one that knows it; false when it cannot.
  virtual bool Open(InputFile& file) = 0;
  // The reading has read the file up to `end`, `bytes` last; a writer found to have gone back
  // over what was read raises its failure here.
  virtual void Reached(std::uint64_t /*end*/, std::string_view /*bytes*/) {}
};

}  // namespace fp
