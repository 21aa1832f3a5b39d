// LineSet: a hashed set of lines that remembers the order of insertion.
// Comparison is exact (case-sensitive, whole strings, code unit by code unit).
//
// Built for files of tens of millions of lines: each key is copied once,
// behind its length, into large blocks in the order it was added, and found
// again through an open-addressing table of 8-byte slots that say where the
// key lies and hold a few bits of its hash, so most probes compare no text.
// Memory stays near the size of the distinct text, about 20 bytes a key
// above it.
//
// A caller that asks about the same line more than once (or of two sets)
// hashes it once with Hash() and passes the hash along; a hash must come from
// Hash() of that very key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

class LineSet {
 public:
  static std::uint64_t Hash(std::u16string_view key);

  bool Exists(std::u16string_view key) const { return Exists(key, Hash(key)); }
  bool Exists(std::u16string_view key, std::uint64_t hash) const;
  // Adds `key` when it is not there yet; returns whether it was added. A key
  // added again after its removal goes to the end of the order.
  bool Add(std::u16string_view key) { return Add(key, Hash(key)); }
  bool Add(std::u16string_view key, std::uint64_t hash);
  // Removes `key`; the other keys keep their order. Returns whether it was
  // there.
  bool Remove(std::u16string_view key) { return Remove(key, Hash(key)); }
  bool Remove(std::u16string_view key, std::uint64_t hash);
  void RemoveAll();
  std::size_t Count() const { return count_; }

  // Starts loading the slot where a key of this hash is looked for, so that
  // a caller holding the next lines can overlap their waits for memory.
  void Prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  // Calls f(key) for every key in insertion order. The set must not change
  // meanwhile.
  template <typename F>
  void ForEach(F&& f) const {
    for (const Block& block : blocks_) {
      for (std::size_t at = 0; at < block.used;) {
        const Header header = HeaderAt(block, at);
        if (!header.removed) f(std::u16string_view(block.units.get() + at + 2, header.size));
        at += header.size + 2;
      }
    }
  }
  std::vector<std::u16string> Keys() const;

 private:
  // A slot: the top 24 bits of the hash, then where the key lies:
  // (block + 1) << kPlaceBits plus its place in the block. 0 is an empty
  // slot, kRemovedSlot one whose key was removed (probes go on past it).
  static constexpr int kPlaceBits = 20;
  static constexpr std::size_t kBlockUnits = std::size_t{1} << kPlaceBits;
  static constexpr int kWhereBits = 40;
  static constexpr std::uint64_t kWhereMask = (std::uint64_t{1} << kWhereBits) - 1;
  static constexpr std::uint64_t kRemovedSlot = 1;

  // A key lies in its block behind two units: its length (31 bits) and
  // whether it was removed. A key of kLongKey units or more has a block of
  // its own and fills it; its length field says kLongKey.
  static constexpr std::uint32_t kLongKey = 0x7FFFFFFF;
  struct Block {
    std::unique_ptr<char16_t[]> units;
    std::size_t used = 0;
    std::size_t capacity = 0;
  };
  struct Header {
    std::size_t size;
    bool removed;
  };
  static Header HeaderAt(const Block& block, std::size_t at) {
    const std::uint32_t word = block.units[at] | std::uint32_t{block.units[at + 1]} << 16;
    const std::size_t size = word & kLongKey;
    return {size == kLongKey ? block.used - at - 2 : size, (word >> 31) != 0};
  }

  std::u16string_view KeyAt(std::uint64_t where) const;
  // The slot that holds `key`, or the size of the table.
  std::size_t Find(std::u16string_view key, std::uint64_t hash) const;
  // Copies the key, behind its length, to the end of the last block; returns
  // where it lies.
  std::uint64_t Store(std::u16string_view key);
  void Place(std::uint64_t slot, std::uint64_t hash);
  // Builds the table again from the living keys, at least twice as large as
  // they need.
  void Rehash();
  // Copies the living keys into fresh blocks, dropping the removed ones.
  void Compact();

  std::vector<Block> blocks_;
  std::vector<std::uint64_t> slots_;  // a power of two, at most half in use
  std::size_t count_ = 0;             // living keys
  std::size_t removed_ = 0;           // removed keys still in the blocks
  std::size_t removed_slots_ = 0;     // kRemovedSlot slots in the table
};

}  // namespace kelvaro
