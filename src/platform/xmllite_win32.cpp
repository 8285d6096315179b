#include "platform/xmllite_win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fp::xmllite {
namespace {

// XmlLite's faults in the words the reader uses on every system.
const char* FaultText(HRESULT hr) {
  switch (static_cast<unsigned long>(hr)) {
    case MX_E_INPUTEND:
      return "no element found";
    case MX_E_ENCODING:
    case MX_E_ENCODINGSWITCH:
    case MX_E_ENCODINGSIGNATURE:
    case WC_E_ENCNAME:
      return "encoding specified in XML declaration is incorrect";
    case WC_E_ELEMENTMATCH:
      return "mismatched tag";
    case WC_E_UNIQUEATTRIBUTE:
      return "duplicate attribute";
    case WC_E_UNDECLAREDENTITY:
      return "undefined entity";
    case WC_E_NORECURSION:
      return "recursive entity reference";
    case WC_E_MOREDATA:
    case WC_E_ROOTELEMENT:
      return "junk after document element";
    case WC_E_CDSECTEND:
      return "unclosed CDATA section";
    case WC_E_XMLDECL:
    case WC_E_TEXTXMLDECL:
      return "XML declaration not well-formed";
    case WC_E_LEADINGXML:
      return "XML or text declaration not at start of entity";
    case WC_E_DIGIT:
    case WC_E_HEXDIGIT:
      return "reference to invalid character number";
    case WC_E_SYNTAX:
      return "syntax error";
    case NC_E_UNDECLAREDPREFIX:
      return "unbound prefix";
    case static_cast<unsigned long>(E_OUTOFMEMORY):
      return "out of memory";
    default:
      return nullptr;
  }
}

}  // namespace

CreateXmlReaderFunction LoadXmlLite() {
  static const CreateXmlReaderFunction create = []() -> CreateXmlReaderFunction {
    char folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    HMODULE module = ::LoadLibraryA((std::string(folder, length) + "\\xmllite.dll").c_str());
    if (module == nullptr) return nullptr;
    return reinterpret_cast<CreateXmlReaderFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(module, "CreateXmlReader")));
  }();
  return create;
}

void AppendAnsi(const WCHAR* text, UINT length, std::string& out, std::wstring& scratch) {
  // Names and most values are ASCII, the same in every code page.
  UINT ascii = 0;
  while (ascii < length && text[ascii] < 0x80) ++ascii;
  for (UINT i = 0; i < ascii; ++i) out.push_back(static_cast<char>(text[i]));
  if (ascii == length) return;
  static const bool utf8 = ::GetACP() == CP_UTF8;
  scratch.assign(text + ascii, length - ascii);
  if (!utf8) {
    // No 8-bit code page has a character beyond the first 65,536: one "?" for the pair.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < scratch.size(); ++i) {
      const bool pair = scratch[i] >= 0xD800 && scratch[i] < 0xDC00 && i + 1 < scratch.size() &&
                        scratch[i + 1] >= 0xDC00 && scratch[i + 1] < 0xE000;
      scratch[kept++] = pair ? L'?' : scratch[i];
      if (pair) ++i;
    }
    scratch.resize(kept);
  }
  // Without best-fit mapping, so that a missing character shows as missing rather than as a
  // look-alike; the UTF-8 code page takes neither option.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* unmapped = utf8 ? nullptr : "?";
  const int wide = static_cast<int>(scratch.size());
  const int needed =
      ::WideCharToMultiByte(CP_ACP, flags, scratch.data(), wide, nullptr, 0, unmapped, nullptr);
  if (needed <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(needed));
  ::WideCharToMultiByte(CP_ACP, flags, scratch.data(), wide, &out[at], needed, unmapped, nullptr);
}

std::string FaultReason(HRESULT hr) {
  if (const char* text = FaultText(hr)) return text;
  const unsigned long code = static_cast<unsigned long>(hr);
  if (code >= 0xC00CEE00 && code <= 0xC00CEEFF) return "not well-formed (invalid token)";
  char text[32];
  std::snprintf(text, sizeof text, "error 0x%08lX", code);
  return text;
}

HRESULT STDMETHODCALLTYPE PieceStream::QueryInterface(REFIID iid, void** object) {
  if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream)) {
    *object = static_cast<ISequentialStream*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE PieceStream::Read(void* data, ULONG size, ULONG* read) {
  ULONG n = 0;
  while (n < size) {
    if (at_ == out_.size() && !Refill()) break;
    const std::size_t chunk = std::min<std::size_t>(size - n, out_.size() - at_);
    std::memcpy(static_cast<char*>(data) + n, out_.data() + at_, chunk);
    at_ += chunk;
    n += static_cast<ULONG>(chunk);
  }
  if (read != nullptr) *read = n;
  if (n == size) return S_OK;
  // XmlLite on Wine asks again and again for more of a document that ends inside an element;
  // after many empty answers at the end the stream fails, and the reading ends there.
  if (n == 0 && ended_ && ++emptyReads_ > kEmptyReadsAtEnd) pastEnd_ = true;
  return n == 0 && Failed() ? E_FAIL : S_FALSE;
}

bool PieceStream::Refill() {
  if (ended_ || Failed()) return false;
  XmlPiece* piece = pieces_.Next();
  out_.clear();
  at_ = 0;
  // A piece that only tells how far a growing file has come.
  if (piece->size == 0 && !piece->last && !piece->failure) {
    done_ = piece->done;
    pieces_.HandBack(piece);
    return true;
  }
  if (piece->failure) {
    readFailure_ = piece->failure;
    pieces_.HandBack(piece);
    return false;
  }
  // A reference kept back from the previous piece is placed by that piece's runs.
  previousRuns_.swap(runs_);
  runs_ = piece->runs;
  if (!dtd_.Filter(piece->bytes.data(), piece->size, piece->last, out_)) {
    const std::uint64_t at = dtd_.FailureOffset();
    const bool current = !runs_.empty() && at >= runs_.front().first;
    failureOffset_ = XmlSkipFilter::InputOffset(current ? runs_ : previousRuns_, at);
  }
  done_ = piece->done;
  ended_ = piece->last;
  pieces_.HandBack(piece);
  return true;
}

}  // namespace fp::xmllite
