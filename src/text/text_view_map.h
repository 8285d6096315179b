#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace fp {

// A map from texts held elsewhere (an arena) to small values, kept in one open table: a lookup of
// a game's name costs one or two cache misses instead of the four of a node-based map, which
// counts with tens of thousands of games.
template <class Value>
class TextTable {
 public:
  explicit TextTable(std::pmr::memory_resource* resource) : slots_(resource) {}

  // The last value given for a key answers.
  void InsertOrAssign(std::string_view key, Value value) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::uint32_t hash = HashOf(key);
    Slot* slot = Probe(key, hash);
    if (slot->key == nullptr) {
      // An empty key still needs a non-null pointer to mark its slot taken.
      slot->key = key.data() != nullptr ? key.data() : "";
      slot->keySize = static_cast<std::uint32_t>(key.size());
      slot->hash = hash;
      ++size_;
    }
    slot->value = value;
  }

  const Value* Find(std::string_view key) const {
    if (size_ == 0) return nullptr;
    const Slot* slot = const_cast<TextTable*>(this)->Probe(key, HashOf(key));
    return slot->key == nullptr ? nullptr : &slot->value;
  }

  std::size_t Size() const { return size_; }

 private:
  struct Slot {
    const char* key = nullptr;  // nullptr: free
    std::uint32_t keySize = 0;
    std::uint32_t hash = 0;
    Value value{};
  };

  static std::uint32_t HashOf(std::string_view key) {
    const std::uint64_t h = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }

  // The slot of the key, or the free slot where it belongs; the table always has a free slot.
  Slot* Probe(std::string_view key, std::uint32_t hash) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == nullptr) return &slot;
      if (slot.hash == hash && slot.keySize == key.size() &&
          std::string_view(slot.key, slot.keySize) == key) {
        return &slot;
      }
    }
  }

  void Grow() {
    std::pmr::vector<Slot> old(slots_.get_allocator());
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key == nullptr) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].key != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::pmr::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// Texts to texts, both held elsewhere.
using TextViewMap = TextTable<std::string_view>;

}  // namespace fp
