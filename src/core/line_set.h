// LineSet: a hashed set of lines that remembers the order of insertion.
// Comparison is exact (case-sensitive, whole strings, code unit by code unit).
//
// Built for files of tens of millions of lines: each key is copied once, in
// its compact form (core/compact_text.h: about the bytes the line takes in
// its file, a byte a character for ASCII), into large blocks in the order it
// was added, and found again through an open-addressing table of 8-byte
// slots that say where the key lies and hold a few bits of its hash, so most
// probes compare no text. The table is kept between three eighths and three
// quarters full and is rebuilt from the blocks, the old one given back
// first, so a key costs at most 22 bytes of table beyond its own bytes and a
// header of one or two.
//
// A caller that asks about the same line more than once (or of two sets)
// hashes it once with Hash() and passes the hash along; a hash must come from
// Hash() of that very key.
//
// MemoryUsed() and TryAdd() let a caller keep the set within a budget and
// move what does not fit elsewhere (core/distinct_lines.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/compact_text.h"

namespace kelvaro {

class LineSet {
 public:
  LineSet() = default;
  LineSet(const LineSet&) = delete;
  LineSet& operator=(const LineSet&) = delete;
  LineSet(LineSet&&) noexcept = default;
  LineSet& operator=(LineSet&&) noexcept = default;

  static std::uint64_t Hash(std::u16string_view key);

  bool Exists(std::u16string_view key) const { return Exists(key, Hash(key)); }
  bool Exists(std::u16string_view key, std::uint64_t hash) const;
  // Adds `key` when it is not there yet; returns whether it was added. A key
  // added again after its removal goes to the end of the order.
  bool Add(std::u16string_view key) { return Add(key, Hash(key)); }
  bool Add(std::u16string_view key, std::uint64_t hash) {
    return TryAdd(key, hash, SIZE_MAX) == AddResult::kAdded;
  }
  enum class AddResult { kAdded, kPresent, kNoRoom };
  // Add, but a key whose storage would take MemoryUsed() above `limit` bytes
  // is not added (kNoRoom) and the set stays as it was; an empty set takes
  // any key.
  AddResult TryAdd(std::u16string_view key, std::uint64_t hash, std::size_t limit);
  // Removes `key`; the other keys keep their order. Returns whether it was
  // there.
  bool Remove(std::u16string_view key) { return Remove(key, Hash(key)); }
  bool Remove(std::u16string_view key, std::uint64_t hash);
  void RemoveAll();
  std::size_t Count() const { return count_; }

  // The bytes the set holds: its blocks and its table.
  std::size_t MemoryUsed() const { return block_bytes_ + slot_count_ * sizeof(std::uint64_t); }

  // Starts loading the slot where a key of this hash is looked for, so that
  // a caller holding the next lines can overlap their waits for memory.
  void Prefetch(std::uint64_t hash) const {
    if (slot_count_ != 0) __builtin_prefetch(&slots_[hash & (slot_count_ - 1)]);
  }

  // Calls f(key) for every key in insertion order. The set must not change
  // meanwhile; the view lasts until f returns.
  template <typename F>
  void ForEach(F&& f) const {
    std::u16string key;
    ForEachCompact([&](const compact_text::View& view) {
      key.clear();
      compact_text::AppendUnits(view, &key);
      f(std::u16string_view(key));
    });
  }
  // Calls f(view) for every living key in insertion order, in its compact
  // form.
  template <typename F>
  void ForEachCompact(F&& f) const {
    for (const Block& block : blocks_) {
      for (std::size_t at = 0; at < block.used;) {
        const compact_text::View view = ViewAt(block, at);
        if (!compact_text::Marked(block.bytes.get() + at)) f(view);
        at += view.total;
      }
    }
  }
  std::vector<std::u16string> Keys() const;

 private:
  // A slot: the top 24 bits of the hash, then where the key lies:
  // (block + 1) << kPlaceBits plus its place in the block. 0 is an empty
  // slot, kRemovedSlot one whose key was removed (probes go on past it).
  static constexpr int kPlaceBits = 20;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << kPlaceBits;
  static constexpr int kWhereBits = 40;
  static constexpr std::uint64_t kWhereMask = (std::uint64_t{1} << kWhereBits) - 1;
  static constexpr std::uint64_t kRemovedSlot = 1;

  // Keys lie in blocks one after the other, each behind its header, which
  // marks a removed key. A key longer than a block has a block of its own.
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    std::size_t capacity = 0;
  };
  static compact_text::View ViewAt(const Block& block, std::size_t at) {
    compact_text::View view;
    compact_text::Parse(block.bytes.get() + at, block.used - at, &view);
    return view;
  }
  struct FreeSlots {
    void operator()(std::uint64_t* slots) const { std::free(slots); }
  };

  compact_text::View KeyAt(std::uint64_t where) const;
  // The slot that holds `key`, or the size of the table.
  std::size_t Find(std::u16string_view key, std::uint64_t hash) const;
  // Copies the key to the end of the last block, or to a new one; returns
  // where it lies.
  std::uint64_t Store(std::u16string_view key, const compact_text::Size& size);
  // Bytes a new block for a key of `total` bytes would take, 0 when the last
  // block has room.
  std::size_t BlockGrowth(std::size_t total) const;
  // Whether a table holding `keys` living keys must be rebuilt first.
  bool Crowded(std::size_t keys) const;
  // The size of a new table for `keys` keys.
  static std::size_t FreshSlots(std::size_t keys);
  void Place(std::uint64_t slot, std::uint64_t hash);
  // Builds the table again from the living keys, with `size` slots; the old
  // table is given back before the new one is taken.
  void Rehash(std::size_t size);
  // Copies the living keys into fresh blocks, dropping the removed ones.
  void Compact();

  std::vector<Block> blocks_;
  std::unique_ptr<std::uint64_t[], FreeSlots> slots_;  // zeroed by calloc
  std::size_t slot_count_ = 0;                         // a power of two
  std::size_t block_bytes_ = 0;
  std::size_t count_ = 0;          // living keys
  std::size_t removed_ = 0;        // removed keys still in the blocks
  std::size_t removed_slots_ = 0;  // kRemovedSlot slots in the table
};

}  // namespace kelvaro
