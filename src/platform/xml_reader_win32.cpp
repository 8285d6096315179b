// The streaming XML reader on XmlLite, loaded when first needed (Windows has it from XP SP3 on,
// Wine has its own).
#include <objbase.h>
#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/xml_reader.h"
#include "xml/xml_dtd_filter.h"
#include "xml/xml_filtering_reader.h"
#include "xml/xml_skip_filter.h"

namespace fp {
namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// From the system folder only, so that no xmllite.dll beside a listing or the program is taken.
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

// Appends UTF-16 text in the ANSI code page, "?" for each character that the code page lacks.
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

struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};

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

std::string FaultReason(HRESULT hr) {
  if (const char* text = FaultText(hr)) return text;
  const unsigned long code = static_cast<unsigned long>(hr);
  if (code >= 0xC00CEE00 && code <= 0xC00CEEFF) return "not well-formed (invalid token)";
  char text[32];
  std::snprintf(text, sizeof text, "error 0x%08lX", code);
  return text;
}

// Why a reading ended early, and on which line of the file.
struct Fault {
  std::string reason;
  std::uint64_t line = 0;
  bool located = true;  // false: the line counts the lines of the cut document
};

// The document as XmlLite reads it: the reading thread's pieces after XmlDtdFilter. XmlLite on
// Wine does not stop at a stream that fails, so the reader asks Failed() after each node.
class PieceStream final : public ISequentialStream {
 public:
  explicit PieceStream(XmlFilteringReader& pieces) : pieces_(pieces) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream)) {
      *object = static_cast<ISequentialStream*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the stack, longer than the XmlLite reader that holds it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override {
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
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }

  bool Failed() const { return readFailure_ || pastEnd_ || dtd_.FailureReason() != nullptr; }
  // The reader kept asking for bytes after the end of the document.
  bool PastEnd() const { return pastEnd_; }
  void RaiseReadFailure() const {
    if (readFailure_) std::rethrow_exception(readFailure_);
  }
  // The file offset of the reference that stopped the stream.
  std::uint64_t FailureOffset() const { return failureOffset_; }
  std::uint64_t Done() const { return done_; }
  const XmlDtdFilter& Dtd() const { return dtd_; }

 private:
  bool Refill() {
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

  XmlFilteringReader& pieces_;
  XmlDtdFilter dtd_;
  std::string out_;
  std::size_t at_ = 0;
  XmlSkipFilter::Runs runs_;
  XmlSkipFilter::Runs previousRuns_;
  std::uint64_t done_ = 0;
  bool ended_ = false;
  std::exception_ptr readFailure_;
  std::uint64_t failureOffset_ = 0;
  static constexpr int kEmptyReadsAtEnd = 64;
  int emptyReads_ = 0;
  bool pastEnd_ = false;
};

// One reading of the file through XmlLite. With a handler it reports what it reads by the rules
// of the skip filter (which, when `cut`, has removed nearly all that is passed over already);
// without one it only looks for the first fault.
class Reading {
 public:
  Reading(CreateXmlReaderFunction create, const std::string& path, std::uint64_t total,
          const XmlElementNames& reported, XmlHandler* handler, bool cut, GrowingFile* growing)
      : create_(create),
        path_(path),
        total_(total),
        growing_(growing),
        reported_(reported),
        handler_(handler),
        cut_(cut) {}

  // Failures of the file and of the handler are raised; faults of the document are answered.
  std::optional<Fault> Run();

 private:
  struct Position {
    UINT line = 0;
    UINT column = 0;
    bool operator==(const Position& other) const {
      return line == other.line && column == other.column;
    }
  };

  Position Where(IXmlReader& reader) const {
    Position at;
    reader.GetLineNumber(&at.line);
    reader.GetLinePosition(&at.column);
    return at;
  }
  XmlLineUnits Units(const PieceStream& stream) const {
    switch (stream.Dtd().StreamForm()) {
      case XmlDtdFilter::Form::kUtf16Le:
        return XmlLineUnits::kUtf16Le;
      case XmlDtdFilter::Form::kUtf16Be:
        return XmlLineUnits::kUtf16Be;
      default:
        return XmlLineUnits::kBytes;
    }
  }
  // The document ends before its root element does.
  Fault EndFault(const PieceStream& stream) const {
    return {"no element found", XmlLineOfOffset(path_, total_, Units(stream))};
  }

  bool Element(IXmlReader& reader);
  bool EndElement(IXmlReader& reader);
  void Text(IXmlReader& reader, bool cdata);
  void AddDefaults(const XmlDtdFilter& dtd);
  const std::string& Ansi(const WCHAR* text, UINT length, std::string& out) {
    out.clear();
    AppendAnsi(text, length, out, scratch_);
    return out;
  }
  void EndBlank() {
    afterSkipped_ = false;
    blank_.clear();
  }

  CreateXmlReaderFunction create_;
  const std::string& path_;
  std::uint64_t total_;
  GrowingFile* growing_;
  // The size against which progress is told: a growing file's is only what it is thought to reach.
  std::uint64_t Total(std::uint64_t done) const {
    return growing_ != nullptr ? std::max(growing_->ExpectedSize(), done) : total_;
  }
  const XmlElementNames& reported_;
  XmlHandler* handler_;
  bool cut_;

  std::vector<Position> open_;  // where each open element starts, passed over or not
  bool rootSeen_ = false;
  std::size_t depth_ = 0;      // open elements that are reported
  std::size_t skipDepth_ = 0;  // open elements inside (and including) one that is passed over
  bool afterSkipped_ = false;  // white space alone since the end of a passed-over element
  std::string blank_;          // that white space, until it is known to be alone

  bool defaultsRead_ = false;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> defaults_;
  std::string name_;
  std::string text_;
  std::vector<std::string> attributeTexts_;  // name and value of each attribute, in turn
  std::vector<XmlAttribute> attributes_;
  std::wstring scratch_;
};

std::optional<Fault> Reading::Run() {
  InputFile file;
  int error = 0;
  if (growing_ != nullptr ? !growing_->Open(file) : !file.Open(path_, error)) {
    throw RunError("Cannot open file " + path_);
  }
  IXmlReader* created = nullptr;
  const HRESULT made = create_(__uuidof(IXmlReader), reinterpret_cast<void**>(&created), nullptr);
  if (FAILED(made)) throw RunError("Cannot read XML file " + path_ + ": " + FaultReason(made));
  XmlFilteringReader pieces(file, path_, reported_, cut_, growing_);
  PieceStream stream(pieces);
  std::unique_ptr<IXmlReader, ComRelease> reader(created);
  // Kept for a declaration the filter in front leaves, so that XmlLite reports a fault in it
  // rather than refusing all declarations.
  reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Parse);
  HRESULT hr = reader->SetInput(&stream);
  std::uint64_t progress = 0;
  while (SUCCEEDED(hr)) {
    XmlNodeType type = XmlNodeType_None;
    hr = reader->Read(&type);
    // What XmlLite reports after the stream stopped may not be in the document.
    if (hr != S_OK || stream.Failed()) break;

    if (handler_ != nullptr && stream.Done() != progress) {
      progress = stream.Done();
      handler_->Progress(progress, Total(progress));
    }
    switch (type) {
      case XmlNodeType_Element:
        // The document type is read whole before the root element can reach XmlLite.
        if (!defaultsRead_) AddDefaults(stream.Dtd());
        if (!Element(*reader)) return EndFault(stream);
        break;
      case XmlNodeType_EndElement:
        if (!EndElement(*reader)) return EndFault(stream);
        break;
      case XmlNodeType_Text:
      case XmlNodeType_Whitespace:
        Text(*reader, false);
        break;
      case XmlNodeType_CDATA:
        Text(*reader, true);
        break;
      default:
        break;
    }
  }
  stream.RaiseReadFailure();
  if (stream.PastEnd()) return EndFault(stream);
  if (const char* reason = stream.Dtd().FailureReason()) {
    return Fault{reason, XmlLineOfOffset(path_, stream.FailureOffset(), Units(stream))};
  }
  if (static_cast<unsigned long>(hr) == MX_E_INPUTEND ||
      (SUCCEEDED(hr) && (!rootSeen_ || !open_.empty()))) {
    return EndFault(stream);
  }
  if (FAILED(hr)) {
    // Lines of a cut document are not the file's: a reading without cuts finds the fault again.
    const bool cutOut = cut_ && stream.Dtd().StreamForm() == XmlDtdFilter::Form::kBytes;
    return Fault{FaultReason(hr), Where(*reader).line, !cutOut};
  }
  if (handler_ != nullptr && stream.Done() != progress) {
    handler_->Progress(stream.Done(), Total(stream.Done()));
  }
  return std::nullopt;
}

void Reading::AddDefaults(const XmlDtdFilter& dtd) {
  defaultsRead_ = true;
  for (const auto& [element, attributes] : dtd.Defaults()) {
    auto& list = defaults_[XmlTextFromUtf8(element)];
    for (const XmlDtdFilter::DefaultAttribute& attribute : attributes) {
      list.emplace_back(XmlTextFromUtf8(attribute.name), XmlTextFromUtf8(attribute.value));
    }
  }
}

bool Reading::Element(IXmlReader& reader) {
  rootSeen_ = true;
  const bool empty = reader.IsEmptyElement();
  if (!empty) open_.push_back(Where(reader));
  if (handler_ == nullptr) return true;
  const WCHAR* wide = nullptr;
  UINT length = 0;
  reader.GetQualifiedName(&wide, &length);
  if (skipDepth_ > 0) {
    if (!empty) ++skipDepth_;
    return true;
  }
  Ansi(wide, length, name_);
  if (depth_ > 0 && !IsReportedElement(reported_, name_)) {
    blank_.clear();
    if (empty) {
      afterSkipped_ = true;
    } else {
      skipDepth_ = 1;
    }
    return true;
  }
  EndBlank();
  std::size_t count = 0;
  for (HRESULT more = reader.MoveToFirstAttribute(); more == S_OK;
       more = reader.MoveToNextAttribute(), ++count) {
    if (attributeTexts_.size() < 2 * count + 2) attributeTexts_.resize(2 * count + 2);
    reader.GetQualifiedName(&wide, &length);
    Ansi(wide, length, attributeTexts_[2 * count]);
    reader.GetValue(&wide, &length);
    Ansi(wide, length, attributeTexts_[2 * count + 1]);
  }
  reader.MoveToElement();
  // The document type's defaults for the attributes the tag leaves out, as a parser that reads
  // the declarations itself would add them.
  auto defaults = defaults_.find(name_);
  if (defaults != defaults_.end()) {
    const std::size_t given = count;
    for (const auto& [name, value] : defaults->second) {
      bool present = false;
      for (std::size_t i = 0; i < given && !present; ++i) present = attributeTexts_[2 * i] == name;
      if (present) continue;
      if (attributeTexts_.size() < 2 * count + 2) attributeTexts_.resize(2 * count + 2);
      attributeTexts_[2 * count] = name;
      attributeTexts_[2 * count + 1] = value;
      ++count;
    }
  }
  attributes_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    attributes_.push_back({attributeTexts_[2 * i], attributeTexts_[2 * i + 1]});
  }
  ++depth_;
  handler_->StartElement(name_, XmlAttributes(attributes_.data(), attributes_.size()));
  if (empty) {
    --depth_;
    handler_->EndElement(name_);
  }
  return true;
}

bool Reading::EndElement(IXmlReader& reader) {
  // XmlLite on Wine closes what is still open at the end of the input, at the start tags' places.
  if (open_.empty() || open_.back() == Where(reader)) return false;
  open_.pop_back();
  if (handler_ == nullptr) return true;
  if (skipDepth_ > 0) {
    if (--skipDepth_ == 0) afterSkipped_ = true;
    return true;
  }
  EndBlank();
  --depth_;
  const WCHAR* wide = nullptr;
  UINT length = 0;
  reader.GetQualifiedName(&wide, &length);
  handler_->EndElement(Ansi(wide, length, name_));
  return true;
}

void Reading::Text(IXmlReader& reader, bool cdata) {
  if (handler_ == nullptr || skipDepth_ > 0 || depth_ == 0) return;
  const WCHAR* wide = nullptr;
  UINT length = 0;
  reader.GetValue(&wide, &length);
  Ansi(wide, length, text_);
  if (cdata) {
    // A CDATA section ends the white space after a passed-over element, which then goes.
    EndBlank();
  } else if (afterSkipped_) {
    if (text_.find_first_not_of(" \t\r\n") == std::string::npos) {
      blank_ += text_;
      return;
    }
    // Not white space alone after all: what was held back belongs to the text.
    afterSkipped_ = false;
    if (!blank_.empty()) handler_->Text(blank_);
    blank_.clear();
  }
  if (!text_.empty()) handler_->Text(text_);
}

std::uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

void ReadXmlFile(const std::string& path, const XmlElementNames& reported, XmlHandler& handler,
                 GrowingFile* growing) {
  if (growing == nullptr && !FileExists(path)) throw RunError("Cannot open file " + path);
  const CreateXmlReaderFunction create = LoadXmlLite();
  if (create == nullptr) {
    throw RunError("Cannot read XML file " + path + ": xmllite.dll is not installed");
  }
  const std::uint64_t total = FileSize(path);
  std::optional<Fault> fault =
      Reading(create, path, total, reported, &handler, true, growing).Run();
  if (fault && !fault->located) {
    if (std::optional<Fault> again =
            Reading(create, path, total, reported, nullptr, false, growing).Run()) {
      fault = again;
    }
  }
  if (fault) {
    throw RunError("Cannot read XML file " + path + ": " + fault->reason + " at line " +
                   std::to_string(fault->line));
  }
}

std::string XmlTextFromUtf8(std::string_view utf8) {
  std::string text;
  if (utf8.empty()) return text;
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return text;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  std::wstring scratch;
  AppendAnsi(wide.data(), static_cast<UINT>(wide.size()), text, scratch);
  return text;
}

}  // namespace fp
