#include "xml/xml_skip_filter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/scan.h"

namespace fp {
namespace {

// The bytes of [p, end) in the set, a block at a time: bit i of `found(at, mask)` stands for
// at[i]; stops when `found` returns a place.
template <class Found>
const char* ScanFor(const char* p, const char* end, const ByteSet& set, Found found) {
  const char* place = nullptr;
  VisitBlocks(std::string_view(p, static_cast<std::size_t>(end - p)), set,
              [&](std::size_t at, std::uint64_t mask) {
                place = mask == 0 ? nullptr : found(p + at, mask);
                return place != nullptr;
              });
  return place;
}

// The first c in [p, end), or nullptr. Most distances between tags are a few bytes, too short to
// pay for a call of memchr.
const char* Find(const char* p, const char* end, char c) {
  return ScanFor(p, end, ByteSet(c), [](const char* at, std::uint64_t mask) {
    return mask == 0 ? nullptr : at + std::countr_zero(mask);
  });
}

// The first byte after `pattern` at or after p, or nullptr when it does not occur before end.
const char* After(const char* p, const char* end, std::string_view pattern) {
  std::string_view text(p, static_cast<std::size_t>(end - p));
  std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? nullptr : p + at + pattern.size();
}

bool StartsWith(const char* p, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// Could the bytes at p still grow into `prefix` once more input comes?
bool MayStartWith(const char* p, const char* end, std::string_view prefix) {
  std::size_t have = std::min(static_cast<std::size_t>(end - p), prefix.size());
  return std::memcmp(p, prefix.data(), have) == 0;
}

// The ">" that closes a tag whose name starts at p; ">" inside a quoted value does not count.
const char* TagEnd(const char* p, const char* end) {
  char quote = 0;  // the quote of the value being read, if any
  auto judge = [&quote](char c) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      return false;
    }
    if (c == '>') return true;
    if (c == '"' || c == '\'') quote = c;
    return false;
  };
  static constexpr ByteSet kMarks(">\"'");
  return ScanFor(p, end, kMarks, [&judge](const char* at, std::uint64_t mask) -> const char* {
    for (; mask != 0; mask &= mask - 1) {
      const char* mark = at + std::countr_zero(mask);
      if (judge(*mark)) return mark;
    }
    return nullptr;
  });
}

bool IsBlank(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  }
  return true;
}

// The ">" that closes a document type declaration whose keyword ends at p, past its internal
// subset with the literals, comments and processing instructions in it.
const char* DoctypeEnd(const char* p, const char* end) {
  bool subset = false;
  while (p < end) {
    char c = *p;
    if (c == '"' || c == '\'') {
      const char* close = Find(p + 1, end, c);
      if (close == nullptr) return nullptr;
      p = close + 1;
      continue;
    }
    if (subset && c == '<' && StartsWith(p, end, "<!--")) {
      p = After(p + 4, end, "-->");
      if (p == nullptr) return nullptr;
      continue;
    }
    if (subset && c == '<' && StartsWith(p, end, "<?")) {
      p = After(p + 2, end, "?>");
      if (p == nullptr) return nullptr;
      continue;
    }
    if (c == '[') subset = true;
    if (c == ']') subset = false;
    if (c == '>' && !subset) return p;
    ++p;
  }
  return nullptr;
}

bool IsNameEnd(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

}  // namespace

void XmlSkipFilter::Copy(const char* from, const char* to) {
  if (from == to) return;
  if (from != copiedTo_) {
    runs_->emplace_back(outputBase_ + static_cast<std::uint64_t>(written_ - out_),
                        inputBase_ + static_cast<std::uint64_t>(from - data_));
  }
  std::memcpy(written_, from, static_cast<std::size_t>(to - from));
  written_ += to - from;
  copiedTo_ = to;
}

void XmlSkipFilter::JudgeStart(const char* data, std::size_t size, bool final) {
  if (start_ != Start::kUnknown || (size < 2 && !final)) return;
  // A byte-order mark of UTF-16, or a "<" next to a zero byte, is not a byte stream to cut.
  const bool utf16 =
      size >= 2 &&
      ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF') ||
       (data[0] == '<' && data[1] == '\0') || (data[0] == '\0' && data[1] == '<'));
  start_ = utf16 ? Start::kPassThrough : Start::kFilter;
}

XmlSkipFilter::Markup XmlSkipFilter::EndTag(const char* p, const char* end, const char*& next) {
  const char* gt = Find(p + 2, end, '>');
  if (gt == nullptr) return Markup::kUnfinished;
  next = gt + 1;
  if (skipDepth_ > 0) {
    if (--skipDepth_ == 0) afterSkipped_ = true;
    return Markup::kDropped;
  }
  if (keptDepth_ > 0) --keptDepth_;
  return Markup::kPassed;
}

XmlSkipFilter::Markup XmlSkipFilter::Declaration(const char* p, const char* end,
                                                 const char*& next) {
  if (StartsWith(p, end, "<!--")) {
    next = After(p + 4, end, "-->");
    // Comments carry nothing a reader reports.
    return next == nullptr ? Markup::kUnfinished : Markup::kDropped;
  }
  if (StartsWith(p, end, "<![CDATA[")) {
    next = After(p + 9, end, "]]>");
  } else if (StartsWith(p, end, "<!DOCTYPE")) {
    if (const char* gt = DoctypeEnd(p + 9, end)) next = gt + 1;
  } else if (!MayStartWith(p, end, "<!--") && !MayStartWith(p, end, "<![CDATA[") &&
             !MayStartWith(p, end, "<!DOCTYPE")) {
    // Not markup this filter knows: the parser judges it.
    next = p + 2;
  }
  return next == nullptr ? Markup::kUnfinished : Markup::kPassed;
}

XmlSkipFilter::Markup XmlSkipFilter::StartTag(const char* p, const char* end, const char*& next) {
  const char* gt = TagEnd(p + 1, end);
  if (gt == nullptr) return Markup::kUnfinished;
  next = gt + 1;
  const bool empty = gt[-1] == '/';
  if (skipDepth_ > 0) {
    if (!empty) ++skipDepth_;
    return Markup::kDropped;
  }
  const char* nameEnd = p + 1;
  while (nameEnd < gt && !IsNameEnd(*nameEnd)) ++nameEnd;
  const std::string_view name(p + 1, static_cast<std::size_t>(nameEnd - p - 1));
  if (keptDepth_ > 0 && !IsTaken(name)) {
    if (empty) {
      afterSkipped_ = true;
    } else {
      skipDepth_ = 1;
    }
    return Markup::kDropped;
  }
  if (!empty) ++keptDepth_;
  return Markup::kPassed;
}

XmlSkipFilter::Markup XmlSkipFilter::JudgeMarkup(const char* p, const char* end,
                                                 const char*& next) {
  if (end - p < 2) return Markup::kUnfinished;
  switch (p[1]) {
    case '/':
      return EndTag(p, end, next);
    case '?':
      next = After(p + 2, end, "?>");
      if (next == nullptr) return Markup::kUnfinished;
      // Inside the document processing instructions carry nothing a reader reports; the
      // declaration in front of it stays.
      return skipDepth_ > 0 || keptDepth_ > 0 ? Markup::kDropped : Markup::kPassed;
    case '!':
      return Declaration(p, end, next);
    default:
      return StartTag(p, end, next);
  }
}

std::size_t XmlSkipFilter::Filter(const char* data, std::size_t size, bool final, char* out,
                                  std::size_t& written, Runs& runs) {
  data_ = data;
  out_ = out;
  written_ = out;
  copiedTo_ = nullptr;
  runs_ = &runs;
  runs.clear();
  runs.emplace_back(outputBase_, inputBase_);
  const char* p = data;
  const char* const end = data + size;

  JudgeStart(data, size, final);
  if (start_ == Start::kPassThrough || (start_ == Start::kUnknown && final)) {
    Copy(p, end);
    p = end;
  }

  // Each pass of the loop handles the text up to the next "<" and the markup that starts there.
  while (p < end && start_ == Start::kFilter) {
    const char* lt = Find(p, end, '<');
    // White space alone after a passed-over element goes with it; the whole of it must be seen
    // to tell.
    const bool blankAfterSkipped =
        skipDepth_ == 0 && afterSkipped_ && IsBlank(p, lt == nullptr ? end : lt);
    if (lt == nullptr) {
      if (blankAfterSkipped && !final) break;
      if (skipDepth_ == 0 && !blankAfterSkipped) Copy(p, end);
      p = end;
      break;
    }
    if (skipDepth_ == 0 && !blankAfterSkipped) Copy(p, lt);
    p = lt;

    const bool keep = skipDepth_ == 0;
    const char* next = nullptr;  // first byte after the markup
    const Markup markup = JudgeMarkup(p, end, next);
    if (markup == Markup::kUnfinished) {
      // The markup runs past the bytes at hand: wait for more, or hand the rest to the parser.
      if (final) {
        if (keep) Copy(p, end);
        p = end;
      }
      break;
    }
    if (markup == Markup::kPassed && keep) {
      Copy(p, next);
      afterSkipped_ = false;
    }
    p = next;
  }

  const std::size_t taken = static_cast<std::size_t>(p - data);
  written = static_cast<std::size_t>(written_ - out_);
  inputBase_ += taken;
  outputBase_ += written;
  return taken;
}

std::uint64_t XmlSkipFilter::InputOffset(const Runs& runs, std::uint64_t outOffset) {
  if (runs.empty()) return 0;
  // The copy run that wrote the byte: the last one that starts at or before it.
  auto run = std::upper_bound(
      runs.begin(), runs.end(), outOffset,
      [](std::uint64_t offset, const auto& entry) { return offset < entry.first; });
  if (run == runs.begin()) return runs.front().second;
  --run;
  return run->second + (outOffset - run->first);
}

}  // namespace fp
