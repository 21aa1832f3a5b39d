#include "core/digest_set.h"

#include <algorithm>
#include <new>
#include <numeric>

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
    if (EntryAt(slot - 1).digest == digest) return i;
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
  for (std::size_t i = 0; i < count_; ++i) Place(static_cast<std::uint32_t>(i));
}

DigestSet::AddResult DigestSet::TryAdd(const LineDigest& digest, std::uint64_t place,
                                       std::size_t limit) {
  if (Find(digest) < slot_count_) return AddResult::kPresent;
  const bool new_block = count_ == blocks_.size() * kBlockEntries;
  const bool rehash = slot_count_ == 0 || Crowded(count_ + 1);
  std::size_t growth = new_block ? kBlockEntries * sizeof(Entry) : 0;
  const std::size_t slots = rehash ? FreshSlots(count_ + 1) : slot_count_;
  if (slots > slot_count_) growth += (slots - slot_count_) * sizeof(std::uint32_t);
  if (count_ != 0 && (MemoryUsed() + growth > limit || count_ == kMaxEntries)) {
    return AddResult::kNoRoom;
  }
  if (new_block) blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
  EntryAt(count_) = Entry{digest, place};
  ++count_;
  if (rehash) {
    Rehash(slots);
  } else {
    Place(static_cast<std::uint32_t>(count_ - 1));
  }
  return AddResult::kAdded;
}

bool DigestSet::Mark(const LineDigest& digest, std::uint64_t place) {
  const std::size_t slot = Find(digest);
  if (slot >= slot_count_) return false;
  Entry& entry = EntryAt(slots_[slot] - 1);
  if ((entry.place & kMarked) == 0) entry.place = place | kMarked;
  return true;
}

void DigestSet::KeepMarked() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Entry entry = EntryAt(i);
    if ((entry.place & kMarked) != 0) EntryAt(kept++) = Entry{entry.digest, entry.place & ~kMarked};
  }
  count_ = kept;
  blocks_.resize((kept + kBlockEntries - 1) / kBlockEntries);
  Rehash(FreshSlots(kept));
}

void DigestSet::DrainByPlace(const std::function<void(const LineDigest&, std::uint64_t)>& visit) {
  slots_.reset();
  slot_count_ = 0;
  std::vector<std::uint32_t> order(count_);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::sort(order.begin(), order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return EntryAt(a).place < EntryAt(b).place; });
  for (const std::uint32_t i : order) visit(EntryAt(i).digest, EntryAt(i).place);
  RemoveAll();
}

void DigestSet::RemoveAll() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  count_ = 0;
  slots_.reset();
  slot_count_ = 0;
}

}  // namespace kelvaro
