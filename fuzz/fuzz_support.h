#pragma once

// Shared pieces of the fuzz targets: a scratch folder for the readers that take a path, a check
// that stops the run with a readable report, and plain byte-by-byte forms of the line rules to
// hold the vector code against.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fp::fuzz {

using Lines = std::vector<std::string>;

// Reports a broken expectation and aborts, so that both libFuzzer and the corpus replay stop.
[[noreturn]] void Fail(const char* what, std::string_view detail);

inline void Check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) Fail(what, detail);
}

// Writes `bytes` to `name` in a folder of this process's own (removed at exit); returns its path.
std::string WriteScratch(const std::string& name, std::string_view bytes);
// The scratch folder, ending in the path separator.
const std::string& ScratchFolder();

// The readers fill 1 MiB chunks. An input whose first byte has its three low bits set is laid out
// so that its text starts a few bytes (the second byte) before the end of the first chunk, behind
// a line of filler; otherwise the text stands alone. `text` is what the reader is to be given.
struct ChunkedInput {
  std::string text;
  bool padded = false;
};
ChunkedInput LayOut(const std::uint8_t* data, std::size_t size);

// Line-list splitting, one byte at a time: CR, LF or CR LF end a line, a NUL ends the text.
Lines PlainSplitLines(std::string_view text);
// Text-file reading, one byte at a time: LF ends a line, every CR is dropped, a byte 26 at the
// start of a line ends the file.
Lines PlainTextFileLines(std::string_view text);

// ASCII letters of the other case, for probing case-insensitive lookups.
std::string FlipCase(std::string_view text);

}  // namespace fp::fuzz
