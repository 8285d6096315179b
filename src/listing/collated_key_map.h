#pragma once

#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/collation.h"
#include "platform/memory.h"

namespace fp {

// A hash map whose keys are texts compared by the collation: two texts find the same entry
// exactly when the collation says they are equal. While every text seen is simple, the keys are
// the case-folded texts themselves; the first other text moves the map onto full sort keys.
template <class V>
class CollatedKeyMap {
 public:
  explicit CollatedKeyMap(const Collation& collation)
      : collation_(&collation), folded_(collation.HasSimpleKeys()) {}
  // A map moves into a new one with its blocks; assigned over another, it would free the blocks of
  // the entries it replaces before letting go of them.
  CollatedKeyMap(CollatedKeyMap&&) noexcept = default;
  CollatedKeyMap& operator=(CollatedKeyMap&&) = delete;

  // Adds the entry unless an equal text is present already: the first one answers.
  void InsertFirst(std::string_view text, V value) {
    if (folded_ && !Collation::IsSimple(text)) MoveToSortKeys();
    map_.try_emplace(KeyOf(text), std::move(value));
  }

  const V* Find(std::string_view text) const {
    if (folded_ && !Collation::IsSimple(text)) MoveToSortKeys();
    auto it = map_.find(KeyOf(text));
    return it == map_.end() ? nullptr : &it->second;
  }

  std::size_t Size() const { return map_.size(); }
  // Room for `count` entries without growing on the way.
  void Reserve(std::size_t count) { map_.reserve(count); }

 private:
  static std::string Fold(std::string_view text) {
    std::string key(text);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
  }

  std::string KeyOf(std::string_view text) const {
    return folded_ ? Fold(text) : collation_->SortKey(text);
  }

  // A folded key is a simple text equal to the ones it stands for, so its sort key is theirs.
  void MoveToSortKeys() const {
    std::pmr::unordered_map<std::string, V> keyed(resource_.get());
    keyed.reserve(map_.size());
    for (auto& [folded, value] : map_)
      keyed.try_emplace(collation_->SortKey(folded), std::move(value));
    map_ = std::move(keyed);
    folded_ = false;
  }

  const Collation* collation_;
  mutable bool folded_;
  // The entries live in large blocks that move with the map.
  std::unique_ptr<LargeBlockResource> resource_ = std::make_unique<LargeBlockResource>();
  mutable std::pmr::unordered_map<std::string, V> map_{resource_.get()};
};

}  // namespace fp
