#include "core/digest_set.h"

#include <new>

namespace kelvaro {

namespace {

constexpr std::size_t kMinSlots = 1024;

}  // namespace

std::size_t DigestSet::Find(const LineDigest& digest) const {
  if (slot_count_ == 0) return 0;
  const std::size_t mask = slot_count_ - 1;
  for (std::size_t i = digest.low & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return slot_count_;
    if (slot != kRemovedSlot && EntryAt(slot - 1).digest == digest) return i;
  }
}

std::size_t DigestSet::FreshSlots(std::size_t keys) {
  // A new table is at most three eighths full.
  std::size_t size = kMinSlots;
  while (keys * 8 > size * 3) size *= 2;
  return size;
}

void DigestSet::Place(std::uint32_t index) {
  const std::size_t mask = slot_count_ - 1;
  std::size_t i = EntryAt(index).digest.low & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = index + 1;
}

void DigestSet::Rehash(std::size_t size) {
  slots_.reset();
  slot_count_ = 0;
  auto* slots = static_cast<std::uint32_t*>(std::calloc(size, sizeof(std::uint32_t)));
  if (slots == nullptr) throw std::bad_alloc();
  slots_.reset(slots);
  slot_count_ = size;
  removed_slots_ = 0;
  for (std::size_t i = 0; i < entries_; ++i) {
    if (EntryAt(i).place != kRemovedPlace) Place(static_cast<std::uint32_t>(i));
  }
}

DigestSet::AddResult DigestSet::TryAdd(const LineDigest& digest, std::uint64_t place,
                                       std::size_t limit) {
  if (Find(digest) < slot_count_) return AddResult::kPresent;
  const bool new_block = entries_ == blocks_.size() * kBlockEntries;
  const bool rehash = slot_count_ == 0 || Crowded(count_ + 1);
  std::size_t growth = new_block ? kBlockEntries * sizeof(Entry) : 0;
  const std::size_t slots = rehash ? FreshSlots(count_ + 1) : slot_count_;
  if (slots > slot_count_) growth += (slots - slot_count_) * sizeof(std::uint32_t);
  if (count_ != 0 && (MemoryUsed() + growth > limit || entries_ == kMaxEntries)) {
    return AddResult::kNoRoom;
  }
  if (new_block) blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
  EntryAt(entries_) = Entry{digest, place};
  ++entries_;
  ++count_;
  if (rehash) {
    Rehash(slots);
  } else {
    Place(static_cast<std::uint32_t>(entries_ - 1));
  }
  return AddResult::kAdded;
}

bool DigestSet::Remove(const LineDigest& digest) {
  const std::size_t slot = Find(digest);
  if (slot >= slot_count_) return false;
  EntryAt(slots_[slot] - 1).place = kRemovedPlace;
  slots_[slot] = kRemovedSlot;
  ++removed_slots_;
  --count_;
  return true;
}

void DigestSet::RemoveAll() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  entries_ = 0;
  slots_.reset();
  slot_count_ = 0;
  count_ = 0;
  removed_slots_ = 0;
}

}  // namespace kelvaro
