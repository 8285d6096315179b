#include "listing/game_record.h"

#include <cstdint>

namespace fp {
namespace {

// A field's size in one byte, or in eight after a marker byte when it is that long or longer.
constexpr unsigned char kLongField = 0xFF;

// The packed field at `at`, which moves past it.
std::string_view NextField(const unsigned char*& at) {
  std::uint64_t size = *at++;
  if (size == kLongField) {
    size = 0;
    for (int shift = 0; shift < 64; shift += 8) size |= std::uint64_t{*at++} << shift;
  }
  const std::string_view field(reinterpret_cast<const char*>(at), static_cast<std::size_t>(size));
  at += size;
  return field;
}

}  // namespace

void GameRecord::ClearForNewGame() {
  for (std::string GameRecord::*field : kRecordFields) {
    if (field != &GameRecord::favourite) (this->*field).clear();
  }
}

void PackedGameRecords::Add(const GameRecord& record) {
  packing_.clear();
  for (std::string GameRecord::*field : kRecordFields) {
    const std::string& text = record.*field;
    if (text.size() < kLongField) {
      packing_.push_back(static_cast<char>(text.size()));
    } else {
      packing_.push_back(static_cast<char>(kLongField));
      const std::uint64_t size = text.size();
      for (int shift = 0; shift < 64; shift += 8) {
        packing_.push_back(static_cast<char>((size >> shift) & 0xFF));
      }
    }
    packing_.append(text);
  }
  records_.push_back(texts_.Store(packing_));
}

void PackedGameRecords::TakeEach(const std::function<void(GameRecord&)>& take) {
  GameRecord record;
  for (std::string_view packed : records_) {
    const auto* at = reinterpret_cast<const unsigned char*>(packed.data());
    for (std::string GameRecord::*field : kRecordFields) (record.*field).assign(NextField(at));
    take(record);
  }
  records_.clear();
}

std::vector<std::string_view> PackedGameRecords::Names() const {
  static_assert(kRecordFields[1] == &GameRecord::name, "the name is packed second");
  std::vector<std::string_view> names;
  names.reserve(records_.size());
  for (std::string_view packed : records_) {
    const auto* at = reinterpret_cast<const unsigned char*>(packed.data());
    NextField(at);
    names.push_back(NextField(at));
  }
  return names;
}

}  // namespace fp
