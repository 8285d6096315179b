#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/collation.h"
#include "text/memory_resources.h"
#include "text/text.h"
#include "text/text_view_map.h"

namespace fp {

// A hash map whose keys are texts compared by the collation: two texts find the same entry
// exactly when the collation says they are equal. While every text seen is simple, the keys are
// the case-folded texts themselves; the first other text moves the map onto full sort keys.
// Keys live in an arena and the entries in one open table, so a lookup costs few cache misses.
// Entries are added from one thread; once they are, lookups may come from several threads at once
// (the move onto sort keys, which the first other text looked up makes, waits for them).
template <class V>
class CollatedKeyMap {
 public:
  // The table and the arrays come from `memory`; `blockSize` sets the room the keys take at a
  // time: large blocks for maps of many entries.
  CollatedKeyMap(const Collation& collation, std::pmr::memory_resource* memory,
                 std::size_t blockSize = kLargeBlock)
      : collation_(&collation),
        folded_(collation.HasSimpleKeys()),
        memory_(memory),
        keys_(blockSize) {}
  CollatedKeyMap(CollatedKeyMap&& other) noexcept
      : collation_(other.collation_),
        folded_(other.folded_.load()),
        memory_(other.memory_),
        keys_(std::move(other.keys_)),
        keyOf_(std::move(other.keyOf_)),
        values_(std::move(other.values_)),
        table_(std::move(other.table_)),
        scratch_(std::move(other.scratch_)) {}
  CollatedKeyMap& operator=(CollatedKeyMap&&) = delete;

  // Adds the entry unless an equal text is present already: the first one answers.
  void InsertFirst(std::string_view text, V value) {
    if (folded_ && !Collation::IsSimple(text)) MoveToSortKeys();
    KeyOf(text, scratch_);
    if (table_.Find(scratch_) != nullptr) return;
    const std::string_view key = keys_.Store(scratch_);
    values_.push_back(std::move(value));
    keyOf_.push_back(key);
    table_.InsertOrAssign(key, static_cast<std::uint32_t>(values_.size() - 1));
  }

  const V* Find(std::string_view text) const {
    if (folded_ && !Collation::IsSimple(text)) MoveToSortKeys();
    std::shared_lock<std::shared_mutex> reading(*moving_);
    std::string key;
    KeyOf(text, key);
    const std::uint32_t* index = table_.Find(key);
    return index == nullptr ? nullptr : &values_[*index];
  }

  std::size_t Size() const { return table_.Size(); }
  // Room for `count` entries' values without growing on the way.
  void Reserve(std::size_t count) {
    values_.reserve(count);
    keyOf_.reserve(count);
  }

 private:
  void KeyOf(std::string_view text, std::string& key) const {
    if (!folded_) {
      key = collation_->SortKey(text);
      return;
    }
    key.assign(text);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }

  // A folded key is a simple text equal to the ones it stands for, so its sort key is theirs.
  // The entries are taken in the order they came, so the first of equal keys still answers.
  void MoveToSortKeys() const {
    std::unique_lock<std::shared_mutex> moving(*moving_);
    if (!folded_) return;
    TextTable<std::uint32_t> keyed(memory_);
    for (std::uint32_t i = 0; i < keyOf_.size(); ++i) {
      const std::string sortKey = collation_->SortKey(keyOf_[i]);
      if (keyed.Find(sortKey) != nullptr) continue;
      keyOf_[i] = keys_.Store(sortKey);
      keyed.InsertOrAssign(keyOf_[i], i);
    }
    table_ = std::move(keyed);
    folded_ = false;
  }

  const Collation* collation_;
  mutable std::atomic<bool> folded_;
  std::pmr::memory_resource* memory_;
  mutable TextArena keys_;
  mutable std::pmr::vector<std::string_view> keyOf_{memory_};  // each value's stored key
  std::pmr::vector<V> values_{memory_};
  mutable TextTable<std::uint32_t> table_{memory_};
  std::string scratch_;  // the key of the entry being added
  std::unique_ptr<std::shared_mutex> moving_ = std::make_unique<std::shared_mutex>();
};

}  // namespace fp
