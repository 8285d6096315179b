#include "listing/listing_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "listing/keywords.h"
#include "platform/run_error.h"
#include "platform/text.h"

namespace fp {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// Where a scan of blocks stopped: at the first line break, or where more data is needed.
struct BlockScan {
  std::size_t pos;
  bool found;
  std::size_t block;  // when found: the block that holds the break, and its masks
  std::uint32_t breaks;
  std::uint32_t pairs;
};

// Scans 32-byte blocks from pos for the first line break (CR, LF or NUL), handing the keyword
// pair starts before it to `mark`. A block is scanned only when the byte after it is known (a pair
// may span two blocks), unless the data is complete; the buffer holds zeros after `end`.
#define FP_SCAN_BLOCKS(Scan)                                                \
  while (complete ? pos < end : pos + 33 <= end) {                          \
    std::uint32_t breaks;                                                   \
    std::uint32_t pairs;                                                    \
    Scan(data + pos, breaks, pairs);                                        \
    if (end - pos < 32) {                                                   \
      std::uint32_t valid = (1u << (end - pos)) - 1;                        \
      breaks &= valid;                                                      \
      pairs &= valid;                                                       \
    }                                                                       \
    if (breaks != 0) {                                                      \
      int e = __builtin_ctz(breaks);                                        \
      mark(pairs&((1u << e) - 1), pos);                                     \
      return {pos + static_cast<std::size_t>(e), true, pos, breaks, pairs}; \
    }                                                                       \
    mark(pairs, pos);                                                       \
    pos += 32;                                                              \
  }                                                                         \
  return {                                                                  \
    pos, false, 0, 0, 0                                                     \
  }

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
template <class Mark>
BlockScan ScanBlocksSse2(const char* data, std::size_t pos, std::size_t end, bool complete,
                         Mark&& mark) {
  FP_SCAN_BLOCKS(ScanSse2);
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

template <class Mark>
FP_TARGET_AVX2 BlockScan ScanBlocksAvx2(const char* data, std::size_t pos, std::size_t end,
                                        bool complete, Mark&& mark) {
  FP_SCAN_BLOCKS(ScanAvx2);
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
template <class Mark>
BlockScan ScanBlocksScalar(const char* data, std::size_t pos, std::size_t end, bool complete,
                           Mark&& mark) {
  FP_SCAN_BLOCKS(ScanScalar);
}
#endif

template <class Mark>
BlockScan ScanBlocks(const char* data, std::size_t pos, std::size_t end, bool complete,
                     Mark&& mark) {
#if defined(FP_HAVE_AVX2_PATH)
  if (CpuHasAvx2()) return ScanBlocksAvx2(data, pos, end, complete, mark);
#endif
#if defined(__SSE2__)
  return ScanBlocksSse2(data, pos, end, complete, mark);
#else
  return ScanBlocksScalar(data, pos, end, complete, mark);
#endif
}

#undef FP_SCAN_BLOCKS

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

ListingSplitter::ListingSplitter(const std::string& path) : buffer_(kChunk + kPad, '\0') {
  int error = 0;
  if (!file_.Open(path, error)) throw RunError("Cannot open file " + path);
}

void ListingSplitter::Rewind() {
  if (!file_.Seek(0)) throw RunError("Stream read error");
  cached_ = false;
  begin_ = end_ = 0;
  eof_ = stopped_ = afterCr_ = false;
}

bool ListingSplitter::Fill() {
  if (eof_) return false;
  cached_ = false;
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

void ListingSplitter::AddMarks(std::uint32_t bits, std::size_t at) {
  for (; bits != 0; bits &= bits - 1) {
    if (markCount_ == kMaxMarks) {
      marksOverflow_ = true;
      return;
    }
    marks_[markCount_++] = static_cast<std::uint32_t>(at + __builtin_ctz(bits) - begin_);
  }
}

bool ListingSplitter::Next(std::string_view& line, KeywordMarks& marks) {
  for (;;) {
    switch (NextInBuffer(line, marks)) {
      case Step::kLine:
        return true;
      case Step::kEnd:
        return false;
      case Step::kNeedData:
        Fill();
        break;
    }
  }
}

void ListingSplitter::HandOver(std::vector<char>& other) {
  const std::size_t rest = end_ - begin_;
  if (other.size() < std::max(kChunk, rest) + kPad) other.resize(std::max(kChunk, rest) + kPad);
  std::memcpy(other.data(), buffer_.data() + begin_, rest);
  std::memset(other.data() + rest, 0, kPad);
  buffer_.swap(other);
  begin_ = 0;
  end_ = rest;
  cached_ = false;
}

ListingSplitter::Step ListingSplitter::NextInBuffer(std::string_view& line, KeywordMarks& marks) {
  if (stopped_) return Step::kEnd;
  if (afterCr_) {
    // The LF of a CR LF pair may lie in the next chunk.
    if (begin_ == end_ && !eof_) return Step::kNeedData;
    if (begin_ < end_ && buffer_[begin_] == '\n') ++begin_;
    afterCr_ = false;
  }
  if (begin_ == end_) {
    if (!eof_) return Step::kNeedData;
    stopped_ = true;
    return Step::kEnd;
  }
  if (buffer_[begin_] == '\0') {
    stopped_ = true;
    return Step::kEnd;
  }
  markCount_ = 0;
  marksOverflow_ = false;
  auto mark = [this](std::uint32_t bits, std::size_t at) { AddMarks(bits, at); };
  std::size_t pos = begin_;
  std::size_t stop = 0;
  bool found = false;
  // The block that held the last line's end is not scanned again: its masks, less what lies
  // before this line, serve.
  if (cached_ && begin_ >= cachedBlock_ && begin_ < cachedBlock_ + 32) {
    const unsigned shift = static_cast<unsigned>(begin_ - cachedBlock_);
    const std::uint32_t breaks = cachedBreaks_ >> shift;
    const std::uint32_t pairs = cachedPairs_ >> shift;
    if (breaks != 0) {
      const int e = __builtin_ctz(breaks);
      AddMarks(pairs & ((1u << e) - 1), begin_);
      stop = begin_ + static_cast<std::size_t>(e);
      found = true;
    } else {
      AddMarks(pairs, begin_);
      pos = cachedBlock_ + 32;
      cached_ = false;
    }
  } else {
    cached_ = false;
  }
  if (!found) {
    BlockScan scan = ScanBlocks(buffer_.data(), pos, end_, eof_, mark);
    if (scan.found) {
      stop = scan.pos;
      cached_ = true;
      cachedBlock_ = scan.block;
      cachedBreaks_ = scan.breaks;
      cachedPairs_ = scan.pairs;
    } else if (eof_) {
      stop = end_;
    } else {
      // The line is scanned again, from its start, once more data is there.
      cached_ = false;
      return Step::kNeedData;
    }
  }
  line = std::string_view(buffer_.data() + begin_, stop - begin_);
  // The candidates are checked here, so the parser sees only the keywords found.
  keywords::KeywordScan scan;
  if (marksOverflow_) {
    scan = keywords::ScanKeywords(line);
  } else {
    for (std::size_t i = 0; i < markCount_; ++i) scan.TryAt(line, marks_[i]);
  }
  marks.present = static_cast<std::uint16_t>(scan.present);
  marks.known = true;
  marks.cloneofAt = 0;
  marks.romofAt = 0;
  auto position = [&](int k, std::uint32_t& at) {
    if ((scan.present >> k & 1u) == 0) return;
    // A position past what the marks hold leaves the line to the parser's own scan.
    if (scan.position[k] > UINT32_MAX) marks.known = false;
    at = static_cast<std::uint32_t>(scan.position[k]);
  };
  position(keywords::kCloneof, marks.cloneofAt);
  position(keywords::kRomof, marks.romofAt);
  if (stop == end_) {
    begin_ = end_;
  } else if (buffer_[stop] == '\0') {
    begin_ = stop;
  } else {
    afterCr_ = buffer_[stop] == '\r';
    begin_ = stop + 1;
  }
  return Step::kLine;
}

namespace {
constexpr std::size_t kBatchesAhead = 3;
}  // namespace

void ListingReader::Batch::Clear() {
  lines.clear();
  last = false;
  error = nullptr;
}

ListingReader::ListingReader(const std::string& path) : splitter_(path) {}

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
    if (!batch) batch = std::make_unique<Batch>();
    batch->Clear();
    try {
      // A batch is the lines of one chunk as read: they stay where they were read.
      std::string_view line;
      KeywordMarks marks;
      for (;;) {
        const ListingSplitter::Step step = splitter_.NextInBuffer(line, marks);
        if (step == ListingSplitter::Step::kLine) {
          batch->lines.push_back(
              {static_cast<std::size_t>(line.data() - splitter_.Data()), line.size(), marks});
        } else if (step == ListingSplitter::Step::kEnd) {
          batch->last = true;
          break;
        } else if (batch->lines.empty()) {
          // Nothing taken from the buffer yet (a line longer than a chunk, or the first read).
          splitter_.Refill();
        } else {
          break;
        }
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
    if (!producer_.joinable()) producer_ = std::thread(&ListingReader::Produce, this);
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
