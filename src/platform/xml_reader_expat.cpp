// The streaming XML reader on expat.
#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/system_text.h"
#include "platform/xml_reader.h"
#include "xml/xml_filtering_reader.h"
#include "xml/xml_skip_filter.h"

namespace fp {
namespace {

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
  // Where texts that are not the system's own are converted: the name, the attributes, a text.
  std::string nameText;
  std::vector<std::string> attributeTexts;
  std::string text;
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
      for (std::size_t i = 0; atts[0] != nullptr; atts += 2, i += 2) {
        if (e.attributeTexts.size() < i + 2) e.attributeTexts.resize(i + 2);
        e.attributes.push_back({SystemTextFromUtf8(atts[0], e.attributeTexts[i]),
                                SystemTextFromUtf8(atts[1], e.attributeTexts[i + 1])});
      }
      e.handler.StartElement(SystemTextFromUtf8(elementName, e.nameText),
                             XmlAttributes(e.attributes.data(), e.attributes.size()));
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
      e.handler.EndElement(SystemTextFromUtf8(name, e.nameText));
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
        if (!e.blank.empty()) e.handler.Text(SystemTextFromUtf8(e.blank, e.text));
      } catch (...) {
        e.Fail();
        return;
      }
      e.blank.clear();
    }
    try {
      e.handler.Text(SystemTextFromUtf8(piece, e.text));
    } catch (...) {
      e.Fail();
    }
  }
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

void ReadXmlFile(const std::string& path, const XmlElementNames& reported, XmlHandler& handler,
                 GrowingFile* growing) {
  InputFile file;
  int error = 0;
  if (growing ? !growing->Open(file) : !file.Open(path, error)) {
    throw RunError("Cannot open file " + path);
  }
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

  XmlFilteringReader reader(file, path, reported, true, growing);
  for (bool last = false; !last;) {
    XmlPiece* piece = reader.Next();
    if (piece->failure) std::rethrow_exception(piece->failure);
    if (XML_Parse(parser.get(), piece->bytes.data(), static_cast<int>(piece->size), piece->last) !=
        XML_STATUS_OK) {
      if (events.failure) std::rethrow_exception(events.failure);
      const std::uint64_t at = XmlSkipFilter::InputOffset(
          piece->runs, static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser.get())));
      throw RunError("Cannot read XML file " + path + ": " +
                     XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
                     std::to_string(XmlLineOfOffset(path, at)));
    }
    handler.Progress(piece->done, growing ? std::max(growing->ExpectedSize(), piece->done) : total);
    last = piece->last;
    reader.HandBack(piece);
  }
}

}  // namespace fp
