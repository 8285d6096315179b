#include "listing/listing_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "listing/keywords.h"
#include "platform/run_error.h"
#include "text/text.h"

namespace fp {
namespace {

constexpr std::size_t kChunk = 256 << 10;

// What one pass over the buffered data found: the lines that lie whole in it, each with the
// keyword pair starts it holds, checked against the keywords.
struct SplitPass {
  const char* data;
  std::size_t begin;  // start of the next line
  std::size_t end;
  bool complete;  // no data follows `end`
  std::pmr::vector<ListingSplitter::SplitLine>* out;
  bool stopped = false;  // a NUL byte ended the text
};

constexpr std::size_t kMaxMarks = 64;

// Emits the line [start, stop) of the pass with its candidates.
inline void EmitLine(SplitPass& pass, std::size_t start, std::size_t stop,
                     const std::uint32_t* candidates, std::size_t count, bool overflow) {
  const std::string_view line(pass.data + start, stop - start);
  keywords::KeywordScan scan;
  if (overflow) {
    scan = keywords::ScanKeywords(line);
  } else {
    for (std::size_t i = 0; i < count; ++i) scan.TryAt(line, candidates[i]);
  }
  KeywordMarks marks;
  marks.present = static_cast<std::uint16_t>(scan.present);
  marks.known = true;
  auto position = [&](int k, std::uint32_t& at) {
    if ((scan.present >> k & 1u) == 0) return;
    // A position past what the marks hold leaves the line to the parser's own scan.
    if (scan.position[k] > UINT32_MAX) marks.known = false;
    at = static_cast<std::uint32_t>(scan.position[k]);
  };
  position(keywords::kCloneof, marks.cloneofAt);
  position(keywords::kRomof, marks.romofAt);
  pass.out->push_back({start, stop - start, marks});
}

// Splits the pass's data into lines by the line-list rules, 32-byte blocks at a time: every
// line break (CR, LF, NUL) and keyword pair start of a block comes from one vector scan. A
// block is scanned only when the byte after it is known (a pair may span two blocks), unless the
// data is complete; the buffer holds zeros after `end`. Leaves `begin` at the first line that
// goes on past the data.
#define FP_SPLIT_BLOCKS(Scan)                                                                \
  std::uint32_t candidates[kMaxMarks];                                                       \
  std::size_t count = 0;                                                                     \
  bool overflow = false;                                                                     \
  auto addCandidates = [&](std::uint32_t bits, std::size_t at, std::size_t start) {          \
    for (; bits != 0; bits &= bits - 1) {                                                    \
      if (count == kMaxMarks) {                                                              \
        overflow = true;                                                                     \
        return;                                                                              \
      }                                                                                      \
      candidates[count++] = static_cast<std::uint32_t>(at + __builtin_ctz(bits) - start);    \
    }                                                                                        \
  };                                                                                         \
  const char* data = pass.data;                                                              \
  const std::size_t end = pass.end;                                                          \
  std::size_t start = pass.begin;                                                            \
  std::size_t pos = start;                                                                   \
  std::uint32_t skipFirst = 0; /* the LF of a CR LF that ended the last block */             \
  while (pass.complete ? pos < end : pos + 33 <= end) {                                      \
    std::uint32_t breaks;                                                                    \
    std::uint32_t pairs;                                                                     \
    Scan(data + pos, breaks, pairs);                                                         \
    if (end - pos < 32) {                                                                    \
      const std::uint32_t valid = (1u << (end - pos)) - 1;                                   \
      breaks &= valid;                                                                       \
      pairs &= valid;                                                                        \
    }                                                                                        \
    breaks &= ~skipFirst;                                                                    \
    skipFirst = 0;                                                                           \
    while (breaks != 0) {                                                                    \
      const int e = __builtin_ctz(breaks);                                                   \
      const std::size_t stop = pos + static_cast<std::size_t>(e);                            \
      addCandidates(pairs&((1u << e) - 1), pos, start);                                      \
      pairs = e == 31 ? 0 : pairs & ~((2u << e) - 1);                                        \
      breaks &= breaks - 1;                                                                  \
      const char byte = data[stop];                                                          \
      if (byte == '\0') {                                                                    \
        if (stop > start) EmitLine(pass, start, stop, candidates, count, overflow);          \
        pass.begin = stop;                                                                   \
        pass.stopped = true;                                                                 \
        return;                                                                              \
      }                                                                                      \
      EmitLine(pass, start, stop, candidates, count, overflow);                              \
      count = 0;                                                                             \
      overflow = false;                                                                      \
      start = stop + 1;                                                                      \
      /* A CR LF pair is one break; with the data incomplete, the byte after it is known. */ \
      if (byte == '\r' && stop + 1 < end && data[stop + 1] == '\n') {                        \
        start = stop + 2;                                                                    \
        if (e == 31) {                                                                       \
          skipFirst = 1;                                                                     \
        } else {                                                                             \
          breaks &= ~(1u << (e + 1));                                                        \
        }                                                                                    \
      }                                                                                      \
    }                                                                                        \
    if (start < pos + 32) {                                                                  \
      addCandidates(pairs, pos, start);                                                      \
    }                                                                                        \
    pos += 32;                                                                               \
  }                                                                                          \
  if (pass.complete && start < end) {                                                        \
    EmitLine(pass, start, end, candidates, count, overflow);                                 \
    start = end;                                                                             \
  }                                                                                          \
  pass.begin = std::min(start, end)

#if defined(__SSE2__)
inline std::uint32_t Breaks16(const char* at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i hit =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
}
inline void ScanSse2(const char* at, std::uint32_t& breaks, std::uint32_t& pairs) {
  breaks = Breaks16(at) | Breaks16(at + 16) << 16;
  pairs = keywords::PairCandidates(at) | keywords::PairCandidates(at + 16) << 16;
}
void SplitSse2(SplitPass& pass) {
  FP_SPLIT_BLOCKS(ScanSse2);
}
#endif

#if defined(FP_HAVE_AVX2_PATH)
// Byte classes by nibble tables: bit g of a byte's class says it may be the first (or second)
// character of the keyword pairs of group g; bit 7 of the first class marks CR, LF and NUL. Each
// class is the set of bytes whose high and low nibbles both carry the bit, so the first class
// over-approximates (the reader only marks candidates; the parser checks every one).
struct PairGroup {
  const char* first;
  char second;
};
constexpr PairGroup kGroups[] = {{"hv", 'i'}, {"dy", 'e'}, {"rs", 'o'}, {"d", 'r'},
                                 {"m", 'a'},  {"c", 'l'},  {"i", 'n'}};
static_assert(sizeof(kGroups) / sizeof(kGroups[0]) <= 7);

struct NibbleTables {
  alignas(32) char firstLow[32] = {};
  alignas(32) char firstHigh[32] = {};
  alignas(32) char secondLow[32] = {};
  alignas(32) char secondHigh[32] = {};
  constexpr NibbleTables() {
    auto set = [](char* low, char* high, unsigned char c, int bit) {
      for (int lane = 0; lane < 32; lane += 16) {
        low[lane + (c & 15)] = static_cast<char>(low[lane + (c & 15)] | (1 << bit));
        high[lane + (c >> 4)] = static_cast<char>(high[lane + (c >> 4)] | (1 << bit));
      }
    };
    for (int g = 0; g < 7; ++g) {
      for (const char* f = kGroups[g].first; *f; ++f) {
        set(firstLow, firstHigh, static_cast<unsigned char>(*f), g);
      }
      set(secondLow, secondHigh, static_cast<unsigned char>(kGroups[g].second), g);
    }
    for (unsigned char c : {'\0', '\n', '\r'}) set(firstLow, firstHigh, c, 7);
  }
};
constexpr NibbleTables kTables;

FP_TARGET_AVX2 inline __m256i ClassOf(__m256i v, __m256i low, __m256i high) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return _mm256_and_si256(
      _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

FP_TARGET_AVX2 inline __m256i Table(const char* t) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
}

FP_TARGET_AVX2 inline void ScanAvx2(const char* at, std::uint32_t& breaks, std::uint32_t& pairs) {
  __m256i first = ClassOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                          Table(kTables.firstLow), Table(kTables.firstHigh));
  __m256i second = ClassOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)),
                           Table(kTables.secondLow), Table(kTables.secondHigh));
  breaks = static_cast<std::uint32_t>(_mm256_movemask_epi8(first));
  __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(first, second), _mm256_setzero_si256());
  pairs = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

FP_TARGET_AVX2 void SplitAvx2(SplitPass& pass) {
  FP_SPLIT_BLOCKS(ScanAvx2);
}
#endif

#if !defined(__SSE2__)
inline void ScanScalar(const char* at, std::uint32_t& breaks, std::uint32_t& pairs) {
  breaks = pairs = 0;
  for (int i = 0; i < 32; ++i) {
    if (at[i] == '\r' || at[i] == '\n' || at[i] == '\0') breaks |= 1u << i;
    auto a = static_cast<unsigned char>(at[i]);
    auto b = static_cast<unsigned char>(at[i + 1]);
    if (keywords::KeywordAtPair(a, b) >= 0) pairs |= 1u << i;
  }
}
void SplitScalar(SplitPass& pass) {
  FP_SPLIT_BLOCKS(ScanScalar);
}
#endif

void Split(SplitPass& pass) {
#if defined(FP_HAVE_AVX2_PATH)
  if (CpuHasAvx2()) return SplitAvx2(pass);
#endif
#if defined(__SSE2__)
  SplitSse2(pass);
#else
  SplitScalar(pass);
#endif
}

#undef FP_SPLIT_BLOCKS

// The number of LF bytes in [p, p + n); false when a CR or NUL stands there too, which the
// exact line rules must then handle.
#if defined(FP_HAVE_AVX2_PATH)
FP_TARGET_AVX2 bool CountPlainLfAvx2(const char* p, std::size_t n, std::size_t& lfs) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i nul = _mm256_setzero_si256();
  std::size_t count = 0;
  __m256i other = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    count += static_cast<std::size_t>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)))));
    other = _mm256_or_si256(other,
                            _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, nul)));
  }
  if (_mm256_movemask_epi8(other) != 0) return false;
  for (; i < n; ++i) {
    if (p[i] == '\r' || p[i] == '\0') return false;
    count += p[i] == '\n';
  }
  lfs = count;
  return true;
}
#endif

bool CountPlainLf(const char* p, std::size_t n, std::size_t& lfs) {
#if defined(FP_HAVE_AVX2_PATH)
  if (CpuHasAvx2()) return CountPlainLfAvx2(p, n, lfs);
#endif
  (void)p;
  (void)n;
  (void)lfs;
  return false;
}

}  // namespace

ListingSplitter::ListingSplitter(const std::string& path, std::pmr::memory_resource* memory)
    : buffer_(kChunk + kPad, '\0', memory) {
  int error = 0;
  if (!file_.Open(path, error)) throw RunError("Cannot open file " + path);
}

void ListingSplitter::Rewind() {
  if (!file_.Seek(0)) throw RunError("Stream read error");
  begin_ = end_ = 0;
  eof_ = stopped_ = false;
}

bool ListingSplitter::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ + kPad >= buffer_.size()) buffer_.resize(buffer_.size() * 2, '\0');
  int error = 0;
  std::ptrdiff_t n = file_.Read(buffer_.data() + end_, buffer_.size() - kPad - end_, error);
  if (n < 0) throw RunError("Stream read error");
  if (n == 0) eof_ = true;
  end_ += static_cast<std::size_t>(n);
  std::memset(buffer_.data() + end_, 0, kPad);
  return n > 0;
}

std::size_t ListingSplitter::Count() {
  Rewind();
  std::size_t count = 0;
  bool pending = false;  // bytes since the last line break
  bool afterCr = false;  // the last byte seen was a CR
  bool nul = false;
  while (!nul && (begin_ < end_ || Fill())) {
    const char* p = buffer_.data() + begin_;
    const char* end = buffer_.data() + end_;
    std::size_t lfs = 0;
    if (CountPlainLf(p, end_ - begin_, lfs)) {
      // Only LF breaks here: each one ends a line, but one that completes a CR LF.
      if (afterCr && *p == '\n') --lfs;
      count += lfs;
      pending = end[-1] != '\n';
      afterCr = false;
      begin_ = end_;
      continue;
    }
    while (p < end) {
      const char* stop = FindLineBreak(p, end);
      if (stop > p) {
        pending = true;
        afterCr = false;
      }
      if (stop == end) break;
      if (*stop == '\0') {
        nul = true;
        break;
      }
      if (*stop == '\n' && afterCr) {
        afterCr = false;
      } else {
        ++count;
        afterCr = *stop == '\r';
      }
      pending = false;
      p = stop + 1;
    }
    begin_ = end_;
  }
  if (pending) ++count;
  Rewind();
  return count;
}

ListingSplitter::Step ListingSplitter::SplitBuffer(std::pmr::vector<SplitLine>& lines) {
  if (stopped_) return Step::kEnd;
  SplitPass pass{buffer_.data(), begin_, end_, eof_, &lines};
  Split(pass);
  begin_ = pass.begin;
  if (pass.stopped || eof_) {
    stopped_ = true;
    return Step::kEnd;
  }
  return Step::kNeedData;
}

void ListingSplitter::HandOver(std::pmr::vector<char>& other) {
  const std::size_t rest = end_ - begin_;
  if (other.size() < std::max(kChunk, rest) + kPad) other.resize(std::max(kChunk, rest) + kPad);
  std::memcpy(other.data(), buffer_.data() + begin_, rest);
  std::memset(other.data() + rest, 0, kPad);
  buffer_.swap(other);
  begin_ = 0;
  end_ = rest;
}

namespace {
constexpr std::size_t kBatchesAhead = 3;
}  // namespace

void ListingReader::Batch::Clear() {
  lines.clear();
  last = false;
  error = nullptr;
}

ListingReader::ListingReader(const std::string& path) : splitter_(path, &memory_) {}

ListingReader::~ListingReader() {
  Stop();
}

void ListingReader::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (producer_.joinable()) producer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  while (!full_.empty()) {
    free_.push_back(std::move(full_.front()));
    full_.pop_front();
  }
  if (current_) free_.push_back(std::move(current_));
  stopping_ = false;
  finished_ = false;
  line_ = 0;
}

void ListingReader::Start() {
  if (!producer_.joinable() && !finished_) producer_ = std::thread(&ListingReader::Produce, this);
}

std::size_t ListingReader::Count() {
  Stop();
  return splitter_.Count();
}

void ListingReader::Produce() {
  for (;;) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || full_.size() < kBatchesAhead; });
      if (stopping_) return;
      if (!free_.empty()) {
        batch = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!batch) {
      batch = std::make_unique<Batch>(&memory_);
      // Room for the lines of a chunk of ordinary lines.
      batch->lines.reserve(kChunk / 64);
    }
    batch->Clear();
    try {
      // A batch is the lines of one chunk as read: they stay where they were read.
      for (;;) {
        if (splitter_.SplitBuffer(batch->lines) == ListingSplitter::Step::kEnd) {
          batch->last = true;
          break;
        }
        if (!batch->lines.empty()) break;
        // Nothing taken from the buffer yet (a line longer than a chunk, or the first read).
        splitter_.Refill();
      }
    } catch (...) {
      batch->error = std::current_exception();
      batch->last = true;
    }
    splitter_.HandOver(batch->buffer);
    const bool last = batch->last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(std::move(batch));
    }
    changed_.notify_all();
    if (last) return;
  }
}

bool ListingReader::NextBatch(std::string_view& line, KeywordMarks& marks) {
  while (!current_ || line_ == current_->lines.size()) {
    if (current_) {
      const bool last = current_->last;
      std::exception_ptr error = current_->error;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(current_));
      }
      changed_.notify_all();
      if (error) {
        finished_ = true;
        std::rethrow_exception(error);
      }
      if (last) finished_ = true;
    }
    if (finished_) return false;
    Start();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !full_.empty(); });
    current_ = std::move(full_.front());
    full_.pop_front();
    line_ = 0;
    lock.unlock();
    changed_.notify_all();
  }
  const BatchLine& l = current_->lines[line_++];
  line = std::string_view(current_->buffer.data() + l.start, l.size);
  marks = l.marks;
  return true;
}

}  // namespace fp
