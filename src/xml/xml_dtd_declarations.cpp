// The declarations of the internal subset, and the entity text they give.

#include "xml/xml_dtd_filter.h"
#include "xml/xml_dtd_text.h"

namespace fp {

using namespace xml_dtd;

bool XmlDtdFilter::Expand(Entity& entity, std::string& out, int depth) {
  // The text of an external entity is not at hand, and a parser that does not fetch it leaves
  // the reference out.
  if (entity.external) return true;
  if (entity.expanding || depth >= kMaxDepth) return Fail("recursive entity reference");
  entity.expanding = true;
  bool ok = true;
  // Quotes go as references, so that a text used in an attribute value does not end it; in text
  // the two are the same. A text with markup keeps its quotes for its own tags.
  const bool quotes = entity.value.find('<') == std::string::npos;
  std::string_view text = entity.value;
  while (ok && !text.empty()) {
    std::size_t stop = text.find_first_of(quotes ? "&\"'" : "&");
    Append(text.substr(0, stop), out);
    if (stop == kNpos) break;
    if (text[stop] != '&') {
      Append(text[stop] == '"' ? "&#34;" : "&#39;", out);
      text.remove_prefix(stop + 1);
      continue;
    }
    const std::size_t semicolon = text.find(';', stop);
    if (semicolon == kNpos) {
      Append(text.substr(stop), out);
      break;
    }
    const std::string_view name = text.substr(stop + 1, semicolon - stop - 1);
    if (name.empty() || name[0] == '#' || IsPredefined(name)) {
      Append(text.substr(stop, semicolon - stop + 1), out);
    } else {
      auto inner = entities_.find(name);
      ok = inner == entities_.end() ? Fail("undefined entity")
                                    : Expand(inner->second, out, depth + 1);
    }
    text.remove_prefix(semicolon + 1);
  }
  entity.expanding = false;
  expanded_ += entity.value.size();
  if (ok && expanded_ > kMaxExpansion) {
    ok = Fail("limit on input amplification factor (from DTD and entities) breached");
  }
  return ok;
}

void XmlDtdFilter::ReadDeclarations(std::string_view text) {
  text.remove_prefix(9);  // "<!DOCTYPE"
  // Past the root name and the external identifier, to the internal subset if there is one.
  while (!text.empty() && text[0] != '[' && text[0] != '>') {
    std::string_view literal;
    if (!Literal(text, literal) && !text.empty()) text.remove_prefix(1);
  }
  if (text.empty() || text[0] != '[') return;
  text.remove_prefix(1);
  for (;;) {
    SkipBlanks(text);
    if (text.empty() || text[0] == ']') return;
    if (StartsWith(text, "<!--")) {
      const std::size_t end = text.find("-->", 4);
      text.remove_prefix(end == kNpos ? text.size() : end + 3);
    } else if (StartsWith(text, "<?")) {
      const std::size_t end = text.find("?>", 2);
      text.remove_prefix(end == kNpos ? text.size() : end + 2);
    } else if (StartsWith(text, "<!ENTITY")) {
      ReadEntity(text);
    } else if (StartsWith(text, "<!ATTLIST")) {
      ReadAttributeList(text);
    } else if (text[0] == '<') {
      SkipDeclaration(text);
    } else {
      text.remove_prefix(1);  // a parameter-entity reference or a stray character
    }
  }
}

void XmlDtdFilter::ReadEntity(std::string_view& text) {
  text.remove_prefix(8);  // "<!ENTITY"
  SkipBlanks(text);
  const bool parameter = !text.empty() && text[0] == '%';
  if (parameter) {
    text.remove_prefix(1);
    SkipBlanks(text);
  }
  const std::string_view name = Token(text);
  SkipBlanks(text);
  Entity entity;
  std::string_view literal;
  if (Literal(text, literal)) {
    entity.value = EntityValue(literal);
  } else {
    entity.external = true;
  }
  // The first declaration of a name is the one that holds.
  if (!parameter && !name.empty() && entities_.find(name) == entities_.end()) {
    entities_.emplace(std::string(name), std::move(entity));
  }
  SkipDeclaration(text);
}

void XmlDtdFilter::ReadAttributeList(std::string_view& text) {
  text.remove_prefix(9);  // "<!ATTLIST"
  SkipBlanks(text);
  const std::string element(Token(text));
  std::set<std::string>& declared = declaredAttributes_[element];
  for (;;) {
    SkipBlanks(text);
    const std::string_view name = Token(text);
    if (name.empty()) break;
    SkipBlanks(text);
    bool cdata = false;
    if (!text.empty() && text[0] == '(') {
      SkipPast(text, ')');
    } else {
      const std::string_view type = Token(text);
      cdata = type == "CDATA";
      SkipBlanks(text);
      if (type == "NOTATION" && !text.empty() && text[0] == '(') SkipPast(text, ')');
    }
    SkipBlanks(text);
    std::string_view literal;
    bool hasDefault = false;
    if (!text.empty() && text[0] == '#') {
      const std::string_view keyword = Token(text);
      if (keyword == "#FIXED") {
        SkipBlanks(text);
        if (!Literal(text, literal)) break;
        hasDefault = true;
      } else if (keyword != "#REQUIRED" && keyword != "#IMPLIED") {
        break;
      }
    } else if (Literal(text, literal)) {
      hasDefault = true;
    } else {
      break;
    }
    // The first declaration of an attribute is the one that holds.
    if (declared.insert(std::string(name)).second && hasDefault) {
      defaults_[element].push_back({std::string(name), AttributeValue(literal, cdata)});
    }
  }
  SkipDeclaration(text);
}

std::string XmlDtdFilter::AttributeValue(std::string_view literal, bool cdata, int depth) {
  std::string value;
  for (std::size_t i = 0; i < literal.size();) {
    const char c = literal[i];
    const std::size_t semicolon = c == '&' ? literal.find(';', i) : kNpos;
    if (semicolon == kNpos) {
      value.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
      ++i;
      continue;
    }
    const std::string_view name = literal.substr(i + 1, semicolon - i - 1);
    static constexpr std::string_view kPredefined[][2] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"apos", "'"}, {"quot", "\""}};
    bool done = false;
    if (std::uint32_t code = CharacterReference(name)) {
      AppendCharacter(code, value);
      done = true;
    }
    for (const auto& [entityName, text] : kPredefined) {
      if (!done && name == entityName) {
        value += text;
        done = true;
      }
    }
    auto entity = entities_.find(name);
    if (!done && entity != entities_.end() && !entity->second.external && depth < kMaxDepth) {
      value += AttributeValue(entity->second.value, true, depth + 1);
      done = true;
    }
    if (!done) value.append(literal.substr(i, semicolon - i + 1));
    i = semicolon + 1;
  }
  if (cdata) return value;
  // Values of the other types lose their outer blanks and keep single blanks inside.
  std::string collapsed;
  for (char c : value) {
    if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed.push_back(c);
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

}  // namespace fp
