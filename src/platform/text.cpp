/*
 * Splits text into lines at CR, LF or CR LF, stopping at a NUL byte, in three ways: SplitLines
 * over text in memory, LoadLineList over a whole file read first, and LineStream, which keeps only
 * a chunk-sized buffer and so must carry a CR across reads to pair it with a following LF. All
 * three find breaks through FindBreak, which takes the AVX2 scan when the CPU has it, else the
 * SSE2 scan, both finishing byte by byte. TextFileReader keeps other rules: only LF ends a line,
 * every CR is dropped, and a byte 26 at a line start ends the file.
 */
#include "platform/text.h"

#include <cstring>

#include "platform/run_error.h"

#include "platform/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fp {
namespace {

// 1 MiB: the read size of every reader here and the starting size of the LineStream buffer.
constexpr std::size_t kChunk = 1 << 20;

// First CR, LF or NUL in [p, end), or end.
const char* FindBreakSse2(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                               _mm_cmpeq_epi8(v, nul));
    int mask = _mm_movemask_epi8(hit);
    // The mask has one bit per byte, so its lowest set bit is the first break: mask 0b1000 answers
    // p + 3.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  // The tail of fewer than 16 bytes, or every byte when SSE2 is not compiled in.
  for (; p < end; ++p) {
    char c = *p;
    if (c == '\r' || c == '\n' || c == '\0') return p;
  }
  return end;
}

#if defined(FP_HAVE_AVX2_PATH)
FP_TARGET_AVX2 const char* FindBreakAvx2(const char* p, const char* end) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i nul = _mm256_setzero_si256();
  while (end - p >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hit =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)),
                        _mm256_cmpeq_epi8(v, nul));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  // Fewer than 32 bytes remain, which the SSE2 scan finishes.
  return FindBreakSse2(p, end);
}
#endif

const char* FindBreak(const char* p, const char* end) {
#if defined(FP_HAVE_AVX2_PATH)
  // Checked at run time, so the AVX2 code runs only on CPUs that have it.
  if (CpuHasAvx2()) return FindBreakAvx2(p, end);
#endif
  return FindBreakSse2(p, end);
}

}  // namespace

LineList SplitLines(std::string_view text) {
  LineList lines;
  const char* p = text.data();
  const char* end = p + text.size();
  // A NUL ends the text; the loop also ends at `end`, which is why a final line break adds no
  // empty line.
  while (p < end && *p != '\0') {
    const char* stop = FindBreak(p, end);
    lines.emplace_back(p, stop);
    p = stop;
    if (p < end && *p == '\r') ++p;
    // A CR and the LF after it are skipped as one break, but "a\n\rb" gives "a", "", "b": the LF
    // and CR there are two breaks.
    if (p < end && *p == '\n') ++p;
  }
  return lines;
}

LineList LoadLineList(const std::string& path) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) throw RunError("Cannot open file " + path);
  std::string text;
  std::vector<char> chunk(kChunk);
  for (;;) {
    std::ptrdiff_t n = file.Read(chunk.data(), chunk.size(), error);
    if (n < 0) throw RunError("Stream read error");
    if (n == 0) break;
    // The whole file is held in memory before it is split.
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return SplitLines(text);
}

LineStream::LineStream(const std::string& path) : path_(path), buffer_(kChunk) {
  int error = 0;
  if (!file_.Open(path, error)) throw RunError("Cannot open file " + path);
}

LineStream::~LineStream() = default;

bool LineStream::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    // Moves the unread bytes to the front, so that a line begun in one read stays contiguous with
    // the rest of it.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // The buffer is full of one unfinished line, so it doubles; a line longer than the buffer grows
  // it.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  int error = 0;
  std::ptrdiff_t n = file_.Read(buffer_.data() + end_, buffer_.size() - end_, error);
  if (n < 0) throw RunError("Stream read error");
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(n);
  return true;
}

void LineStream::Rewind() {
  if (!file_.Seek(0)) throw RunError("Stream read error");
  begin_ = end_ = 0;
  eof_ = stopped_ = false;
  afterCr_ = false;
}

std::size_t LineStream::Count() {
  Rewind();
  std::size_t count = 0;
  bool pending = false;  // bytes since the last line break
  bool afterCr = false;  // the previous byte was a CR
  for (;;) {
    // CR LF is counted once, with `afterCr` carried across chunks: "a\r\nb" counts 1 at the CR,
    // skips the LF, and the pending "b" makes 2.
    if (begin_ == end_ && !Fill()) break;
    const char* p = buffer_.data() + begin_;
    const char* end = buffer_.data() + end_;
    bool nul = false;
    while (p < end) {
      const char* stop = FindBreak(p, end);
      if (stop > p) {
        pending = true;
        afterCr = false;
      }
      if (stop == end) break;
      char c = *stop;
      if (c == '\0') {
        nul = true;
        break;
      }
      if (c == '\n' && afterCr) {
        afterCr = false;
      } else {
        ++count;
        afterCr = c == '\r';
      }
      pending = false;
      p = stop + 1;
    }
    // Marks the chunk as used, so the next Fill reads on.
    begin_ = end_;
    if (nul) break;
  }
  if (pending) ++count;
  // Leaves the stream at the start for Next.
  Rewind();
  return count;
}

bool LineStream::Next(std::string_view& line) {
  if (stopped_) return false;
  if (afterCr_) {
    // The LF of a CR LF pair may lie in the next chunk.
    if (begin_ == end_) Fill();
    // The LF is skipped only when it is the very next byte.
    if (begin_ < end_ && buffer_[begin_] == '\n') ++begin_;
    afterCr_ = false;
  }
  if (begin_ == end_ && !Fill()) {
    stopped_ = true;
    return false;
  }
  // A NUL at the start of a line ends the text and yields no empty line for it.
  if (buffer_[begin_] == '\0') {
    stopped_ = true;
    return false;
  }
  std::size_t scanned = begin_;
  std::size_t stop;
  for (;;) {
    const char* base = buffer_.data();
    const char* hit = FindBreak(base + scanned, base + end_);
    if (hit != base + end_) {
      stop = static_cast<std::size_t>(hit - base);
      break;
    }
    // Fill may move or reallocate the buffer, so the position is kept relative to begin_ and
    // `base` is taken afresh; scanning resumes past bytes already searched.
    std::size_t offset = end_ - begin_;
    // End of file: the bytes left form the last line, without a break.
    if (!Fill()) {
      stop = end_;
      break;
    }
    scanned = begin_ + offset;
  }
  line = std::string_view(buffer_.data() + begin_, stop - begin_);
  if (stop == end_) {
    begin_ = end_;
  } else if (buffer_[stop] == '\0') {
    // Left on the NUL, so that the next call stops at the check above.
    begin_ = stop;
  } else if (buffer_[stop] == '\r') {
    begin_ = stop + 1;
    afterCr_ = true;
  } else {
    begin_ = stop + 1;
  }
  return true;
}

std::string IoErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      // Codes not listed above read as "I/O error <code>".
      return "I/O error " + std::to_string(code);
  }
}

TextFileReader::TextFileReader(const std::string& path) : buffer_(kChunk) {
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

bool TextFileReader::ReadLine(std::string& line) {
  line.clear();
  if (done_) return false;
  if (pos_ == end_ && !FillBuffer()) {
    done_ = true;
    return false;
  }
  // Byte 26 is checked only at a line start; inside a line it is kept.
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
      line.append(base + i, run - i);
      // Each CR is skipped: "a\rb\r\n" gives "ab".
      i = run + 1;
    }
    if (lf) {
      pos_ = stop + 1;
      return true;
    }
    pos_ = end_;
    // The line goes on in the next read; at end of file the part read so far is answered.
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
