#include "text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/run_error.h"

#include "text/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fp {
namespace {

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
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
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
  return FindBreakSse2(p, end);
}
#endif

#if defined(FP_HAVE_AVX2_PATH)
// Positions where both the key's first and last characters stand, 32 at a time; each is then
// compared whole. The last window is laid against the text's end, overlapping the one before.
FP_TARGET_AVX2 inline std::size_t FindInWindow(std::string_view text, std::string_view key,
                                               std::size_t i) {
  const std::size_t k = key.size();
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i + k - 1));
  auto mask = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(key.front())),
                                            _mm256_cmpeq_epi8(b, _mm256_set1_epi8(key.back())))));
  for (; mask != 0; mask &= mask - 1) {
    std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
    if (std::memcmp(text.data() + at + 1, key.data() + 1, k - 2) == 0) return at;
  }
  return std::string_view::npos;
}

FP_TARGET_AVX2 std::size_t FindTextAvx2(std::string_view text, std::string_view key) {
  const std::size_t windows = text.size() - key.size() + 1;  // where a match may start
  auto scan = [&](std::size_t i) { return FindInWindow(text, key, i); };
  std::size_t i = 0;
  for (; i + 32 <= windows; i += 32) {
    if (std::size_t at = scan(i); at != std::string_view::npos) return at;
  }
  if (i < windows) return scan(windows - 32);
  return std::string_view::npos;
}

// A text shorter than one window is searched in a zero-padded copy; only the places where the
// whole key fits in the text count.
FP_TARGET_AVX2 std::size_t FindInShortTextAvx2(std::string_view text, std::string_view key) {
  alignas(32) char padded[128] = {};
  std::memcpy(padded, text.data(), text.size());
  const std::size_t windows = text.size() - key.size() + 1;
  std::size_t at = FindInWindow(std::string_view(padded, sizeof padded), key, 0);
  return at < windows ? at : std::string_view::npos;
}
#endif

}  // namespace

std::size_t FindText(std::string_view text, std::string_view key) {
#if defined(FP_HAVE_AVX2_PATH)
  if (key.size() >= 2 && key.size() <= 32 && text.size() >= key.size() && CpuHasAvx2()) {
    if (text.size() >= key.size() + 31) return FindTextAvx2(text, key);
    if (text.size() <= 64) return FindInShortTextAvx2(text, key);
  }
#endif
  return text.find(key);
}

const char* FindLineBreak(const char* p, const char* end) {
#if defined(FP_HAVE_AVX2_PATH)
  if (CpuHasAvx2()) return FindBreakAvx2(p, end);
#endif
  return FindBreakSse2(p, end);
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
