// The XML parser on expat.
#include <expat.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/system_text.h"
#include "platform/xml_reader.h"

namespace fp {

// Keeps the first failure of the handler, as an exception must not travel through expat's own
// frames.
struct XmlParser::Parts {
  // Expat calls the static handlers below with this object as user data; they pass the events on
  // to the handler.
  explicit Parts(XmlHandler& h) : handler(h), parser(XML_ParserCreate(nullptr)) {
    if (parser == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetStartCdataSectionHandler(parser, OnCdataStart);
  }
  ~Parts() { XML_ParserFree(parser); }
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  XmlHandler& handler;
  XML_Parser parser;
  std::vector<XmlAttribute> attributes;
  // Where texts are kept that the system's encoding writes otherwise: the name, each attribute's
  // name and value, a text.
  std::string name;
  std::vector<std::string> attributeTexts;
  std::string text;
  std::exception_ptr failure;

  // Once a failure is kept, later callbacks do nothing. XML_StopParser with XML_FALSE ends the
  // parse for good, so XML_Parse returns an error and Parse rethrows the kept exception.
  template <class Call>
  static void Guarded(void* data, Call call) {
    Parts& parts = *static_cast<Parts*>(data);
    if (parts.failure) return;
    try {
      call(parts);
    } catch (...) {
      parts.failure = std::current_exception();
      XML_StopParser(parts.parser, XML_FALSE);
    }
  }

  // atts holds name and value pointers in pairs, ending with a null name. Attribute k converts its
  // texts into attributeTexts[2k] and [2k+1]. The vector only grows, so those strings are reused
  // from tag to tag.
  static void OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    Guarded(data, [&](Parts& parts) {
      parts.attributes.clear();
      for (std::size_t i = 0; atts[0] != nullptr; atts += 2, i += 2) {
        if (parts.attributeTexts.size() < i + 2) parts.attributeTexts.resize(i + 2);
        parts.attributes.push_back({SystemTextFromUtf8(atts[0], parts.attributeTexts[i]),
                                    SystemTextFromUtf8(atts[1], parts.attributeTexts[i + 1])});
      }
      parts.handler.StartElement(SystemTextFromUtf8(name, parts.name),
                                 XmlAttributes(parts.attributes.data(), parts.attributes.size()));
    });
  }
  static void OnEnd(void* data, const XML_Char* name) {
    Guarded(data,
            [&](Parts& parts) { parts.handler.EndElement(SystemTextFromUtf8(name, parts.name)); });
  }
  static void OnText(void* data, const XML_Char* text, int length) {
    Guarded(data, [&](Parts& parts) {
      parts.handler.Text(
          SystemTextFromUtf8(std::string_view(text, static_cast<std::size_t>(length)), parts.text));
    });
  }
  // An empty piece marks where the CDATA section begins.
  static void OnCdataStart(void* data) {
    Guarded(data, [&](Parts& parts) { parts.handler.Text({}); });
  }
};

XmlParser::XmlParser(XmlHandler& handler) : parts_(std::make_unique<Parts>(handler)) {}

XmlParser::~XmlParser() = default;

// A kept handler failure wins over the parse result: the call throws instead of returning false.
bool XmlParser::Parse(const char* data, std::size_t size, bool last) {
  const bool parsed =
      XML_Parse(parts_->parser, data, static_cast<int>(size), last ? 1 : 0) == XML_STATUS_OK;
  if (parts_->failure) std::rethrow_exception(parts_->failure);
  return parsed;
}

std::string XmlParser::FaultReason() const {
  return XML_ErrorString(XML_GetErrorCode(parts_->parser));
}

std::uint64_t XmlParser::FaultOffset() const {
  const XML_Index at = XML_GetCurrentByteIndex(parts_->parser);
  // Expat gives a negative index when there is no current position, and that is reported as 0.
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

}  // namespace fp
