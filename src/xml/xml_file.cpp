/*
 * Drives one XML file through the parser: the filtering reader supplies pieces from its own
 * thread, each goes to the parser in order, progress is reported, and the piece is then handed
 * back for reuse.
 */
#include "xml/xml_file.h"

#include <algorithm>
#include <exception>

#include "platform/run_error.h"
#include "xml/xml_filtering_reader.h"
#include "xml/xml_skip_filter.h"

namespace fp {

void ReadXmlFile(const XmlFileBytes& bytes, const XmlElementNames& taken, XmlHandler& handler,
                 const XmlProgress& progress) {
  const std::string& path = bytes.path;
  InputFile file;
  int error = 0;
  if (bytes.growing ? !bytes.growing->Open(file) : !file.Open(path, error)) {
    throw RunError("Cannot open file " + path);
  }
  const std::uint64_t total = file.SizeHint();
  XmlParser parser(handler);
  XmlFilteringReader reader(file, path, taken, true, bytes.growing);
  for (bool last = false; !last;) {
    XmlPiece* piece = reader.Next();
    // A failure on the reading thread travels inside its piece and is raised here, on the caller's
    // thread.
    if (piece->failure) std::rethrow_exception(piece->failure);
    if (!parser.Parse(piece->bytes.data(), piece->size, piece->last)) {
      // The parser's fault offset counts filtered bytes; the piece's runs map it back to a byte
      // offset of the file.
      const std::uint64_t at = XmlSkipFilter::InputOffset(piece->runs, parser.FaultOffset());
      throw RunError("Cannot read XML file " + path + ": " + parser.FaultReason() + " at line " +
                     std::to_string(XmlLineOfOffset(path, at)));
    }
    if (progress) {
      progress(piece->done,
               bytes.growing ? std::max(bytes.growing->ExpectedSize(), piece->done) : total);
    }
    last = piece->last;
    reader.HandBack(piece);
  }
}

}  // namespace fp
