// The streaming XML reader on expat.
#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/text.h"
#include "platform/xml_reader.h"
#include "platform/xml_skip_filter.h"

namespace fp {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// Hands expat's events to the handler by the rules of the skip filter, which has removed nearly
// all that is passed over already: elements that are not reported go with their content, white
// space alone after them too. Keeps the first failure of the handler, as an exception must not
// travel through expat's own frames.
struct Events {
  Events(XmlHandler& h, const XmlElementNames& names, XML_Parser p)
      : handler(h), reported(names), parser(p) {}

  XmlHandler& handler;
  const XmlElementNames& reported;
  XML_Parser parser;
  std::size_t depth = 0;
  std::size_t skipDepth = 0;
  bool afterSkipped = false;  // white space alone since the end of a passed-over element
  std::string blank;          // that white space, until it is known to be alone
  std::vector<XmlAttribute> attributes;
  std::exception_ptr failure;

  void Fail() {
    failure = std::current_exception();
    XML_StopParser(parser, XML_FALSE);
  }

  // Markup other than a passed-over element ends a run of white space after one.
  void EndBlank() {
    afterSkipped = false;
    blank.clear();
  }

  static void OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    Events& e = *static_cast<Events*>(data);
    if (e.skipDepth > 0) {
      ++e.skipDepth;
      return;
    }
    std::string_view elementName(name);
    if (e.depth > 0 && !IsReportedElement(e.reported, elementName)) {
      e.skipDepth = 1;
      e.blank.clear();
      return;
    }
    e.EndBlank();
    ++e.depth;
    try {
      e.attributes.clear();
      for (; atts[0] != nullptr; atts += 2) e.attributes.push_back({atts[0], atts[1]});
      e.handler.StartElement(elementName, XmlAttributes(e.attributes.data(), e.attributes.size()));
    } catch (...) {
      e.Fail();
    }
  }

  static void OnEnd(void* data, const XML_Char* name) {
    Events& e = *static_cast<Events*>(data);
    if (e.skipDepth > 0) {
      if (--e.skipDepth == 0) e.afterSkipped = true;
      return;
    }
    e.EndBlank();
    --e.depth;
    try {
      e.handler.EndElement(name);
    } catch (...) {
      e.Fail();
    }
  }

  static void OnCdataStart(void* data) { static_cast<Events*>(data)->EndBlank(); }

  static void OnText(void* data, const XML_Char* text, int length) {
    Events& e = *static_cast<Events*>(data);
    if (e.skipDepth > 0) return;
    std::string_view piece(text, static_cast<std::size_t>(length));
    if (e.afterSkipped) {
      if (piece.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        e.blank.append(piece);
        return;
      }
      // Not white space alone after all: what was held back belongs to the text.
      e.afterSkipped = false;
      try {
        if (!e.blank.empty()) e.handler.Text(e.blank);
      } catch (...) {
        e.Fail();
        return;
      }
      e.blank.clear();
    }
    try {
      e.handler.Text(piece);
    } catch (...) {
      e.Fail();
    }
  }
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// The 1-based line of a byte offset of the file, counted again only when a failure is reported.
std::uint64_t LineOfOffset(const std::string& path, std::uint64_t offset) {
  InputFile file;
  int error = 0;
  std::uint64_t line = 1;
  if (!file.Open(path, error)) return line;
  std::vector<char> buffer(kChunk);
  while (offset > 0) {
    std::ptrdiff_t n =
        file.Read(buffer.data(), std::min<std::uint64_t>(buffer.size(), offset), error);
    if (n <= 0) break;
    for (std::ptrdiff_t i = 0; i < n; ++i) line += buffer[static_cast<std::size_t>(i)] == '\n';
    offset -= static_cast<std::uint64_t>(n);
  }
  return line;
}

// One piece of the filtered document on its way from the reading thread to the parser.
struct Piece {
  std::vector<char> bytes;  // room for a chunk; the piece is its first `size` bytes
  std::size_t size = 0;
  XmlSkipFilter::Runs runs;
  std::uint64_t done = 0;  // bytes of the file read so far
  bool last = false;
  std::exception_ptr failure;
};

// Reads the file and cuts it on a thread of its own, a few pieces ahead of the parser, so that
// the two halves of the work overlap.
class FilteringReader {
 public:
  FilteringReader(InputFile& file, const XmlElementNames& reported)
      : file_(file), filter_(reported) {
    for (Piece& piece : pieces_) free_.push_back(&piece);
    thread_ = std::thread([this] { Work(); });
  }
  ~FilteringReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  FilteringReader(const FilteringReader&) = delete;
  FilteringReader& operator=(const FilteringReader&) = delete;

  // The next piece in order; it belongs to the caller until it is handed back.
  Piece* Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    Piece* piece = ready_.front();
    ready_.pop_front();
    return piece;
  }
  void HandBack(Piece* piece) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(piece);
    }
    changed_.notify_all();
  }

 private:
  void Work() {
    std::vector<char> input(kChunk);
    std::size_t held = 0;  // bytes at the front of input that the filter has not taken yet
    std::uint64_t done = 0;
    for (bool last = false; !last;) {
      Piece* piece = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
        if (stop_) return;
        piece = free_.front();
        free_.pop_front();
      }
      try {
        int error = 0;
        std::ptrdiff_t n = file_.Read(input.data() + held, input.size() - held, error);
        if (n < 0) throw RunError(IoErrorText(error));
        last = n == 0;
        done += static_cast<std::uint64_t>(n);
        const std::size_t have = held + static_cast<std::size_t>(n);
        if (piece->bytes.size() < have) piece->bytes.resize(have);
        const std::size_t taken =
            filter_.Filter(input.data(), have, last, piece->bytes.data(), piece->size, piece->runs);
        piece->done = done;
        piece->last = last;
        held = have - taken;
        std::memmove(input.data(), input.data() + taken, held);
        // A single token longer than the buffer: make room for the rest of it.
        if (held == input.size()) input.resize(input.size() * 2);
      } catch (...) {
        piece->failure = std::current_exception();
        piece->last = last = true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(piece);
      }
      changed_.notify_all();
    }
  }

  InputFile& file_;
  XmlSkipFilter filter_;
  std::array<Piece, 3> pieces_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece*> free_;
  std::deque<Piece*> ready_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

void ReadXmlFile(const std::string& path, const XmlElementNames& reported, XmlHandler& handler) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) throw RunError("Cannot open file " + path);
  struct stat st {};
  const std::uint64_t total =
      ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  Events events(handler, reported, parser.get());
  XML_SetUserData(parser.get(), &events);
  XML_SetElementHandler(parser.get(), Events::OnStart, Events::OnEnd);
  XML_SetCharacterDataHandler(parser.get(), Events::OnText);
  XML_SetStartCdataSectionHandler(parser.get(), Events::OnCdataStart);

  FilteringReader reader(file, reported);
  for (bool last = false; !last;) {
    Piece* piece = reader.Next();
    if (piece->failure) std::rethrow_exception(piece->failure);
    if (XML_Parse(parser.get(), piece->bytes.data(), static_cast<int>(piece->size), piece->last) !=
        XML_STATUS_OK) {
      if (events.failure) std::rethrow_exception(events.failure);
      const std::uint64_t at = XmlSkipFilter::InputOffset(
          piece->runs, static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser.get())));
      throw RunError("Cannot read XML file " + path + ": " +
                     XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
                     std::to_string(LineOfOffset(path, at)));
    }
    handler.Progress(piece->done, total);
    last = piece->last;
    reader.HandBack(piece);
  }
}

}  // namespace fp
