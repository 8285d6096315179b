/*
 * Backs the fuzz targets' shared helpers. Fail prints an escaped, capped detail and aborts. The
 * scratch folder is made once per process on first use and removed when static objects are
 * destroyed. LayOut places an input against the readers' 1 MiB chunk. Two byte-by-byte line
 * splitters serve as reference forms. ScratchFolder and WriteScratch both go through TheScratch,
 * so the folder is created on the first call from either and shared afterwards.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fp::fuzz {
namespace {

// One mebibyte, the chunk size the header gives for the readers; LayOut pads against it.
constexpr std::size_t kReaderChunk = 1 << 20;

// Caps the detail at 400 bytes, adding "..." when it was longer. Each byte outside printable
// ASCII, and each backslash, is written as \xHH, so a tab becomes \x09 and a backslash \x5C;
// escaping the backslash keeps every \x in the report unambiguous.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 400)) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      out.push_back(c);
    } else {
      // The longest escape, \xFF, takes four characters plus the terminator, so eight bytes leave
      // room.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      out += escape;
    }
  }
  if (text.size() > 400) out += "...";
  return out;
}

// Tries up to 100 random names under the temp folder and keeps the first that create_directory
// reports as newly made. A name that already exists returns false and is skipped. If every attempt
// fails, the run stops.
struct Scratch {
  Scratch() {
    namespace fs = std::filesystem;
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path() / ("fp-fuzz-" + std::to_string(seed()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) folder = candidate.string();
    }
    if (folder.empty()) Fail("scratch folder", "cannot be created");
    // Appending an empty element adds the trailing separator that WriteScratch concatenates names
    // onto.
    withSeparator = (std::filesystem::path(folder) / "").string();
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during exit.
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  std::string withSeparator;
};

Scratch& TheScratch() {
  // Function-local static, so it is built on first use and destroyed at normal exit, which removes
  // the folder.
  static Scratch scratch;
  return scratch;
}

}  // namespace

void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n  %s\n", what, Printable(detail).c_str());
  std::abort();
}

const std::string& ScratchFolder() {
  return TheScratch().withSeparator;
}

std::string WriteScratch(const std::string& name, std::string_view bytes) {
  std::string path = ScratchFolder() + name;
  std::error_code ignored;
  // A name may hold subfolders, so their parents are made first; a failure here shows up as the
  // write failing below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failed final flush is caught as well as a failed write.
  if (!out) Fail("scratch file", path);
  return path;
}

ChunkedInput LayOut(const std::uint8_t* data, std::size_t size) {
  ChunkedInput input;
  if (size == 0) return input;
  const char* text = reinterpret_cast<const char*>(data);
  // One input in eight is padded, so that most runs stay fast.
  if ((data[0] & 7) == 7 && size >= 2) {
    // Example: data[0]=0xFF and data[1]=9 give before=10. The filler is then 1048565 'f' bytes
    // plus a newline, 1048566 bytes, so the input from its third byte starts 10 bytes before the
    // chunk boundary. With size 1 this branch is skipped, so data[1] is never read and the text is
    // empty.
    std::size_t before = data[1] + 1u;
    input.text.assign(kReaderChunk - before - 1, 'f');
    input.text.push_back('\n');
    input.text.append(text + 2, size - 2);
    input.padded = true;
  } else {
    input.text.assign(text + 1, size - 1);
  }
  return input;
}

// Example: "a\n\rb" gives "a", "", "b", because LF then CR is two terminators, while "a\r\nb"
// gives "a", "b". A final terminator adds no empty line, and a NUL at a line start ends the text.
Lines PlainSplitLines(std::string_view text) {
  Lines lines;
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    std::size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
    lines.emplace_back(text.substr(start, i - start));
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

// Every CR in a line is dropped, so "a\r\rb\n" gives "ab". Byte 26 is tested only in the outer
// loop, so it ends the file only at a line start and is kept mid-line. A trailing LF adds no empty
// line.
Lines PlainTextFileLines(std::string_view text) {
  Lines lines;
  std::size_t i = 0;
  while (i < text.size() && text[i] != 26) {
    std::string line;
    std::size_t start = i;
    for (; i < text.size() && text[i] != '\n'; ++i) {
      if (text[i] == '\r') {
        line.append(text.substr(start, i - start));
        start = i + 1;
      }
    }
    line.append(text.substr(start, i - start));
    lines.push_back(line);
    if (i < text.size()) ++i;  // the LF
  }
  return lines;
}

// Only the 52 ASCII letters change; every other byte, including UTF-8 sequences, is copied as is.
std::string FlipCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

}  // namespace fp::fuzz
