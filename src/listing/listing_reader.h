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

  // The number of lines, by the same rules; the reading starts again from the first line.
  std::size_t Count();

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
  // Gives the buffer, with the lines taken from it, to the caller and goes on in `other`'s
  // storage with the part not yet taken.
  void HandOver(std::pmr::vector<char>& other);

 private:
  void Rewind();
  bool Fill();

  InputFile file_;
  std::pmr::vector<char> buffer_;  // data in [0, end_)
  std::size_t begin_ = 0;          // start of the next line
  std::size_t end_ = 0;
  bool eof_ = false;
  bool stopped_ = false;
};

// The same lines, split ahead in batches by a second thread while the caller judges the earlier
// ones; the order and content are exactly the splitter's.
class ListingReader {
 public:
  // Raises "Cannot open file <path>".
  // The chunks and their lines come from `memory`: large blocks spare each fresh page a fault.
  explicit ListingReader(const std::string& path,
                         std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  ~ListingReader();
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  // The number of lines; the reading starts again from the first line.
  std::size_t Count();
  // Has the second thread start splitting, so that the first lines are ready when asked for.
  void Start();
  // The next line, valid until the following call; false after the last line. A read failure
  // of the second thread is raised here.
  bool Next(std::string_view& line) {
    if (current_ && line_ < current_->lines.size()) {
      const BatchLine& l = current_->lines[line_++];
      line = std::string_view(current_->buffer.data() + l.start, l.size);
      return true;
    }
    return NextBatch(line);
  }

 private:
  using BatchLine = ListingSplitter::SplitLine;
  struct Batch {
    explicit Batch(std::pmr::memory_resource* memory) : buffer(memory), lines(memory) {}
    std::pmr::vector<char> buffer;  // a chunk of the file as read; the lines lie in it
    std::pmr::vector<BatchLine> lines;
    bool last = false;  // no batch follows
    std::exception_ptr error;
    void Clear();
  };

  bool NextBatch(std::string_view& line);
  void Produce();
  void Stop();

  // Large blocks for the chunks and their lines: each fresh page would otherwise cost a fault.
  std::pmr::memory_resource* memory_;
  ListingSplitter splitter_;
  std::thread producer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> full_;
  std::vector<std::unique_ptr<Batch>> free_;
  std::unique_ptr<Batch> current_;
  std::size_t line_ = 0;  // next line of current_
  bool stopping_ = false;
  bool finished_ = false;  // the last batch has been handed out
};

}  // namespace fp
