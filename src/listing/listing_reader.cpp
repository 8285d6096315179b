#include "listing/listing_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/run_error.h"
#include "text/scan.h"
#include "text/text.h"

namespace fp {
namespace {

constexpr std::size_t kChunk = 256 << 10;

// What one pass over the buffered data found: the lines that lie whole in it.
struct SplitPass {
  const char* data;
  std::size_t begin;  // start of the next line
  std::size_t end;
  bool complete;  // no data follows `end`
  std::pmr::vector<ListingSplitter::SplitLine>* out;
  bool stopped = false;  // a NUL byte ended the text
};

// Splits the pass's data into lines by the line-list rules, every line break of a block found at
// once. Leaves `begin` at the first line that goes on past the data.
void Split(SplitPass& pass) {
  const char* data = pass.data;
  std::size_t start = pass.begin;
  auto emit = [&](std::size_t stop) { pass.out->push_back({start, stop - start}); };
  const std::string_view text(data + pass.begin, pass.end - pass.begin);
  // Returns true where the pass ends before the data does.
  auto atBreaks = [&](std::size_t offset, std::uint64_t breaks) {
    for (; breaks != 0; breaks &= breaks - 1) {
      const std::size_t stop =
          pass.begin + offset + static_cast<std::size_t>(std::countr_zero(breaks));
      if (stop < start) continue;  // the LF of a CR LF
      const char byte = data[stop];
      if (byte == '\0') {
        if (stop > start) emit(stop);
        start = stop;
        pass.stopped = true;
        return true;
      }
      // Whether a CR is one half of a CR LF is known only once the byte after it is read.
      if (byte == '\r' && stop + 1 == pass.end && !pass.complete) return true;
      emit(stop);
      start = stop + 1;
      if (byte == '\r' && start < pass.end && data[start] == '\n') ++start;
    }
    return false;
  };
  if (!VisitBlocks(text, kLineBreaks, atBreaks) && pass.complete && start < pass.end) {
    emit(pass.end);
    start = pass.end;
  }
  pass.begin = start;
}

}  // namespace

ListingSplitter::ListingSplitter(const std::string& path, std::pmr::memory_resource* memory)
    : path_(path), buffer_(kChunk, '\0', memory) {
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
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2, '\0');
  int error = 0;
  std::ptrdiff_t n = file_.Read(buffer_.data() + end_, buffer_.size() - end_, error);
  if (n < 0) throw RunError("Stream read error");
  if (n == 0) eof_ = true;
  end_ += static_cast<std::size_t>(n);
  return n > 0;
}

namespace {

// The line breaks of a part of the text, for the count.
struct PartCount {
  std::size_t breaks = 0;  // CRs, and LFs not after a CR
  bool ended = false;      // a NUL byte ended the text in the part
  bool any = false;        // the part has bytes before its end
  char last = '\0';        // the last of them
  std::exception_ptr failure;
};

// Counts the part of the file from `from` up to `to`; the byte before it, when there is one, is
// read only to tell whether an LF follows a CR.
PartCount CountPart(InputFile& file, std::uint64_t from, std::uint64_t to, char* buffer) {
  PartCount part;
  std::uint64_t at = from == 0 ? 0 : from - 1;
  if (!file.Seek(at)) throw RunError("Stream read error");
  std::size_t skip = from == 0 ? 0 : 1;
  char before = '\0';  // the byte before the buffer's first
  while (at < to && !part.ended) {
    int error = 0;
    const std::ptrdiff_t n = file.Read(
        buffer, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at)), error);
    if (n < 0) throw RunError("Stream read error");
    if (n == 0) break;
    at += static_cast<std::uint64_t>(n);
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    part.ended =
        VisitBlocks(text.substr(skip), kLineBreaks, [&](std::size_t offset, std::uint64_t breaks) {
          for (; breaks != 0; breaks &= breaks - 1) {
            const std::size_t stop =
                skip + offset + static_cast<std::size_t>(std::countr_zero(breaks));
            const char previous = stop > 0 ? text[stop - 1] : before;
            if (text[stop] == '\0') {
              if (stop > skip) {
                part.any = true;
                part.last = previous;
              }
              return true;
            }
            if (text[stop] == '\r' || previous != '\r') ++part.breaks;
          }
          return false;
        });
    if (!part.ended && text.size() > skip) {
      part.any = true;
      part.last = text.back();
    }
    before = text.back();
    skip = 0;
  }
  return part;
}

// A listing is counted in up to this many parts at once.
constexpr std::uint64_t kCountParts = 4;

}  // namespace

std::size_t ListingSplitter::Count(std::uint64_t partSize) {
  const std::uint64_t size = file_.SizeHint();
  const std::uint64_t parts = std::clamp<std::uint64_t>(size / partSize, 1, kCountParts);
  std::vector<PartCount> counts(parts);
  // Counts a part, in a buffer of its own unless one is given.
  auto count = [&](InputFile& file, std::uint64_t part, char* buffer) {
    try {
      std::pmr::vector<char> own(buffer ? 0 : kChunk, '\0', buffer_.get_allocator().resource());
      const std::uint64_t to = part + 1 == parts ? UINT64_MAX : size / parts * (part + 1);
      counts[part] = CountPart(file, size / parts * part, to, buffer ? buffer : own.data());
    } catch (...) {
      counts[part].failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::uint64_t> here = {0};  // parts counted on this thread, with the splitter's file
  for (std::uint64_t part = 1; part < parts; ++part) {
    InputFile file;
    int error = 0;
    if (file.Open(path_, error)) {
      try {
        threads.emplace_back(
            [&count, part, file = std::move(file)]() mutable { count(file, part, nullptr); });
        continue;
      } catch (const std::system_error&) {
        // No thread to spare: the part is counted here.
      }
    }
    here.push_back(part);
  }
  for (std::uint64_t part : here) count(file_, part, buffer_.data());
  for (std::thread& thread : threads) thread.join();
  // The parts in order, up to the one where the text ends: a failure past it is never met.
  std::size_t lines = 0;
  bool any = false;
  char last = '\0';
  for (const PartCount& part : counts) {
    if (part.failure) std::rethrow_exception(part.failure);
    lines += part.breaks;
    if (part.any) {
      any = true;
      last = part.last;
    }
    if (part.ended) break;
  }
  if (any && last != '\r' && last != '\n') ++lines;
  Rewind();
  return lines;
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
  if (other.size() < std::max(kChunk, rest)) other.resize(std::max(kChunk, rest));
  std::memcpy(other.data(), buffer_.data() + begin_, rest);
  buffer_.swap(other);
  begin_ = 0;
  end_ = rest;
}

namespace {
constexpr std::size_t kBatchesAhead = 3;
}  // namespace

ListingReader::ListingReader(const std::string& path, std::pmr::memory_resource* memory,
                             LineTest startsBatch)
    : memory_(memory), splitter_(path, memory), startsBatch_(startsBatch) {}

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
  produced_ = false;
  finished_ = false;
  line_ = 0;
}

void ListingReader::Start() {
  if (!producer_.joinable() && !finished_) producer_ = std::thread(&ListingReader::Produce, this);
}

std::size_t ListingReader::Count(std::uint64_t partSize) {
  Stop();
  return splitter_.Count(partSize);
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
      batch = std::make_unique<Batch>(memory_);
      // Room for the lines of a chunk of ordinary lines.
      batch->lines_.reserve(kChunk / 64);
    }
    Split(*batch);
    const bool last = batch->last_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(std::move(batch));
    }
    changed_.notify_all();
    if (last) return;
  }
}

void ListingReader::Split(Batch& batch) {
  batch.lines_.clear();
  batch.last_ = false;
  batch.error_ = nullptr;
  try {
    // A batch is the lines of one chunk as read: they stay where they were read. What the last
    // batch left, lines put back included, comes first.
    splitter_.Refill();
    for (;;) {
      if (splitter_.SplitBuffer(batch.lines_) == ListingSplitter::Step::kEnd) {
        batch.last_ = true;
        break;
      }
      if (!batch.lines_.empty()) break;
      // Nothing taken from the buffer yet (a line longer than a chunk, or the first read).
      splitter_.Refill();
    }
  } catch (...) {
    batch.error_ = std::current_exception();
    batch.last_ = true;
  }
  // More lines follow: the last line that passes the test, and those after it, go to the next.
  for (std::size_t i = batch.last_ || !startsBatch_ ? 0 : batch.lines_.size(); i-- > 1;) {
    if (startsBatch_(splitter_.Text(batch.lines_[i]))) {
      splitter_.PutBack(batch.lines_[i].start);
      batch.lines_.resize(i);
      break;
    }
  }
  splitter_.HandOver(batch.buffer_);
  batch.apart_ = !produced_ || (startsBatch_ && batch.Size() > 0 && startsBatch_(batch.Line(0)));
  produced_ = true;
}

std::unique_ptr<ListingReader::Batch> ListingReader::TakeBatch() {
  if (finished_) return nullptr;
  Start();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !full_.empty(); });
  std::unique_ptr<Batch> batch = std::move(full_.front());
  full_.pop_front();
  finished_ = batch->last_;
  lock.unlock();
  changed_.notify_all();
  return batch;
}

void ListingReader::GiveBack(std::unique_ptr<Batch> batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(batch));
}

bool ListingReader::NextBatch(std::string_view& line) {
  while (!current_ || line_ == current_->Size()) {
    if (current_) {
      const std::exception_ptr error = current_->error_;
      GiveBack(std::move(current_));
      if (error) std::rethrow_exception(error);
    }
    current_ = TakeBatch();
    line_ = 0;
    if (!current_) return false;
  }
  line = current_->Line(line_++);
  return true;
}

}  // namespace fp
