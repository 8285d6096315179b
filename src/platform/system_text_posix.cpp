/*
 * Both conversions hand back the UTF-8 text unchanged; `scratch` stays untouched.
 */
#include "platform/system_text.h"
#include "platform/xml_reader.h"

namespace fp {

std::string_view SystemTextFromUtf8(std::string_view utf8, std::string& /*scratch*/) {
  return utf8;
}

std::string XmlTextFromUtf8(std::string_view utf8) {
  return std::string(utf8);
}

}  // namespace fp
