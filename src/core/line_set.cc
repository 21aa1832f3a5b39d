#include "core/line_set.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

namespace kelvaro {

namespace {

// Removed keys stay in their blocks so the others keep their places; once
// they outnumber the living keys (and are many) the blocks are rebuilt.
constexpr std::size_t kMinRemovedToCompact = 1024;
constexpr std::size_t kMinSlots = 1024;
constexpr std::size_t kFirstBlockBytes = 4096;

}  // namespace

std::uint64_t LineSet::Hash(std::u16string_view key) {
  return std::hash<std::u16string_view>{}(key);
}

compact_text::View LineSet::KeyAt(std::uint64_t where) const {
  return ViewAt(blocks_[(where >> kPlaceBits) - 1], where & (kBlockBytes - 1));
}

std::size_t LineSet::Find(std::u16string_view key, std::uint64_t hash) const {
  if (slot_count_ == 0) return 0;
  const std::uint64_t tag = hash >> kWhereBits;
  const std::size_t mask = slot_count_ - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return slot_count_;
    if (slot >> kWhereBits == tag && slot != kRemovedSlot &&
        compact_text::Equals(KeyAt(slot & kWhereMask), key)) {
      return i;
    }
  }
}

bool LineSet::Exists(std::u16string_view key, std::uint64_t hash) const {
  return Find(key, hash) < slot_count_;
}

bool LineSet::Crowded(std::size_t keys) const {
  // The slots in use, removed ones included, stay at most three quarters of
  // the table.
  return (keys + removed_slots_) * 4 > slot_count_ * 3;
}

std::size_t LineSet::FreshSlots(std::size_t keys) {
  // A new table is at most three eighths full.
  std::size_t size = kMinSlots;
  while (keys * 8 > size * 3) size *= 2;
  return size;
}

std::size_t LineSet::BlockGrowth(std::size_t total) const {
  if (!blocks_.empty() && blocks_.back().capacity - blocks_.back().used >= total) return 0;
  // Blocks start small and double up to kBlockBytes, so that a small set
  // (a partition under a small budget) takes little.
  std::size_t capacity = kFirstBlockBytes;
  if (!blocks_.empty()) capacity = std::min(kBlockBytes, blocks_.back().capacity * 2);
  return std::max(total, capacity);
}

LineSet::AddResult LineSet::TryAdd(std::u16string_view key, std::uint64_t hash, std::size_t limit) {
  const std::uint64_t tag = hash >> kWhereBits;
  // The first removed slot on the way takes the key, once it is known to be
  // new.
  std::size_t free = slot_count_;
  if (slot_count_ != 0) {
    const std::size_t mask = slot_count_ - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) {
        if (free == slot_count_) free = i;
        break;
      }
      if (slot == kRemovedSlot) {
        if (free == slot_count_) free = i;
      } else if (slot >> kWhereBits == tag && compact_text::Equals(KeyAt(slot & kWhereMask), key)) {
        return AddResult::kPresent;
      }
    }
  }
  const compact_text::Size size = compact_text::Measure(key);
  const bool rebuild = Crowded(count_ + 1);
  const std::size_t slots = rebuild ? FreshSlots(count_ + 1) : slot_count_;
  const std::size_t after =
      block_bytes_ + BlockGrowth(size.total()) + slots * sizeof(std::uint64_t);
  // An empty set takes its first key whatever the limit: a key that alone
  // outgrows it would outgrow any set.
  if (after > limit && count_ != 0) return AddResult::kNoRoom;

  const std::uint64_t where = Store(key, size);
  ++count_;
  if (rebuild) {
    // The new key is in the blocks already and is placed with the others.
    Rehash(slots);
    return AddResult::kAdded;
  }
  if (slots_[free] == kRemovedSlot) --removed_slots_;
  slots_[free] = tag << kWhereBits | where;
  return AddResult::kAdded;
}

bool LineSet::Remove(std::u16string_view key, std::uint64_t hash) {
  const std::size_t i = Find(key, hash);
  if (i >= slot_count_) return false;
  const std::uint64_t where = slots_[i] & kWhereMask;
  Block& block = blocks_[(where >> kPlaceBits) - 1];
  compact_text::Mark(block.bytes.get() + (where & (kBlockBytes - 1)));
  slots_[i] = kRemovedSlot;
  ++removed_slots_;
  --count_;
  ++removed_;
  if (removed_ >= kMinRemovedToCompact && removed_ > count_) Compact();
  return true;
}

void LineSet::RemoveAll() {
  blocks_.clear();
  slots_.reset();
  slot_count_ = block_bytes_ = 0;
  count_ = removed_ = removed_slots_ = 0;
}

std::uint64_t LineSet::Store(std::u16string_view key, const compact_text::Size& size) {
  const std::size_t needed = size.total();
  if (const std::size_t capacity = BlockGrowth(needed); capacity != 0) {
    // Untouched, the block's pages cost nothing yet.
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
    block_bytes_ += capacity;
  }
  Block& block = blocks_.back();
  const std::size_t at = block.used;
  compact_text::Write(key, size, block.bytes.get() + at);
  block.used += needed;
  // A block of its own is full: the next key starts a new one, so a place is
  // always below 2^20.
  if (block.capacity > kBlockBytes) block.used = block.capacity;
  return static_cast<std::uint64_t>(blocks_.size()) << kPlaceBits | at;
}

void LineSet::Place(std::uint64_t slot, std::uint64_t hash) {
  const std::size_t mask = slot_count_ - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void LineSet::Rehash(std::size_t size) {
  slots_.reset();
  slots_.reset(static_cast<std::uint64_t*>(std::calloc(size, sizeof(std::uint64_t))));
  if (!slots_) throw std::bad_alloc();
  slot_count_ = size;
  removed_slots_ = 0;
  // The keys are hashed again in the order they lie in the blocks: reading
  // them through the old slots would visit the blocks at random.
  std::u16string key;
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    for (std::size_t at = 0; at < block.used;) {
      const compact_text::View view = ViewAt(block, at);
      if (!compact_text::Marked(block.bytes.get() + at)) {
        key.clear();
        compact_text::AppendUnits(view, &key);
        const std::uint64_t hash = Hash(key);
        Place(hash >> kWhereBits << kWhereBits | (b + 1) << kPlaceBits | at, hash);
      }
      at += view.total;
    }
  }
}

void LineSet::Compact() {
  std::vector<Block> old = std::move(blocks_);
  blocks_.clear();
  block_bytes_ = 0;
  std::u16string key;
  for (const Block& block : old) {
    for (std::size_t at = 0; at < block.used;) {
      const compact_text::View view = ViewAt(block, at);
      if (!compact_text::Marked(block.bytes.get() + at)) {
        // The header of a living key is as Write made it: the bytes move as
        // they are.
        const std::size_t capacity = BlockGrowth(view.total);
        if (capacity != 0) {
          blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
          block_bytes_ += capacity;
        }
        Block& to = blocks_.back();
        std::copy_n(block.bytes.get() + at, view.total, to.bytes.get() + to.used);
        to.used += view.total;
        if (to.capacity > kBlockBytes) to.used = to.capacity;
      }
      at += view.total;
    }
  }
  removed_ = 0;
  old.clear();
  Rehash(FreshSlots(count_));
}

std::vector<std::u16string> LineSet::Keys() const {
  std::vector<std::u16string> keys;
  keys.reserve(count_);
  ForEach([&keys](std::u16string_view key) { keys.emplace_back(key); });
  return keys;
}

}  // namespace kelvaro
