#include "text/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/run_error.h"

#include "text/scan.h"

namespace fp {
namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

const char* FindLineBreak(const char* p, const char* end, ScanPath path) {
  const std::string_view text(p, static_cast<std::size_t>(end - p));
  std::size_t found = text.size();
  VisitBlocks(
      text, kLineBreaks,
      [&found](std::size_t at, std::uint64_t mask) {
        if (mask == 0) return false;
        found = at + static_cast<std::size_t>(std::countr_zero(mask));
        return true;
      },
      path);
  return p + found;
}

LineList SplitLines(std::string_view text) {
  LineList lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

LineList LoadLineList(const std::string& path) {
  return SplitLines(LoadFileText(path));
}

namespace {

// The bytes of a file up to its first NUL byte, where every line list ends: what follows is never
// read, so that a file of zeros costs nothing, however large.
template <class Text>
Text ReadWholeFile(const std::string& path, Text text) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) throw RunError("Cannot open file " + path);
  // Read straight into the text, sized for the whole file plus a little, so that a file that
  // stays as it is costs one allocation and one copy.
  std::size_t size = 0;
  const std::uint64_t hint = file.SizeHint();
  // A size past any real list is grown to as it is read, as the file may end at its first NUL.
  text.resize(hint <= (std::uint64_t{64} << 20) ? static_cast<std::size_t>(hint) + 4096 : kChunk);
  for (;;) {
    // Grown only when full: the read that finds the end needs no more room than is left.
    if (size == text.size()) text.resize(std::max(text.size() * 2, size + kChunk));
    std::ptrdiff_t n = file.Read(text.data() + size, text.size() - size, error);
    if (n < 0) throw RunError("Stream read error");
    if (n == 0) break;
    if (const void* nul = std::memchr(text.data() + size, '\0', static_cast<std::size_t>(n))) {
      size = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return text;
}

}  // namespace

std::string LoadFileText(const std::string& path) {
  return ReadWholeFile(path, std::string());
}

std::pmr::string LoadFileText(const std::string& path, std::pmr::memory_resource* resource) {
  return ReadWholeFile(path, std::pmr::string(resource));
}

// A quarter of a chunk: each fresh page of the buffer costs a fault, while a read more or less
// costs next to nothing.
TextFileReader::TextFileReader(const std::string& path) : buffer_(kChunk / 4) {
  int error = 0;
  if (!file_.Open(path, error)) throw RunError(IoErrorText(error));
}

bool TextFileReader::FillBuffer() {
  if (eof_) return false;
  int error = 0;
  std::ptrdiff_t n = file_.Read(buffer_.data(), buffer_.size(), error);
  if (n < 0) throw RunError(IoErrorText(error));
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  if (n == 0) eof_ = true;
  return n > 0;
}

bool TextFileReader::ReadLine(std::string& line, std::size_t keep) {
  line.clear();
  if (done_) return false;
  if (pos_ == end_ && !FillBuffer()) {
    done_ = true;
    return false;
  }
  if (buffer_[pos_] == 26) {
    done_ = true;
    return false;
  }
  for (;;) {
    const char* base = buffer_.data();
    const char* lf = static_cast<const char*>(std::memchr(base + pos_, '\n', end_ - pos_));
    std::size_t stop = lf ? static_cast<std::size_t>(lf - base) : end_;
    // Every CR in a line is dropped: a CR LF ends the line, a lone CR is no character.
    for (std::size_t i = pos_; i < stop;) {
      const char* cr = static_cast<const char*>(std::memchr(base + i, '\r', stop - i));
      std::size_t run = cr ? static_cast<std::size_t>(cr - base) : stop;
      line.append(base + i, std::min(run - i, keep - std::min(keep, line.size())));
      i = run + 1;
    }
    if (lf) {
      pos_ = stop + 1;
      return true;
    }
    pos_ = end_;
    if (!FillBuffer()) return true;
  }
}

std::string_view Trim(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

}  // namespace fp
