#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fp {

// Does the work of a document's own type declaration in front of a parser that is not to see it
// (XmlLite on Wine refuses every internal subset). The declaration becomes blanks, its line breaks
// kept so that lines keep their numbers; the entities it declares are replaced by their text
// wherever the document refers to them; the attribute defaults it declares are kept for the
// reader to add. As the parser then knows no declarations, a reference to an entity that is neither
// declared nor predefined stops the stream here, in front of it. Reads byte streams (UTF-8 or
// another encoding that keeps ASCII as it is) and UTF-16 in either byte order.
class XmlDtdFilter {
 public:
  enum class Form { kBytes, kUtf16Le, kUtf16Be };
  struct DefaultAttribute {
    std::string name;   // UTF-8
    std::string value;  // UTF-8, references replaced and blanks normalised as a parser does
  };
  using DefaultsByElement = std::map<std::string, std::vector<DefaultAttribute>, std::less<>>;

  // Appends to `out` what the parser is to read of the next `size` bytes of the stream, `final`
  // with the last of them. Bytes that may start something that goes on in the next call are kept
  // back for it. Returns false, then and on every later call, at a reference that cannot be
  // resolved; `out` then ends in front of it.
  bool Filter(const char* data, std::size_t size, bool final, std::string& out);

  // The reference that stopped the stream: where it starts in the bytes given to Filter, and why.
  std::uint64_t FailureOffset() const { return failureOffset_; }
  const char* FailureReason() const { return failureReason_; }

  // Known once the first bytes have been given.
  Form StreamForm() const { return form_; }
  // The declared attribute defaults of each element, in the order of their declarations.
  const DefaultsByElement& Defaults() const { return defaults_; }

 private:
  enum class State { kStart, kProlog, kContent, kComment, kCdata, kProcessing };
  struct Entity {
    std::string value;  // UTF-8, character references replaced
    bool external = false;
    bool expanding = false;
  };
  class Units;

  std::size_t Scan(const Units& in, bool final, std::string& out);
  std::size_t ScanProlog(const Units& in, std::size_t p, bool final, std::string& out);
  std::size_t ScanContent(const Units& in, std::size_t p, bool final, std::string& out);
  bool Expand(Entity& entity, std::string& out, int depth);
  void ReadDeclarations(std::string_view doctype);
  void ReadEntity(std::string_view& text);
  void ReadAttributeList(std::string_view& text);
  std::string AttributeValue(std::string_view literal, bool cdata, int depth = 0);
  void Append(std::string_view utf8, std::string& out) const;
  bool Fail(const char* reason);

  Form form_ = Form::kBytes;
  State state_ = State::kStart;
  std::string held_;            // bytes kept back for the next call
  std::uint64_t consumed_ = 0;  // bytes taken by earlier calls
  std::uint64_t expanded_ = 0;  // bytes the entities have added so far
  std::map<std::string, Entity, std::less<>> entities_;
  DefaultsByElement defaults_;
  std::map<std::string, std::set<std::string>, std::less<>> declaredAttributes_;
  std::uint64_t failureOffset_ = 0;
  const char* failureReason_ = nullptr;
};

}  // namespace fp
