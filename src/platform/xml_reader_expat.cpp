// The streaming XML reader on expat.
#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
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

// Hands expat's events to the handler, passing over elements that are not reported (the skip
// filter has removed nearly all of them already), and keeps the first failure of the handler:
// an exception must not travel through expat's own frames.
struct Events {
  Events(XmlHandler& h, const XmlElementNames& names, XML_Parser p)
      : handler(h), reported(names), parser(p) {}

  XmlHandler& handler;
  const XmlElementNames& reported;
  XML_Parser parser;
  std::size_t depth = 0;
  std::size_t skipDepth = 0;
  std::vector<XmlAttribute> attributes;
  std::exception_ptr failure;

  void Fail() {
    failure = std::current_exception();
    XML_StopParser(parser, XML_FALSE);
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
      return;
    }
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
      --e.skipDepth;
      return;
    }
    --e.depth;
    try {
      e.handler.EndElement(name);
    } catch (...) {
      e.Fail();
    }
  }

  static void OnText(void* data, const XML_Char* text, int length) {
    Events& e = *static_cast<Events*>(data);
    if (e.skipDepth > 0) return;
    try {
      e.handler.Text(std::string_view(text, static_cast<std::size_t>(length)));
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

  XmlSkipFilter filter(reported);
  std::vector<char> input(kChunk);
  std::vector<char> output;
  std::size_t held = 0;  // bytes at the front of input that the filter has not taken yet
  std::uint64_t done = 0;
  for (bool last = false; !last;) {
    std::ptrdiff_t n = file.Read(input.data() + held, input.size() - held, error);
    if (n < 0) throw RunError(IoErrorText(error));
    last = n == 0;
    done += static_cast<std::uint64_t>(n);
    const std::size_t have = held + static_cast<std::size_t>(n);

    output.resize(have);
    std::size_t written = 0;
    const std::size_t taken = filter.Filter(input.data(), have, last, output.data(), written);
    if (XML_Parse(parser.get(), output.data(), static_cast<int>(written), last) != XML_STATUS_OK) {
      if (events.failure) std::rethrow_exception(events.failure);
      const std::uint64_t at =
          filter.InputOffset(static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser.get())));
      throw RunError("Cannot read XML file " + path + ": " +
                     XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
                     std::to_string(LineOfOffset(path, at)));
    }
    held = have - taken;
    std::memmove(input.data(), input.data() + taken, held);
    // A single token longer than the buffer: make room for the rest of it.
    if (held == input.size()) input.resize(input.size() * 2);
    handler.Progress(done, total);
  }
}

}  // namespace fp
