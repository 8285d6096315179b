#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "text/scan.h"

namespace fp {

// An ordered list of text lines, bytes as they stand.
using LineList = std::vector<std::string>;

// Splits text into lines at CR, LF or CR LF and stops at a NUL byte. A final line break adds no
// empty line; a byte-order mark stays part of the first line.
LineList SplitLines(std::string_view text);

// The bytes that end a line of a line list.
inline constexpr ByteSet kLineBreaks(std::string_view("\r\n\0", 3));

// The first CR, LF or NUL byte in [p, end), or end.
const char* FindLineBreak(const char* p, const char* end, ScanPath path = ChosenScanPath());

// Calls line(view) for each line of text under the line-list rules, without copying.
template <class F>
void ForEachLine(std::string_view text, F&& line) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p != '\0') {
    const char* stop = FindLineBreak(p, end);
    line(std::string_view(p, static_cast<std::size_t>(stop - p)));
    p = stop;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
}

// The bytes of a file up to its first NUL byte, where a line list ends (the rest is not read); a
// file that cannot be opened raises "Cannot open file <path>".
std::string LoadFileText(const std::string& path);
// The same in memory of `resource`, for a large file read once and let go.
std::pmr::string LoadFileText(const std::string& path, std::pmr::memory_resource* resource);

// Loads a line list from a file; a file that cannot be opened raises "Cannot open file <path>".
LineList LoadLineList(const std::string& path);

// Reads a text file line by line: a line ends at LF or CR LF, a CR not followed by LF is dropped,
// and a byte 26 at the start of a line ends the file. Failures raise the error-code texts.
class TextFileReader {
 public:
  explicit TextFileReader(const std::string& path);
  // The next line, of which only the first `keep` bytes are kept: the rest is read and dropped,
  // so that a huge line costs time, not memory.
  bool ReadLine(std::string& line, std::size_t keep = std::string::npos);
  // The file's size when it was opened, 0 when unknown; a hint for sizing what is built from it.
  std::uint64_t SizeHint() const { return file_.SizeHint(); }

 private:
  bool FillBuffer();

  InputFile file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool done_ = false;
};

// Keeps texts in blocks that never move, so that views of them stay valid while more are added;
// many small texts cost one allocation per block instead of one each.
class TextArena {
 public:
  explicit TextArena(std::size_t blockSize = kLargeBlock) : blockSize_(blockSize) {}
  ~TextArena() {
    for (const Block& block : blocks_) FreeLargeBlock(block.data, block.size);
  }
  TextArena(TextArena&& other) noexcept
      : blockSize_(other.blockSize_),
        blocks_(std::move(other.blocks_)),
        used_(other.used_),
        stored_(other.stored_) {
    other.blocks_.clear();
  }
  TextArena& operator=(TextArena&&) = delete;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  std::string_view Store(std::string_view text) {
    // An empty text needs no block, and there may be none yet.
    if (text.empty()) return {};
    if (blocks_.empty() || text.size() > blocks_.back().size - used_) {
      const std::size_t size = std::max(blockSize_, text.size());
      blocks_.push_back({static_cast<char*>(AllocateLargeBlock(size)), size});
      used_ = 0;
    }
    char* at = blocks_.back().data + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    stored_ += text.size();
    return std::string_view(at, text.size());
  }
  // The bytes stored so far.
  std::size_t Size() const { return stored_; }

 private:
  struct Block {
    char* data;
    std::size_t size;
  };
  std::size_t blockSize_;
  std::vector<Block> blocks_;
  std::size_t used_ = 0;
  std::size_t stored_ = 0;
};

// Removes characters of code 32 or below from both ends.
std::string_view Trim(std::string_view text);

// 1-based position of the first occurrence of `key` in `text`, 0 when absent (case-sensitive).
inline std::size_t Contains(std::string_view text, std::string_view key) {
  std::size_t pos = text.find(key);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

}  // namespace fp
