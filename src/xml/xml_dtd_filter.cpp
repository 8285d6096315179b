#include "xml/xml_dtd_filter.h"

#include <algorithm>

#include "xml/xml_dtd_text.h"

namespace fp {

using namespace xml_dtd;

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
      AppendCharacter(code, text);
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
