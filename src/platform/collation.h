#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace fp {

// The case-insensitive linguistic comparison of the user's locale. Texts are 8-bit; two texts
// compare equal exactly when their sort keys are equal, so lookups may hash sort keys and sorts
// may compare precomputed keys. Its methods keep nothing between calls: one collation serves a
// whole run, on every thread of it.
class Collation {
 public:
  virtual ~Collation() = default;

  // <0, 0 or >0 as a sorts before, with or after b.
  virtual int Compare(std::string_view a, std::string_view b) const = 0;
  // Bytes whose byte order is the comparison's order.
  virtual std::string SortKey(std::string_view text) const = 0;
  // The locale's upper-casing, in a form fit for comparing two upper-cased texts byte by byte.
  virtual std::string Upper(std::string_view text) const = 0;
  // Where the sort key of a simple text begins with bytes known without asking the system: sets
  // `head` to them (at least what a key's first level holds) and returns true. False where
  // there is no such beginning, or the text is not simple.
  virtual bool KeyHead(std::string_view, std::string&) const { return false; }

  // A text is simple when all its bytes are printable ASCII (32 to 126). When HasSimpleKeys()
  // holds, simple texts are ordered first by their SimpleKey()s, byte by byte: one rank byte per
  // character, letter case folded, characters of rank 0 left out (those whose weight only breaks
  // ties, as word sort weighs '-' and '\''); texts whose simple keys are equal are ordered by
  // their SortKey()s. Two simple texts are equal exactly when they are after folding the case of
  // ASCII letters. Keys of simple and other texts must never be mixed.
  static bool IsSimple(std::string_view text) {
    // Eight bytes at a time: a byte below 32 borrows into its top bit, one above 126 carries
    // into it (or has it set already).
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kTops = kOnes * 0x80;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if ((((w - kOnes * 32) & ~w) | ((w + kOnes) | w)) & kTops) return false;
    }
    for (; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 32 || c > 126) return false;
    }
    return true;
  }
  bool HasSimpleKeys() const { return hasSimpleKeys_; }
  // The rank of each byte in a simple key; 0 for bytes left out and bytes that are not simple.
  const unsigned char* SimpleRanks() const { return simpleRank_; }
  // Appends the simple key of a text; false (with an unusable key) when the text is not simple.
  bool AppendSimpleKey(std::string_view text, std::string& key) const {
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte > 126) return false;
      if (simpleRank_[byte] != 0) key.push_back(static_cast<char>(simpleRank_[byte]));
    }
    return true;
  }
  std::string SimpleKey(std::string_view text) const {
    std::string key;
    key.reserve(text.size());
    AppendSimpleKey(text, key);
    return key;
  }

 protected:
  // Called by an implementation that has verified the simple-key property for its locale.
  void SetSimpleRanks(const unsigned char (&ranks)[128]) {
    for (int i = 32; i <= 126; ++i) simpleRank_[i] = ranks[i];
    hasSimpleKeys_ = true;
  }

 private:
  bool hasSimpleKeys_ = false;
  unsigned char simpleRank_[256] = {};
};

// The comparison of the user's locale as the environment sets it.
std::unique_ptr<Collation> MakeUserCollation();
// The comparison of a named locale ("" or "C" for the root collation); for tests.
std::unique_ptr<Collation> MakeCollation(const std::string& locale);

}  // namespace fp
