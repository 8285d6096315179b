#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "listing/collated_key_map.h"
#include "platform/collation.h"
#include "text/memory_resources.h"
#include "text/text.h"
#include "text/text_view_map.h"

namespace fp {

// The favourites file: a line "|name|" marks that game, compared as whole lines by the collation.
class Favourites {
 public:
  static constexpr const char* kFileName = "tarvolinfav.txt";

  // A favourites file is short: its map takes ordinary memory, not the run's large blocks.
  Favourites(const LineList& lines, const Collation& collation);
  // Raises "Cannot open file tarvolinfav.txt" (the path as given) when it cannot be opened.
  static Favourites Load(const std::string& path, const Collation& collation);

  bool IsFavourite(std::string_view name) const;

 private:
  const std::string& Probe(std::string_view name) const;

  CollatedKeyMap<char> lines_;
  mutable std::string probe_;
};

// The details listing as name=value entries: the name from columns 1-8, the value from columns
// 10-19, both trimmed; the first entry of a name answers.
class DetailsIndex {
 public:
  explicit DetailsIndex(const Collation& collation,
                        std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : entries_(collation, memory) {}
  // Reads the file by the text-file rules; failures raise the error-code texts.
  static DetailsIndex Build(const std::string& path, const Collation& collation,
                            std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  void AddLine(std::string_view line);
  // The value stored for a name, or empty.
  std::string_view Find(std::string_view name) const;

 private:
  CollatedKeyMap<std::string> entries_;
};

// The category file as an INI index: every header starts a section of its own, the last section
// of a name answers from its own keys, the last line of a key answers; names compared upper-cased.
class CategoryIndex {
 public:
  CategoryIndex(const LineList& lines, const Collation& collation);
  CategoryIndex(std::string_view text, const Collation& collation);
  // Raises "Cannot open file <path>" when the file cannot be opened.
  static std::shared_ptr<const CategoryIndex> Load(const std::string& path,
                                                   const Collation& collation);

  // Keys upper-cased; keys and values stored in the index's arena.
  using Section = TextViewMap;

  // The section that answers for a name (the last one of that name), or nullptr.
  const Section* FindSection(std::string_view name, const Collation& collation) const;
  // The value of key in a section, or nullptr when the section or the key is missing.
  static const std::string_view* FindKey(const Section* section, std::string_view key,
                                         const Collation& collation);
  const std::string_view* Find(std::string_view section, std::string_view key,
                               const Collation& collation) const {
    return FindKey(FindSection(section, collation), key, collation);
  }
  std::string ReadValue(std::string_view section, std::string_view key, const std::string& fallback,
                        const Collation& collation) const;

 private:
  void AddLine(std::string_view line, const Collation& collation);

  // The index outlives the run that loads it (later runs keep it), so it has memory of its own.
  TextArena arena_;
  std::unique_ptr<BufferMemory> resource_ = std::make_unique<BufferMemory>();
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> lastSectionOf_;
};

// The category and version added of games: sections "Category" and "VerAdded" of an index (if
// any), found once. An answer of "Error", the lookups' default, means no value.
class CategoryLookup {
 public:
  CategoryLookup(const CategoryIndex* index, const Collation& collation);
  // True when the "Category" section names the game.
  bool Fill(std::string_view name, std::string& category, std::string& versionAdded) const;
  bool Names(std::string_view name) const;
  // Whether the index has a "Category" section at all.
  bool HasCategories() const { return category_ != nullptr; }

 private:
  // A section's answer for an upper-cased name, or nullptr.
  static const std::string_view* Answer(const CategoryIndex::Section* section,
                                        const std::string& key);

  const CategoryIndex::Section* category_ = nullptr;
  const CategoryIndex::Section* versionAdded_ = nullptr;
  const Collation* collation_;
};

}  // namespace fp
