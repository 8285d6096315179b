#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "xml/growing_file.h"
#include "xml/xml_skip_filter.h"

namespace fp {

// One piece of the filtered document on its way from the reading thread to the parser.
struct XmlPiece {
  std::vector<char> bytes;  // room for a chunk; the piece is its first `size` bytes
  std::size_t size = 0;
  XmlSkipFilter::Runs runs;
  std::uint64_t done = 0;  // bytes of the file read so far
  bool last = false;
  std::exception_ptr failure;
};

// Reads the file and cuts it (XmlSkipFilter) on a thread of its own, a few pieces ahead of the
// parser, so that the two halves of the work overlap. Without `cut` the pieces are the file's
// bytes as they stand. A single token (a tag with its attributes, a comment, ...) longer than
// kMaxToken ends the reading with "Cannot read XML file <path>: a tag longer than 16 MiB at line
// <n>", so that no listing can make the reader or the parser behind it hold more.
class XmlFilteringReader {
 public:
  static constexpr std::size_t kMaxToken = 16 << 20;

  // A `growing` file's end is its writer's; until then each wait for more gives a piece without
  // bytes that tells how far the reading has come.
  XmlFilteringReader(InputFile& file, const std::string& path, const XmlElementNames& reported,
                     bool cut = true, GrowingFile* growing = nullptr);
  ~XmlFilteringReader();
  XmlFilteringReader(const XmlFilteringReader&) = delete;
  XmlFilteringReader& operator=(const XmlFilteringReader&) = delete;

  // The next piece in order; it belongs to the caller until it is handed back.
  XmlPiece* Next() { return Take(ready_, false); }
  void HandBack(XmlPiece* piece) { Put(free_, piece); }

 private:
  // The reading thread: each free piece filled with what follows in the file, in order.
  void Work();
  // The first piece of the queue once there is one; nullptr when `stoppable` and the reader is
  // to stop.
  XmlPiece* Take(std::deque<XmlPiece*>& queue, bool stoppable);
  void Put(std::deque<XmlPiece*>& queue, XmlPiece* piece);
  // Reads after the bytes held; `waited` when a growing file had nothing more for a while.
  std::size_t ReadSome(bool& waited);
  // The piece filled from the bytes held and `n` more just read; true for the last piece.
  bool FillPiece(XmlPiece& piece, std::size_t n);

  InputFile& file_;
  std::string path_;
  XmlSkipFilter filter_;
  bool cut_;
  GrowingFile* growing_;  // until its writer has ended
  std::array<XmlPiece, 3> pieces_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<XmlPiece*> free_;
  std::deque<XmlPiece*> ready_;
  bool stop_ = false;
  // Of the reading thread alone: the bytes read that the filter has not taken yet, at the front
  // of input_, and the bytes read so far.
  std::vector<char> input_;
  std::size_t held_ = 0;
  std::uint64_t done_ = 0;
  std::thread thread_;
};

// The 1-based line of a byte offset of the file, counted again only when a failure is reported.
// In UTF-16 a line ends at each code unit 10, in the byte order given.
enum class XmlLineUnits { kBytes, kUtf16Le, kUtf16Be };
std::uint64_t XmlLineOfOffset(const std::string& path, std::uint64_t offset,
                              XmlLineUnits units = XmlLineUnits::kBytes);

}  // namespace fp
