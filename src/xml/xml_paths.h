#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml_reader.h"
#include "xml/xml_file.h"

namespace fp {

// One element a reading takes, by its path from the root: "machine/rom" is a rom element in a
// machine element in the root, whatever the root is called; "" is the root itself. A step may name
// alternatives
// ("machine|game/rom"). `readings` says which readings take it (a mask of the reader's own);
// `text` that the element's character data is wanted.
struct XmlPathRule {
  std::string_view path;
  unsigned readings = 1;
  bool text = false;
};

// What a reading by element path tells its user: each taken element's start and end, and the
// text of those that want it, by the index of its rule.
class XmlPathHandler {
 public:
  virtual ~XmlPathHandler() = default;
  virtual void Start(std::size_t rule, const XmlAttributes& attributes) = 0;
  virtual void End(std::size_t rule) = 0;
  virtual void Text(std::size_t rule, std::string_view text) = 0;
};

// Reads an XML file by a table of element paths: the elements of the rules that `readings`
// takes are reported, every other one is passed over with all inside it, and so is white space
// alone after a passed-over element (the text around it reads as if it was never there).
class XmlPathReader final : private XmlHandler {
 public:
  XmlPathReader(std::span<const XmlPathRule> rules, unsigned readings, XmlPathHandler& handler);

  // Reads the file; failures of the file or of its XML end the reading (ReadXmlFile).
  void Read(const XmlFileBytes& bytes, const XmlProgress& progress = {});

  // The names of the elements that can be taken, for cutting out every other one early.
  const XmlElementNames& TakenNames() const { return names_; }

  // The reading's events for a document already in pieces; for tests of its rules.
  XmlHandler& Events() { return *this; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Node {
    std::string_view name;
    std::size_t rule = kNone;
    bool text = false;
    std::vector<std::size_t> children;
  };

  void StartElement(std::string_view name, const XmlAttributes& attributes) override;
  void EndElement(std::string_view name) override;
  void Text(std::string_view text) override;
  // Markup other than a passed-over element ends a run of white space after one.
  void EndBlank() {
    afterSkipped_ = false;
    blank_.clear();
  }
  std::size_t Child(std::size_t node, std::string_view name) const;

  XmlPathHandler& handler_;
  std::vector<Node> nodes_;  // the root first
  XmlElementNames names_;
  std::vector<std::size_t> open_;  // the nodes of the open elements taken
  std::size_t skipDepth_ = 0;
  bool afterSkipped_ = false;  // white space alone since the end of a passed-over element
  std::string blank_;          // that white space, until it is known to be alone
};

}  // namespace fp
