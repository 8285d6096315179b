#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "text/memory_resources.h"

namespace fp {

// Streams the listing by the line-list rules (lines end at CR, LF or CR LF; a NUL byte ends the
// text) in chunks, never holding the whole file.
class ListingSplitter {
 public:
  // Raises "Cannot open file <path>". The buffers come from `memory`.
  ListingSplitter(const std::string& path, std::pmr::memory_resource* memory);

  // The number of lines, by the same rules; the reading starts again from the first line. A
  // file of several times `partSize` is counted in parts, on threads of their own.
  static constexpr std::uint64_t kCountPart = std::uint64_t{16} << 20;
  std::size_t Count(std::uint64_t partSize = kCountPart);

  // A line as offsets into the buffer.
  struct SplitLine {
    std::size_t start;
    std::size_t size;
  };
  enum class Step { kNeedData, kEnd };
  // Appends every further line that lies whole in the data read so far; kEnd once the text has
  // ended, kNeedData when the next line goes on past the data read so far.
  Step SplitBuffer(std::pmr::vector<SplitLine>& lines);
  // Reads more data, moving what is left of the buffer to its front (invalidating its lines).
  void Refill() { Fill(); }
  // The text of a line of the last split, until the buffer changes.
  std::string_view Text(const SplitLine& line) const {
    return std::string_view(buffer_.data() + line.start, line.size);
  }
  // Takes the lines from `start` (a line of the last split) on back, to be split again.
  void PutBack(std::size_t start) { begin_ = start; }
  // Gives the buffer, with the lines taken from it, to the caller and goes on in `other`'s
  // storage with the part not yet taken.
  void HandOver(std::pmr::vector<char>& other);

 private:
  void Rewind();
  bool Fill();

  std::string path_;
  InputFile file_;
  std::pmr::vector<char> buffer_;  // data in [0, end_)
  std::size_t begin_ = 0;          // start of the next line
  std::size_t end_ = 0;
  bool eof_ = false;
  bool stopped_ = false;
};

// Tells whether a line begins a unit of the listing that can be judged on its own.
using LineTest = bool (*)(std::string_view line);

// The same lines, split ahead in batches by a second thread while the caller judges the earlier
// ones; the order and content are exactly the splitter's. Given a `LineTest`, a batch ends, where
// it can, before its last line that passes it, so that most batches begin with such a line and can
// be judged apart from the others.
class ListingReader {
 public:
  // Raises "Cannot open file <path>".
  // The chunks and their lines come from `memory`: large blocks spare each fresh page a fault.
  explicit ListingReader(const std::string& path,
                         std::pmr::memory_resource* memory = std::pmr::get_default_resource(),
                         LineTest startsBatch = nullptr);
  ~ListingReader();
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  // The number of lines; the reading starts again from the first line.
  std::size_t Count(std::uint64_t partSize = ListingSplitter::kCountPart);
  // Has the second thread start splitting, so that the first lines are ready when asked for.
  void Start();

  // Lines as read, in one chunk of the file.
  class Batch {
   public:
    explicit Batch(std::pmr::memory_resource* memory) : buffer_(memory), lines_(memory) {}
    std::size_t Size() const { return lines_.size(); }
    std::string_view Line(std::size_t i) const {
      return std::string_view(buffer_.data() + lines_[i].start, lines_[i].size);
    }
    // The batch is the first, or begins with a line that passes the reader's test.
    bool BeginsApart() const { return apart_; }
    // No batch follows.
    bool Last() const { return last_; }
    // The read failure that ended the lines, to be raised after them; null when none.
    std::exception_ptr Failure() const { return error_; }

   private:
    friend class ListingReader;
    std::pmr::vector<char> buffer_;  // a chunk of the file as read; the lines lie in it
    std::pmr::vector<ListingSplitter::SplitLine> lines_;
    bool apart_ = false;
    bool last_ = false;
    std::exception_ptr error_;
  };
  // The next batch, or null after the last one. Batches may be held several at a time, and
  // handed back when done with.
  std::unique_ptr<Batch> TakeBatch();
  void GiveBack(std::unique_ptr<Batch> batch);

  // The next line, valid until the following call; false after the last line. A read failure
  // of the second thread is raised here.
  bool Next(std::string_view& line) {
    if (current_ && line_ < current_->Size()) {
      line = current_->Line(line_++);
      return true;
    }
    return NextBatch(line);
  }

 private:
  bool NextBatch(std::string_view& line);
  void Produce();
  void Split(Batch& batch);
  void Stop();

  // Large blocks for the chunks and their lines: each fresh page would otherwise cost a fault.
  std::pmr::memory_resource* memory_;
  ListingSplitter splitter_;
  LineTest startsBatch_;
  std::thread producer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> full_;
  std::vector<std::unique_ptr<Batch>> free_;
  std::unique_ptr<Batch> current_;
  std::size_t line_ = 0;  // next line of current_
  bool stopping_ = false;
  bool produced_ = false;  // a batch has been split since the reading began
  bool finished_ = false;  // the last batch has been handed out
};

}  // namespace fp
