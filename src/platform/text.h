#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace fp {

// An ordered list of text lines, bytes as they stand.
using LineList = std::vector<std::string>;

// Splits text into lines at CR, LF or CR LF and stops at a NUL byte. A final line break adds no
// empty line; a byte-order mark stays part of the first line.
LineList SplitLines(std::string_view text);

// Loads a line list from a file; a file that cannot be opened raises "Cannot open file <path>".
LineList LoadLineList(const std::string& path);

// The same line rules as SplitLines, read in chunks so that a listing of any size is never held
// whole. Count() reads the file once; Next() then yields its lines in order from the start.
class LineStream {
 public:
  // Raises "Cannot open file <path>" when the file cannot be opened.
  explicit LineStream(const std::string& path);
  ~LineStream();
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

  // The number of lines the file holds under the line-list rules.
  std::size_t Count();
  // Starts again from the first line.
  void Rewind();
  // The next line, valid until the following call; false after the last line.
  bool Next(std::string_view& line);

 private:
  bool Fill();

  std::string path_;
  InputFile file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // end of valid bytes in buffer_
  bool eof_ = false;       // the file has no more bytes
  bool stopped_ = false;   // a NUL byte or the end ended the text
  bool afterCr_ = false;   // the last line ended at a CR whose LF is not yet skipped
};

// Reads a text file line by line: a line ends at LF or CR LF, a CR not followed by LF is dropped,
// and a byte 26 at the start of a line ends the file. Failures raise the error-code texts.
class TextFileReader {
 public:
  explicit TextFileReader(const std::string& path);
  bool ReadLine(std::string& line);

 private:
  bool FillBuffer();

  InputFile file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool done_ = false;
};

// The text of an input/output failure with the given system error code.
std::string IoErrorText(int code);

// Removes characters of code 32 or below from both ends.
std::string_view Trim(std::string_view text);

// 1-based position of the first occurrence of `key` in `text`, 0 when absent (case-sensitive).
inline std::size_t Contains(std::string_view text, std::string_view key) {
  std::size_t pos = text.find(key);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

}  // namespace fp
