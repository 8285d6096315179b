/*
 * Turns path rules into a tree of element names and follows that tree as the parser reports
 * events. open_ holds the nodes of the open taken elements, and an element with no matching child
 * is passed over, counted in skipDepth_. The tree's names go to ReadXmlFile so the filter can cut
 * other elements early. White space alone after a passed-over element waits in blank_ until text
 * shows whether it is kept.
 */
#include "xml/xml_paths.h"

#include <algorithm>

namespace fp {
namespace {

// The parts of `text` between the separators.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    // With no further separator, end is npos and the last part runs to the end of the text; "a||b"
    // gives an empty middle part.
    parts.push_back(text.substr(at, end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

}  // namespace

XmlPathReader::XmlPathReader(std::span<const XmlPathRule> rules, unsigned readings,
                             XmlPathHandler& handler)
    : handler_(handler), nodes_(1) {
  for (std::size_t rule = 0; rule < rules.size(); ++rule) {
    if ((rules[rule].readings & readings) == 0) continue;
    std::vector<std::size_t> at = {0};
    const std::string_view path = rules[rule].path;
    for (std::string_view step :
         path.empty() ? std::vector<std::string_view>{} : Split(path, '/')) {
      std::vector<std::size_t> next;
      for (std::size_t node : at) {
        // Each alternative branches from every node reached so far: "machine|game/rom" puts rom
        // under both machine and game.
        for (std::string_view name : Split(step, '|')) {
          std::size_t child = Child(node, name);
          if (child == kNone) {
            child = nodes_.size();
            nodes_.push_back(Node{name, kNone, false, {}});
            nodes_[node].children.push_back(child);
          }
          next.push_back(child);
          if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
            names_.emplace_back(name);
          }
        }
      }
      at = std::move(next);
    }
    for (std::size_t node : at) {
      // A later rule with the same path replaces an earlier rule's index and text flag on that
      // node.
      nodes_[node].rule = rule;
      nodes_[node].text = rules[rule].text;
    }
  }
}

void XmlPathReader::Read(const XmlFileBytes& bytes, const XmlProgress& progress) {
  ReadXmlFile(bytes, names_, *this, progress);
}

std::size_t XmlPathReader::Child(std::size_t node, std::string_view name) const {
  for (std::size_t child : nodes_[node].children) {
    if (nodes_[child].name == name) return child;
  }
  return kNone;
}

void XmlPathReader::StartElement(std::string_view name, const XmlAttributes& attributes) {
  if (skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  // The first element is the root, whatever its name; any later one must be a child of the
  // innermost open node.
  const std::size_t node = open_.empty() ? 0 : Child(open_.back(), name);
  if (node == kNone) {
    skipDepth_ = 1;
    blank_.clear();
    return;
  }
  EndBlank();
  open_.push_back(node);
  if (nodes_[node].rule != kNone) handler_.Start(nodes_[node].rule, attributes);
}

void XmlPathReader::EndElement(std::string_view) {
  if (skipDepth_ > 0) {
    // Closing the outermost passed-over element starts the run of white space that may be dropped.
    if (--skipDepth_ == 0) afterSkipped_ = true;
    return;
  }
  EndBlank();
  const std::size_t node = open_.back();
  open_.pop_back();
  if (nodes_[node].rule != kNone) handler_.End(nodes_[node].rule);
}

void XmlPathReader::Text(std::string_view text) {
  if (skipDepth_ > 0) return;
  if (text.empty()) {
    // A CDATA section starts: markup, not white space.
    EndBlank();
    return;
  }
  const Node& node = nodes_[open_.empty() ? 0 : open_.back()];
  if (afterSkipped_) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      blank_.append(text);
      return;
    }
    // Not white space alone after all: what was held back belongs to the text.
    afterSkipped_ = false;
    if (node.text && !blank_.empty()) handler_.Text(node.rule, blank_);
    blank_.clear();
  }
  if (node.text) handler_.Text(node.rule, text);
}

}  // namespace fp
