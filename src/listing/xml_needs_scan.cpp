#include "listing/xml_needs_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/xml_reader.h"
#include "text/scan.h"
#include "text/utf8.h"

namespace fp {
namespace {

constexpr std::size_t kChunk = 1 << 22;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where `what` starts in `text` from `at`, npos when it does not.
std::size_t Find(std::string_view text, std::size_t at, std::string_view what) {
  return at > text.size() ? std::string_view::npos : text.find(what, at);
}

// The end of a document type declaration from `at`: its internal subset passed over with the
// strings, comments and processing instructions in it.
std::size_t DeclarationEnd(std::string_view text, std::size_t at) {
  char quote = 0;
  bool subset = false;
  while (at < text.size()) {
    const char c = text[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (subset && text.compare(at, 4, "<!--") == 0) {
      const std::size_t end = Find(text, at + 4, "-->");
      if (end == std::string_view::npos) return end;
      at = end + 3;
      continue;
    } else if (subset && text.compare(at, 2, "<?") == 0) {
      const std::size_t end = Find(text, at + 2, "?>");
      if (end == std::string_view::npos) return end;
      at = end + 2;
      continue;
    } else if (c == '[') {
      subset = true;
    } else if (c == ']') {
      subset = false;
    } else if (c == '>' && !subset) {
      return at;
    }
    ++at;
  }
  return std::string_view::npos;
}

// An attribute value as a parser hands it on: line ends and blanks as single spaces, references
// to characters and the five predefined entities replaced.
void Decode(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      out += ' ';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t') {
      out += ' ';
    } else if (c == '&') {
      const std::size_t end = raw.find(';', i);
      if (end == std::string_view::npos) {
        out += c;
        continue;
      }
      const std::string_view name = raw.substr(i + 1, end - i - 1);
      std::uint32_t code = 0;
      if (name == "lt") {
        out += '<';
      } else if (name == "gt") {
        out += '>';
      } else if (name == "amp") {
        out += '&';
      } else if (name == "quot") {
        out += '"';
      } else if (name == "apos") {
        out += '\'';
      } else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        AppendUtf8(code, out);
      } else {
        out.append(raw.substr(i, end - i + 1));
      }
      i = end;
    } else {
      out += c;
    }
  }
}

}  // namespace

// The attributes of one tag, their values decoded; kept from tag to tag for the room it has.
class XmlNeedsScan::Attributes {
 public:
  void Parse(std::string_view text) {
    count_ = 0;
    std::size_t at = 0;
    while (count_ < kMax) {
      while (at < text.size() && IsBlank(text[at])) ++at;
      const std::size_t nameStart = at;
      while (at < text.size() && text[at] != '=' && !IsBlank(text[at])) ++at;
      const std::string_view name = text.substr(nameStart, at - nameStart);
      while (at < text.size() && IsBlank(text[at])) ++at;
      if (name.empty() || at >= text.size() || text[at] != '=') return;
      ++at;
      while (at < text.size() && IsBlank(text[at])) ++at;
      if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return;
      const std::size_t end = text.find(text[at], at + 1);
      if (end == std::string_view::npos) return;
      const std::string_view raw = text.substr(at + 1, end - at - 1);
      at = end + 1;
      names_[count_] = name;
      const bool plain = std::none_of(raw.begin(), raw.end(), [](char c) {
        return c == '&' || c == '\r' || c == '\n' || c == '\t' || (c & 0x80) != 0;
      });
      if (plain) {
        values_[count_++] = raw;
        continue;
      }
      Decode(raw, decoded_[count_]);
      if (std::any_of(decoded_[count_].begin(), decoded_[count_].end(),
                      [](char c) { return (c & 0x80) != 0; })) {
        decoded_[count_] = XmlTextFromUtf8(decoded_[count_]);
      }
      values_[count_] = decoded_[count_];
      ++count_;
    }
  }
  std::string_view Get(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (names_[i] == name) return values_[i];
    }
    return {};
  }

 private:
  static constexpr std::size_t kMax = 16;
  std::array<std::string_view, kMax> names_;
  std::array<std::string_view, kMax> values_;
  std::array<std::string, kMax> decoded_;
  std::size_t count_ = 0;
};

XmlNeedsScan::XmlNeedsScan(TextArena& texts, NeedsDone needsDone)
    : needs_(texts),
      needsDone_(std::move(needsDone)),
      attributes_(std::make_unique<Attributes>()) {}

XmlNeedsScan::~XmlNeedsScan() = default;

void XmlNeedsScan::Read(const std::string& path) {
  InputFile file;
  int error = 0;
  if (!file.Open(path, error)) throw RunError("Cannot open file " + path);
  std::vector<char> buffer(kChunk);
  std::size_t kept = 0;  // bytes of unfinished markup carried to the next read
  for (bool final = false; !final;) {
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);  // markup longer than a chunk
    const std::ptrdiff_t n = file.Read(buffer.data() + kept, buffer.size() - kept, error);
    if (n < 0) throw RunError(IoErrorText(error));
    final = n == 0;
    const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(n));
    const std::size_t at = Walk(text, final);
    kept = text.size() - at;
    std::memmove(buffer.data(), buffer.data() + at, kept);
  }
}

void XmlNeedsScan::Scan(std::string_view document) {
  Walk(document, true);
}

std::size_t XmlNeedsScan::Walk(std::string_view text, bool final) {
  // Only the bytes that open or close markup, or quote in it, are looked at: a block of the text
  // at a time by their masks.
  static constexpr ByteSet kMarks("<>\"'");
  std::size_t open = std::string_view::npos;  // where the tag being read starts
  char quote = 0;                             // the quote of the value being read, if any
  std::size_t from = 0;                       // marks before this lie in markup already taken
  std::size_t unfinished = std::string_view::npos;
  VisitBlocks(text, kMarks, ChosenScanPath(), [&](std::size_t block, std::uint64_t mask) {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(mask));
      if (at < from) continue;
      const char c = text[at];
      if (open == std::string_view::npos) {
        if (c != '<') continue;
        const char second = at + 1 < text.size() ? text[at + 1] : '\0';
        if (second != '!' && second != '?') {
          open = at;
          continue;
        }
        // Comments, processing instructions, CDATA and declarations: rare, taken whole.
        const std::size_t end = Markup(text, at, final);
        if (end == std::string_view::npos) {
          unfinished = at;
          return true;
        }
        from = end;
      } else if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        Tag(text.substr(open, at + 1 - open));
        open = std::string_view::npos;
      }
    }
    return false;
  });
  if (unfinished != std::string_view::npos) return unfinished;
  // A tag cut off by the end of what is there waits for more, unless nothing more comes.
  return open == std::string_view::npos || final ? text.size() : open;
}

std::size_t XmlNeedsScan::Markup(std::string_view text, std::size_t at, bool final) {
  std::size_t end = std::string_view::npos;
  std::size_t length = 1;
  if (text.compare(at, 4, "<!--") == 0) {
    end = Find(text, at + 4, "-->");
    length = 3;
  } else if (text.compare(at, 9, "<![CDATA[") == 0) {
    end = Find(text, at + 9, "]]>");
    length = 3;
  } else if (text.compare(at, 2, "<?") == 0) {
    end = Find(text, at + 2, "?>");
    length = 2;
  } else {
    end = DeclarationEnd(text, at + 2);
  }
  if (end == std::string_view::npos) return final ? text.size() : end;
  return end + length;
}

void XmlNeedsScan::Tag(std::string_view tag) {
  // "<name ...>", "<name .../>" or "</name>".
  if (tag.size() >= 2 && tag[1] == '/') {
    if (depth_ > 0) --depth_;
    if (depth_ == 1 && inMachine_) {
      inMachine_ = false;
      needsDone_(needs_.Finish());
    }
    return;
  }
  const bool empty = tag.size() >= 3 && tag[tag.size() - 2] == '/';
  std::string_view inner = tag.substr(1, tag.size() - (empty ? 3 : 2));
  std::size_t nameEnd = 0;
  while (nameEnd < inner.size() && !IsBlank(inner[nameEnd])) ++nameEnd;
  const std::string_view name = inner.substr(0, nameEnd);
  const std::string_view attributes = inner.substr(nameEnd);
  if (depth_ == 1 && (name == "machine" || name == "game")) {
    attributes_->Parse(attributes);
    inMachine_ = true;
    needs_.StartMachine(*attributes_);
  } else if (depth_ == 2 && inMachine_ && NeedsBuilder::IsNeed(name)) {
    attributes_->Parse(attributes);
    needs_.AddNeed(name, *attributes_);
  } else if (depth_ == 1) {
    inMachine_ = false;
  }
  if (!empty) {
    ++depth_;
  } else if (depth_ == 1 && inMachine_) {
    // A machine without elements ends where it starts.
    ++depth_;
    Tag("</machine>");
  }
}

}  // namespace fp
