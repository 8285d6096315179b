#include "xml/xml_dtd_filter.h"

#include <algorithm>

namespace fp {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;
// A reference whose name runs longer than this is left for the parser to judge.
constexpr std::size_t kMaxReferenceUnits = 256;
// Entities may refer to entities; a chain this deep is taken for a loop.
constexpr int kMaxDepth = 32;
// More entity text than this is an attack on the reader rather than a listing.
constexpr std::uint64_t kMaxExpansion = std::uint64_t{64} << 20;

bool IsBlank(unsigned c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where a name in a reference or a declaration ends.
bool EndsName(unsigned c) {
  return IsBlank(c) || c == ';' || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' ||
         c == '%' || c == '(' || c == ')' || c == '[' || c == ']' || c == '|' || c == ',';
}

bool IsPredefined(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void AppendUtf8(std::uint32_t code, std::string& out) {
  if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The next code point of UTF-8 text; U+FFFD for a byte that starts none.
std::uint32_t NextUtf8(std::string_view text, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + static_cast<std::size_t>(extra) > text.size()) return 0xFFFD;
  std::uint32_t code = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (next & 0x3F);
    ++i;
  }
  return code;
}

// The character of the digits of a character reference ("#65", "#x41"), or 0 when they name none.
std::uint32_t CharacterReference(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t code = 0;
  for (char c : digits) {
    int digit = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
    if (digit < 0) return 0;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  return code <= 0x10FFFF ? code : 0;
}

// Declaration text, read a token at a time.
void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text[0]))) text.remove_prefix(1);
}

std::string_view Token(std::string_view& text) {
  std::size_t i = 0;
  while (i < text.size() && !EndsName(static_cast<unsigned char>(text[i]))) ++i;
  std::string_view token = text.substr(0, i);
  text.remove_prefix(i);
  return token;
}

bool Literal(std::string_view& text, std::string_view& value) {
  if (text.empty() || (text[0] != '"' && text[0] != '\'')) return false;
  const std::size_t close = text.find(text[0], 1);
  if (close == kNpos) {
    text = {};
    return false;
  }
  value = text.substr(1, close - 1);
  text.remove_prefix(close + 1);
  return true;
}

// Past the ">" that ends the declaration, quoted literals passed over.
void SkipDeclaration(std::string_view& text) {
  while (!text.empty()) {
    const char c = text[0];
    std::string_view literal;
    if ((c == '"' || c == '\'') && Literal(text, literal)) continue;
    if (text.empty()) return;  // a literal that is never closed runs to the end
    text.remove_prefix(1);
    if (c == '>') return;
  }
}

void SkipPast(std::string_view& text, char close) {
  const std::size_t at = text.find(close);
  text.remove_prefix(at == kNpos ? text.size() : at + 1);
}

// An entity's literal with its character references replaced, as the declaration defines it.
std::string EntityValue(std::string_view literal) {
  std::string value;
  for (std::size_t i = 0; i < literal.size();) {
    const std::size_t semicolon = literal.find(';', i);
    if (literal[i] == '&' && semicolon != kNpos) {
      if (std::uint32_t code = CharacterReference(literal.substr(i + 1, semicolon - i - 1))) {
        AppendUtf8(code, value);
        i = semicolon + 1;
        continue;
      }
    }
    value.push_back(literal[i++]);
  }
  return value;
}

}  // namespace

// The code units of a stream in its form, addressed by unit.
class XmlDtdFilter::Units {
 public:
  Units(const char* data, std::size_t bytes, Form form)
      : data_(data),
        width_(form == Form::kBytes ? 1 : 2),
        big_(form == Form::kUtf16Be),
        count_(bytes / width_) {}

  std::size_t Count() const { return count_; }
  std::size_t Width() const { return width_; }
  unsigned operator[](std::size_t i) const {
    if (width_ == 1) return static_cast<unsigned char>(data_[i]);
    const unsigned a = static_cast<unsigned char>(data_[2 * i]);
    const unsigned b = static_cast<unsigned char>(data_[2 * i + 1]);
    return big_ ? (a << 8) | b : (b << 8) | a;
  }
  // Whether the units at i could still spell `ascii` once more of them come.
  bool MaySpell(std::size_t i, std::string_view ascii) const {
    const std::size_t have = std::min(count_ - i, ascii.size());
    for (std::size_t k = 0; k < have; ++k) {
      if ((*this)[i + k] != static_cast<unsigned char>(ascii[k])) return false;
    }
    return true;
  }
  bool Spells(std::size_t i, std::string_view ascii) const {
    return count_ - i >= ascii.size() && MaySpell(i, ascii);
  }
  // The unit after the first `ascii` at or after i, or kNpos.
  std::size_t After(std::size_t i, std::string_view ascii) const {
    if (width_ == 1) {
      const std::size_t at = std::string_view(data_, count_).find(ascii, i);
      return at == kNpos ? kNpos : at + ascii.size();
    }
    for (; i + ascii.size() <= count_; ++i) {
      if (Spells(i, ascii)) return i + ascii.size();
    }
    return kNpos;
  }
  // The first "&" or "<" at or after i, or Count().
  std::size_t Markup(std::size_t i) const {
    if (width_ == 1) {
      while (i < count_ && data_[i] != '&' && data_[i] != '<') ++i;
      return i;
    }
    while (i < count_ && (*this)[i] != '&' && (*this)[i] != '<') ++i;
    return i;
  }
  // The unit after the ">" that closes a document type declaration whose keyword ends before i,
  // past its internal subset with the literals, comments and processing instructions in it.
  std::size_t DoctypeEnd(std::size_t i) const {
    bool subset = false;
    while (i < count_) {
      const unsigned c = (*this)[i];
      if (c == '"' || c == '\'') {
        ++i;
        while (i < count_ && (*this)[i] != c) ++i;
        if (i == count_) return kNpos;
        ++i;
        continue;
      }
      if (subset && c == '<' && (Spells(i, "<!--") || Spells(i, "<?"))) {
        i = Spells(i, "<?") ? After(i + 2, "?>") : After(i + 4, "-->");
        if (i == kNpos) return kNpos;
        continue;
      }
      if (c == '[') subset = true;
      if (c == ']') subset = false;
      if (c == '>' && !subset) return i + 1;
      ++i;
    }
    return kNpos;
  }
  void Copy(std::size_t from, std::size_t to, std::string& out) const {
    out.append(data_ + from * width_, (to - from) * width_);
  }
  std::string Utf8(std::size_t from, std::size_t to) const {
    if (width_ == 1) return std::string(data_ + from, to - from);
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
      std::uint32_t code = (*this)[i];
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < to) {
        const unsigned low = (*this)[i + 1];
        if (low >= 0xDC00 && low < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      AppendUtf8(code, text);
    }
    return text;
  }

 private:
  const char* data_;
  std::size_t width_;
  bool big_;
  std::size_t count_;
};

bool XmlDtdFilter::Filter(const char* data, std::size_t size, bool final, std::string& out) {
  if (failureReason_ != nullptr) return false;
  std::string joined;
  if (!held_.empty()) {
    joined.swap(held_);
    joined.append(data, size);
    data = joined.data();
    size = joined.size();
  }
  if (state_ == State::kStart) {
    if (size < 2 && !final) {
      held_ = std::string(data, size);
      return true;
    }
    // The same signs of UTF-16 as the skip filter's: a byte-order mark, or "<" next to a zero.
    if (size >= 2) {
      const char a = data[0];
      const char b = data[1];
      if ((a == '\xFF' && b == '\xFE') || (a == '<' && b == '\0')) form_ = Form::kUtf16Le;
      if ((a == '\xFE' && b == '\xFF') || (a == '\0' && b == '<')) form_ = Form::kUtf16Be;
    }
  }
  const Units in(data, size, form_);
  const std::size_t taken = Scan(in, final, out) * in.Width();
  if (failureReason_ != nullptr) return false;
  consumed_ += taken;
  if (final) {
    // Only half a unit can be left: the parser judges it.
    out.append(data + taken, size - taken);
  } else {
    held_ = std::string(data + taken, size - taken);
  }
  return true;
}

std::size_t XmlDtdFilter::Scan(const Units& in, bool final, std::string& out) {
  std::size_t p = 0;
  while (p < in.Count() && failureReason_ == nullptr) {
    const State before = state_;
    std::size_t next = p;
    switch (state_) {
      case State::kStart:
      case State::kProlog:
        next = ScanProlog(in, p, final, out);
        break;
      case State::kContent:
        next = ScanContent(in, p, final, out);
        break;
      case State::kComment:
      case State::kCdata:
      case State::kProcessing: {
        // Nothing inside refers to an entity; only the end counts.
        const std::string_view end = state_ == State::kComment ? "-->"
                                     : state_ == State::kCdata ? "]]>"
                                                               : "?>";
        next = in.After(p, end);
        if (next != kNpos) {
          state_ = State::kContent;
        } else {
          next =
              final ? in.Count() : std::max(p, in.Count() - std::min(in.Count(), end.size() - 1));
        }
        in.Copy(p, next, out);
        break;
      }
    }
    if (next == p && state_ == before) break;  // it waits for more input
    p = next;
  }
  return p;
}

std::size_t XmlDtdFilter::ScanProlog(const Units& in, std::size_t p, bool final, std::string& out) {
  const std::size_t n = in.Count();
  if (state_ == State::kStart) {
    // A byte-order mark goes on as it stands.
    if (in.Width() == 2 && in[0] == 0xFEFF) {
      in.Copy(0, 1, out);
      p = 1;
    } else if (in.Width() == 1 && in.MaySpell(0, "\xEF\xBB\xBF")) {
      if (n < 3 && !final) return p;
      p = std::min<std::size_t>(n, 3);
      in.Copy(0, p, out);
    }
    state_ = State::kProlog;
    return p;
  }
  while (p < n) {
    if (IsBlank(in[p])) {
      std::size_t q = p;
      while (q < n && IsBlank(in[q])) ++q;
      in.Copy(p, q, out);
      p = q;
      continue;
    }
    if (in[p] != '<') break;
    if (!final && n - p < 9 &&
        (in.MaySpell(p, "<!DOCTYPE") || in.MaySpell(p, "<!--") || in.MaySpell(p, "<?"))) {
      return p;
    }
    std::size_t end = kNpos;
    const bool doctype = in.Spells(p, "<!DOCTYPE");
    if (doctype) {
      end = in.DoctypeEnd(p + 9);
    } else if (in.Spells(p, "<?")) {
      end = in.After(p + 2, "?>");
    } else if (in.Spells(p, "<!--")) {
      end = in.After(p + 4, "-->");
    } else {
      break;  // the root element
    }
    if (end == kNpos) {
      if (!final) return p;
      // Unfinished at the end of the file: the parser judges it.
      in.Copy(p, n, out);
      return n;
    }
    if (doctype) {
      ReadDeclarations(in.Utf8(p, end));
      for (std::size_t i = p; i < end; ++i) {
        const unsigned c = in[i];
        Append(c == '\r' || c == '\n' ? std::string_view(c == '\r' ? "\r" : "\n") : " ", out);
      }
    } else {
      in.Copy(p, end, out);
    }
    p = end;
  }
  if (p < n) state_ = State::kContent;
  return p;
}

std::size_t XmlDtdFilter::ScanContent(const Units& in, std::size_t p, bool final,
                                      std::string& out) {
  const std::size_t n = in.Count();
  while (p < n) {
    const std::size_t q = in.Markup(p);
    in.Copy(p, q, out);
    p = q;
    if (p == n) break;
    if (in[p] == '<') {
      if (!final && n - p < 9 &&
          (in.MaySpell(p, "<!--") || in.MaySpell(p, "<![CDATA[") || in.MaySpell(p, "<?"))) {
        return p;
      }
      std::size_t open = 1;
      if (in.Spells(p, "<!--")) {
        state_ = State::kComment;
        open = 4;
      } else if (in.Spells(p, "<![CDATA[")) {
        state_ = State::kCdata;
        open = 9;
      } else if (in.Spells(p, "<?")) {
        state_ = State::kProcessing;
        open = 2;
      }
      in.Copy(p, p + open, out);
      p += open;
      if (state_ != State::kContent) return p;
      continue;
    }
    // A reference: "&", a name, ";".
    std::size_t r = p + 1;
    while (r < n && r - p <= kMaxReferenceUnits && !EndsName(in[r])) ++r;
    if (r == n && !final && r - p <= kMaxReferenceUnits) return p;
    if (r == n || in[r] != ';' || r == p + 1) {
      // No reference: the parser judges the "&".
      in.Copy(p, p + 1, out);
      ++p;
      continue;
    }
    const std::string name = in.Utf8(p + 1, r);
    if (name[0] == '#' || IsPredefined(name)) {
      in.Copy(p, r + 1, out);
    } else {
      const std::size_t kept = out.size();
      auto entity = entities_.find(name);
      if (entity == entities_.end() ? !Fail("undefined entity") : !Expand(entity->second, out, 0)) {
        out.resize(kept);
        failureOffset_ = consumed_ + p * in.Width();
        return p;
      }
    }
    p = r + 1;
  }
  return p;
}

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
      AppendUtf8(code, value);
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

void XmlDtdFilter::Append(std::string_view utf8, std::string& out) const {
  if (form_ == Form::kBytes) {
    out.append(utf8);
    return;
  }
  auto unit = [&](std::uint32_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out.push_back(form_ == Form::kUtf16Be ? high : low);
    out.push_back(form_ == Form::kUtf16Be ? low : high);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint32_t code = NextUtf8(utf8, i);
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
}

bool XmlDtdFilter::Fail(const char* reason) {
  if (failureReason_ == nullptr) failureReason_ = reason;
  return false;
}

}  // namespace fp
