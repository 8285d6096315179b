// The streaming XML reader on XmlLite, loaded when first needed (Windows has it from XP SP3 on,
// Wine has its own).
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/xml_reader.h"
#include "platform/xmllite_win32.h"

namespace fp {
namespace {

using namespace xmllite;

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

  // A node as XmlLite reads it; false where the document ends before its root element does.
  bool Node(IXmlReader& reader, XmlNodeType type, const PieceStream& stream);
  // How the reading ended once XmlLite stops: a fault, or none.
  std::optional<Fault> Ending(HRESULT hr, IXmlReader& reader, const PieceStream& stream,
                              std::uint64_t progress);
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
    if (!Node(*reader, type, stream)) return EndFault(stream);
  }
  return Ending(hr, *reader, stream, progress);
}

bool Reading::Node(IXmlReader& reader, XmlNodeType type, const PieceStream& stream) {
  switch (type) {
    case XmlNodeType_Element:
      // The document type is read whole before the root element can reach XmlLite.
      if (!defaultsRead_) AddDefaults(stream.Dtd());
      return Element(reader);
    case XmlNodeType_EndElement:
      return EndElement(reader);
    case XmlNodeType_Text:
    case XmlNodeType_Whitespace:
      Text(reader, false);
      return true;
    case XmlNodeType_CDATA:
      Text(reader, true);
      return true;
    default:
      return true;
  }
}

std::optional<Fault> Reading::Ending(HRESULT hr, IXmlReader& reader, const PieceStream& stream,
                                     std::uint64_t progress) {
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
    return Fault{FaultReason(hr), Where(reader).line, !cutOut};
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
