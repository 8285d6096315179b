/*
 * Reads and cuts a file on a second thread, a few pieces ahead of the caller: three pieces
 * circulate from free_ to the worker, then filled onto ready_ for Next, then back through
 * HandBack. One mutex and one condition variable guard both queues and stop_. Failures travel
 * inside a piece instead of being thrown across threads.
 */
#include "xml/xml_filtering_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/run_error.h"

namespace fp {
namespace {

constexpr std::size_t kChunk = 1 << 20;
// How long the reading of a growing file waits at its end before it tells how far it has come.
constexpr int kGrowingWaitMilliseconds = 50;

}  // namespace

XmlFilteringReader::XmlFilteringReader(InputFile& file, const std::string& path,
                                       const XmlElementNames& reported, bool cut,
                                       GrowingFile* growing)
    : file_(file), path_(path), filter_(reported), cut_(cut), growing_(growing) {
  for (XmlPiece& piece : pieces_) free_.push_back(&piece);
  thread_ = std::thread([this] { Work(); });
}

XmlFilteringReader::~XmlFilteringReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // The worker ends at its next wait for a free piece, or has already ended after the last piece.
  thread_.join();
}

XmlPiece* XmlFilteringReader::Take(std::deque<XmlPiece*>& queue, bool stoppable) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return (stoppable && stop_) || !queue.empty(); });
  if (stoppable && stop_) return nullptr;
  XmlPiece* piece = queue.front();
  queue.pop_front();
  return piece;
}

void XmlFilteringReader::Put(std::deque<XmlPiece*>& queue, XmlPiece* piece) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue.push_back(piece);
  }
  changed_.notify_all();
}

std::size_t XmlFilteringReader::ReadSome(bool& waited) {
  int error = 0;
  std::ptrdiff_t n = 0;
  for (;;) {
    n = file_.Read(input_.data() + held_, input_.size() - held_, error);
    if (n != 0 || !growing_) break;
    // At the end of what is written so far: the end of the file only once the writer's has
    // come, and what it wrote last is read after that.
    if (!growing_->WaitForEnd(kGrowingWaitMilliseconds)) {
      waited = true;
      break;
    }
    // The writer has ended, so reading goes on to the real end of the file, and later zero-byte
    // reads end it without waiting.
    growing_ = nullptr;
  }
  if (n < 0) throw RunError(IoErrorText(error));
  // The growing file hears of each new stretch by its end offset, done_ + n, since done_ still
  // counts only the bytes before it.
  if (n > 0 && growing_) {
    growing_->Reached(done_ + static_cast<std::uint64_t>(n),
                      std::string_view(input_.data() + held_, static_cast<std::size_t>(n)));
  }
  return static_cast<std::size_t>(n);
}

bool XmlFilteringReader::FillPiece(XmlPiece& piece, std::size_t n) {
  const bool last = n == 0;
  const std::uint64_t before = done_;
  done_ += n;
  const std::size_t have = held_ + n;
  if (piece.bytes.size() < have) piece.bytes.resize(have);
  std::size_t taken = have;
  if (cut_) {
    taken = filter_.Filter(input_.data(), have, last, piece.bytes.data(), piece.size, piece.runs);
  } else {
    std::memcpy(piece.bytes.data(), input_.data(), have);
    piece.size = have;
    // Uncut, output and input offsets are equal, so one run starting at the bytes' file offset
    // maps them all; held_ stays 0 on this path.
    piece.runs.assign(1, {before, before});
  }
  piece.done = done_;
  piece.last = last;
  // Bytes the filter could not judge yet, such as an unfinished tag, move to the front of input_
  // and are filtered again with the next read.
  held_ = have - taken;
  std::memmove(input_.data(), input_.data() + taken, held_);
  // A single token longer than the buffer: make room for the rest of it, up to the bound.
  if (held_ == input_.size()) {
    if (held_ >= kMaxToken) {
      throw RunError("Cannot read XML file " + path_ + ": a tag longer than " +
                     std::to_string(kMaxToken >> 20) + " MiB at line " +
                     std::to_string(XmlLineOfOffset(path_, done_ - held_)));
    }
    // A 1 MiB buffer filled by one unfinished token grows to 2, 4, 8 and then 16 MiB; once a full
    // 16 MiB is held, the next fill fails.
    input_.resize(input_.size() * 2);
  }
  return last;
}

void XmlFilteringReader::Work() {
  input_.resize(kChunk);
  for (bool last = false; !last;) {
    XmlPiece* piece = Take(free_, true);
    if (piece == nullptr) return;
    try {
      bool waited = false;
      const std::size_t n = ReadSome(waited);
      if (waited) {
        // No bytes: how far the reading has come.
        piece->size = 0;
        piece->runs.clear();
        piece->done = done_;
        piece->last = false;
      } else {
        last = FillPiece(*piece, n);
      }
    } catch (...) {
      // The piece carries the failure and is marked last, so the worker stops and the caller
      // rethrows it.
      piece->failure = std::current_exception();
      piece->last = last = true;
    }
    Put(ready_, piece);
  }
}

std::uint64_t XmlLineOfOffset(const std::string& path, std::uint64_t offset, XmlLineUnits units) {
  InputFile file;
  int error = 0;
  std::uint64_t line = 1;
  if (!file.Open(path, error)) return line;
  std::vector<char> buffer(kChunk);
  unsigned char first = 0;  // the first byte of a UTF-16 unit
  std::uint64_t at = 0;
  while (at < offset) {
    std::ptrdiff_t n =
        file.Read(buffer.data(), std::min<std::uint64_t>(buffer.size(), offset - at), error);
    if (n <= 0) break;
    for (std::ptrdiff_t i = 0; i < n; ++i, ++at) {
      const unsigned char byte = static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
      if (units == XmlLineUnits::kBytes) {
        line += byte == '\n';
      } else if (at % 2 == 0) {
        first = byte;
      } else if (units == XmlLineUnits::kUtf16Le ? first == '\n' && byte == 0
                                                 : first == 0 && byte == '\n') {
        ++line;
      }
    }
  }
  return line;
}

}  // namespace fp
