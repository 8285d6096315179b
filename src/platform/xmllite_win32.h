#pragma once

// The parts of the XML reader on XmlLite: the library itself, its faults in the reader's words,
// the text it gives in the ANSI code page, and the document as it reads it.

#include <objbase.h>
#include <windows.h>
#include <xmllite.h>

#include <cstdint>
#include <exception>
#include <string>

#include "xml/xml_dtd_filter.h"
#include "xml/xml_filtering_reader.h"
#include "xml/xml_skip_filter.h"

namespace fp::xmllite {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// XmlLite's CreateXmlReader, from the system folder only, so that no xmllite.dll beside a
// listing or the program is taken; nullptr when it cannot be loaded.
CreateXmlReaderFunction LoadXmlLite();

// Appends UTF-16 text in the ANSI code page, "?" for each character that the code page lacks.
void AppendAnsi(const WCHAR* text, UINT length, std::string& out, std::wstring& scratch);

struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};

// A fault of XmlLite in the words the reader uses on every system.
std::string FaultReason(HRESULT hr);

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

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  // Lives on the stack, longer than the XmlLite reader that holds it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override;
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
  // The next piece of the document, after the document-type filter; false at its end.
  bool Refill();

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

}  // namespace fp::xmllite
