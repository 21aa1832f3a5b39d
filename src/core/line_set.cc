#include "core/line_set.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace kelvaro {

namespace {

// Removed keys stay in their blocks so the others keep their places; once
// they outnumber the living keys (and are many) the blocks are rebuilt.
constexpr std::size_t kMinRemovedToCompact = 1024;
constexpr std::size_t kMinSlots = 1024;

}  // namespace

std::uint64_t LineSet::Hash(std::u16string_view key) {
  return std::hash<std::u16string_view>{}(key);
}

std::u16string_view LineSet::KeyAt(std::uint64_t where) const {
  const Block& block = blocks_[(where >> kPlaceBits) - 1];
  const std::size_t at = where & (kBlockUnits - 1);
  return std::u16string_view(block.units.get() + at + 2, HeaderAt(block, at).size);
}

std::size_t LineSet::Find(std::u16string_view key, std::uint64_t hash) const {
  if (slots_.empty()) return 0;
  const std::uint64_t tag = hash >> kWhereBits;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return slots_.size();
    if (slot >> kWhereBits == tag && slot != kRemovedSlot && KeyAt(slot & kWhereMask) == key) {
      return i;
    }
  }
}

bool LineSet::Exists(std::u16string_view key, std::uint64_t hash) const {
  return Find(key, hash) < slots_.size();
}

bool LineSet::Add(std::u16string_view key, std::uint64_t hash) {
  if ((count_ + removed_slots_ + 1) * 2 > slots_.size()) Rehash();
  const std::uint64_t tag = hash >> kWhereBits;
  const std::size_t mask = slots_.size() - 1;
  // The first removed slot on the way takes the key, once it is known to be
  // new.
  std::size_t free = slots_.size();
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      if (free == slots_.size()) {
        free = i;
      } else {
        --removed_slots_;
      }
      slots_[free] = tag << kWhereBits | Store(key);
      ++count_;
      return true;
    }
    if (slot == kRemovedSlot) {
      if (free == slots_.size()) free = i;
    } else if (slot >> kWhereBits == tag && KeyAt(slot & kWhereMask) == key) {
      return false;
    }
  }
}

bool LineSet::Remove(std::u16string_view key, std::uint64_t hash) {
  const std::size_t i = Find(key, hash);
  if (i >= slots_.size()) return false;
  const std::uint64_t where = slots_[i] & kWhereMask;
  Block& block = blocks_[(where >> kPlaceBits) - 1];
  block.units[(where & (kBlockUnits - 1)) + 1] |= 0x8000;
  slots_[i] = kRemovedSlot;
  ++removed_slots_;
  --count_;
  ++removed_;
  if (removed_ >= kMinRemovedToCompact && removed_ > count_) Compact();
  return true;
}

void LineSet::RemoveAll() {
  blocks_.clear();
  slots_.clear();
  count_ = removed_ = removed_slots_ = 0;
}

std::uint64_t LineSet::Store(std::u16string_view key) {
  const std::size_t needed = key.size() + 2;
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < needed) {
    // A key longer than a block gets a block of its own.
    const std::size_t capacity = std::max(needed, kBlockUnits);
    blocks_.push_back({std::make_unique_for_overwrite<char16_t[]>(capacity), 0, capacity});
  }
  Block& block = blocks_.back();
  const std::size_t at = block.used;
  const std::uint32_t size =
      key.size() < kLongKey ? static_cast<std::uint32_t>(key.size()) : kLongKey;
  block.units[at] = static_cast<char16_t>(size & 0xFFFF);
  block.units[at + 1] = static_cast<char16_t>(size >> 16);
  std::char_traits<char16_t>::copy(block.units.get() + at + 2, key.data(), key.size());
  block.used += needed;
  // A block of its own is full: the next key starts a new one, so a place is
  // always below 2^20.
  if (block.capacity > kBlockUnits) block.used = block.capacity;
  return static_cast<std::uint64_t>(blocks_.size()) << kPlaceBits | at;
}

void LineSet::Place(std::uint64_t slot, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void LineSet::Rehash() {
  // Removed slots are dropped; the table doubles only when the living keys
  // alone fill more than a quarter of it.
  std::size_t size = std::max(kMinSlots, slots_.size());
  while (count_ * 4 > size) size *= 2;
  slots_.assign(size, 0);
  removed_slots_ = 0;
  // The keys are hashed again in the order they lie in the blocks: reading
  // them through the old slots would visit the blocks at random.
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    for (std::size_t at = 0; at < block.used;) {
      const Header header = HeaderAt(block, at);
      if (!header.removed) {
        const std::uint64_t hash =
            Hash(std::u16string_view(block.units.get() + at + 2, header.size));
        Place(hash >> kWhereBits << kWhereBits | (b + 1) << kPlaceBits | at, hash);
      }
      at += header.size + 2;
    }
  }
}

void LineSet::Compact() {
  std::vector<Block> old = std::move(blocks_);
  blocks_.clear();
  for (const Block& block : old) {
    for (std::size_t at = 0; at < block.used;) {
      const Header header = HeaderAt(block, at);
      if (!header.removed) Store(std::u16string_view(block.units.get() + at + 2, header.size));
      at += header.size + 2;
    }
  }
  removed_ = 0;
  old.clear();
  slots_.clear();
  Rehash();
}

std::vector<std::u16string> LineSet::Keys() const {
  std::vector<std::u16string> keys;
  keys.reserve(count_);
  ForEach([&keys](std::u16string_view key) { keys.emplace_back(key); });
  return keys;
}

}  // namespace kelvaro
