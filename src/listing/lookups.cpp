/*
 * Builds lookup tables from three text files: favourites lines, a fixed-column details listing and
 * an INI-style category file. Favourites and DetailsIndex keep entries in a collated key map in
 * which the first insertion of a key answers. CategoryIndex gives each header a section of its
 * own, maps each upper-cased section name to the index of its last section, and copies keys and
 * values into its own arena. CategoryLookup finds the "Category" and "VerAdded" sections once,
 * then answers per-name queries from them; it holds pointers into the index's sections, so the
 * index must outlive it.
 */
#include "listing/lookups.h"

#include <algorithm>
#include <cstdint>

namespace fp {

Favourites::Favourites(const LineList& lines, const Collation& collation)
    : lines_(collation, std::pmr::get_default_resource(), kSmallBlock) {
  // Only the presence of a line matters, so each one is stored with the value 1; a repeated line
  // keeps its first entry.
  for (const std::string& line : lines) lines_.InsertFirst(line, 1);
}

Favourites Favourites::Load(const std::string& path, const Collation& collation) {
  return Favourites(LoadLineList(path), collation);
}

// Reuses one mutable buffer instead of allocating per query, so the returned reference is
// overwritten by the next call. Example: "pacman" becomes "|pacman|", which must match a whole
// file line under the collation.
const std::string& Favourites::Probe(std::string_view name) const {
  probe_.clear();
  probe_.push_back('|');
  probe_.append(name);
  probe_.push_back('|');
  return probe_;
}

bool Favourites::IsFavourite(std::string_view name) const {
  return lines_.Find(Probe(name)) != nullptr;
}

DetailsIndex DetailsIndex::Build(const std::string& path, const Collation& collation,
                                 std::pmr::memory_resource* memory) {
  DetailsIndex index(collation, memory);
  // The reservation is SizeHint / 64, capped at 1 << 20: a 6,400,000-byte file reserves 100,000
  // entries, and any file over 64 MiB reserves 1,048,576.
  TextFileReader reader(path);
  // A details line is rarely shorter than 64 bytes: room for all entries, never grown.
  index.entries_.Reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(reader.SizeHint() / 64, 1u << 20)));
  // Columns 1 to 19 are all a line gives: the rest of a long one is read and dropped.
  std::string line;
  while (reader.ReadLine(line, 19)) index.AddLine(line);
  return index;
}

void DetailsIndex::AddLine(std::string_view line) {
  // Columns 1-8 are offsets 0-7 and columns 10-19 are offsets 9-18; column 9 is skipped. A line of
  // 9 bytes or fewer gives an empty value, and a shorter tail is taken as it is.
  std::string_view name = Trim(line.substr(0, 8));
  std::string_view value = line.size() > 9 ? Trim(line.substr(9, 10)) : std::string_view();
  // The entry is name "=" value; a name holding "=" is cut at its first "=" like any entry.
  std::size_t eq = name.find('=');
  if (eq == std::string_view::npos) {
    entries_.InsertFirst(name, std::string(value));
  } else {
    std::string rest(name.substr(eq + 1));
    rest.push_back('=');
    rest.append(value);
    entries_.InsertFirst(name.substr(0, eq), std::move(rest));
  }
}

std::string_view DetailsIndex::Find(std::string_view name) const {
  const std::string* value = entries_.Find(name);
  return value ? std::string_view(*value) : std::string_view();
}

CategoryIndex::CategoryIndex(const LineList& lines, const Collation& collation) {
  for (const std::string& line : lines) AddLine(line, collation);
}

CategoryIndex::CategoryIndex(std::string_view text, const Collation& collation) {
  ForEachLine(text, [&](std::string_view line) { AddLine(line, collation); });
}

void CategoryIndex::AddLine(std::string_view raw, const Collation& collation) {
  std::string_view line = Trim(raw);
  // Blank lines and lines starting with ';' are skipped.
  if (line.empty() || line.front() == ';') return;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    // A repeated header opens a new section, and the map is overwritten to point at it. Earlier
    // sections of that name stay in sections_ but can no longer be reached by name.
    sections_.emplace_back(resource_.get());
    lastSectionOf_[collation.Upper(Trim(line.substr(1, line.size() - 2)))] = sections_.size() - 1;
    return;
  }
  // Key lines before any header are dropped.
  if (sections_.empty()) return;  // before the first section
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;  // kept by the format, never answers
  // The line is split at its first '=', so "a = b = c" stores key "A" with value "b = c". The key
  // is upper-cased and the value keeps its case. InsertOrAssign lets the last line of a key
  // answer.
  sections_.back().InsertOrAssign(arena_.Store(collation.Upper(Trim(line.substr(0, eq)))),
                                  arena_.Store(Trim(line.substr(eq + 1))));
}

std::shared_ptr<const CategoryIndex> CategoryIndex::Load(const std::string& path,
                                                         const Collation& collation) {
  // The text is let go of once indexed: large blocks spare it a page fault per page.
  LargeBlockResource memory;
  // AddLine copies keys and values into arena_, so nothing of `text` is referenced once the
  // constructor returns.
  const std::pmr::string text = LoadFileText(path, &memory);
  return std::make_shared<const CategoryIndex>(std::string_view(text), collation);
}

const CategoryIndex::Section* CategoryIndex::FindSection(std::string_view name,
                                                         const Collation& collation) const {
  // The name is upper-cased as the headers were, so "category" finds "[Category]".
  auto s = lastSectionOf_.find(collation.Upper(name));
  return s == lastSectionOf_.end() ? nullptr : &sections_[s->second];
}

const std::string_view* CategoryIndex::FindKey(const Section* section, std::string_view key,
                                               const Collation& collation) {
  if (section == nullptr) return nullptr;
  return section->Find(collation.Upper(key));
}

std::string CategoryIndex::ReadValue(std::string_view section, std::string_view key,
                                     const std::string& fallback,
                                     const Collation& collation) const {
  const std::string_view* value = Find(section, key, collation);
  // "Error" is an ordinary value here; the fallback is returned only when the section or the key
  // is missing.
  return value ? std::string(*value) : fallback;
}

CategoryLookup::CategoryLookup(const CategoryIndex* index, const Collation& collation)
    : collation_(&collation) {
  // A null index leaves both sections null, so Fill returns false and HasCategories is false.
  if (index != nullptr) {
    category_ = index->FindSection("Category", collation);
    versionAdded_ = index->FindSection("VerAdded", collation);
  }
}

bool CategoryLookup::Fill(std::string_view name, std::string& category,
                          std::string& versionAdded) const {
  if (category_ == nullptr && versionAdded_ == nullptr) return false;
  // Both sections take the same key: the name is upper-cased once.
  const std::string key = collation_->Upper(name);
  // The version added is filled even when the category has no answer, though only the category
  // decides the result. An output with no answer is left untouched.
  const std::string_view* added = Answer(versionAdded_, key);
  if (added != nullptr) versionAdded.assign(*added);
  const std::string_view* value = Answer(category_, key);
  if (value != nullptr) category.assign(*value);
  return value != nullptr;
}

bool CategoryLookup::Names(std::string_view name) const {
  return category_ != nullptr && Answer(category_, collation_->Upper(name)) != nullptr;
}

const std::string_view* CategoryLookup::Answer(const CategoryIndex::Section* section,
                                               const std::string& key) {
  const std::string_view* value = section == nullptr ? nullptr : section->Find(key);
  // A stored "Error" counts as no value at all.
  return value == nullptr || *value == "Error" ? nullptr : value;
}

}  // namespace fp
