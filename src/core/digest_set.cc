/*
 * Keeps digests in blocks in insertion order and finds them through a linearly probed table whose
 * slots hold entry indexes plus one. Adding looks the digest up, weighs the memory it would cost,
 * stores the entry and then links it into the table. Whatever moves entries, as dropping the
 * unmarked or sorting by place does, makes the slots stale, so the table is rebuilt or given up.
 */
#include "core/digest_set.h"

#include <algorithm>
#include <new>
#include <queue>
#include <utility>

namespace kelvaro {

namespace {

constexpr std::size_t kMinSlots = 1024;

}  // namespace

std::size_t DigestSet::Find(const LineDigest& digest) const {
  if (slot_count_ == 0) return 0;
  const std::size_t mask = slot_count_ - 1;
  // The probe ends because the table keeps empty slots: TryAdd rehashes before more than three
  // quarters are taken. The mask needs a power of two.
  for (std::size_t i = digest.low & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return slot_count_;
    if (EntryAt(slot - 1).digest == digest) return i;
  }
}

// Doubles from kMinSlots: 384 keys still fit 1024 slots, 385 take 2048.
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
  // Checked before anything changes, so a refusal leaves the set untouched. The growth counts a
  // whole new block and the added slots, not just one entry.
  if (count_ != 0 && (MemoryUsed() + growth > limit || count_ == kMaxEntries)) {
    return AddResult::kNoRoom;
  }
  if (new_block) blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
  EntryAt(count_) = Entry{digest, place};
  ++count_;
  // The new entry is already counted, so Rehash places it with the others; calling Place as well
  // would link it twice.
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
  // The first mark wins: a line repeated in the later text keeps the place of its first occurrence
  // there.
  if ((entry.place & kMarked) == 0) entry.place = place | kMarked;
  return true;
}

void DigestSet::KeepMarked() {
  const std::size_t before = count_;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Entry entry = EntryAt(i);
    // Survivors are packed in place; kept never passes i, so no unread entry is overwritten.
    if ((entry.place & kMarked) != 0) EntryAt(kept++) = Entry{entry.digest, entry.place & ~kMarked};
  }
  count_ = kept;
  blocks_.resize((kept + kBlockEntries - 1) / kBlockEntries);
  // The table shrinks with the entries but never grows here: a set that
  // kept all its lines keeps its table as it is.
  std::size_t size = slot_count_;
  while (size / 2 >= kMinSlots && kept * 8 <= size / 2 * 3) size /= 2;
  // Once an entry is dropped, those after it have new indexes, so the table is rebuilt even at the
  // same size.
  if (kept != before || size != slot_count_) Rehash(size);
}

void DigestSet::DrainByPlace(const std::function<void(const LineDigest&, std::uint64_t)>& visit) {
  slots_.reset();
  slot_count_ = 0;
  // Each block is sorted where it lies and the blocks are merged, so that
  // the entries are not copied.
  const auto by_place = [](const Entry& a, const Entry& b) { return a.place < b.place; };
  using Head = std::pair<std::uint64_t, std::size_t>;  // a place, and its entry
  std::priority_queue<Head, std::vector<Head>, std::greater<>> next;
  for (std::size_t first = 0; first < count_; first += kBlockEntries) {
    Entry* block = blocks_[first >> kBlockBits].get();
    // The last block may be partly filled: of 5000 entries it holds 904, and only those are
    // sorted.
    std::sort(block, block + std::min(kBlockEntries, count_ - first), by_place);
    next.push({block[0].place, first});
  }
  while (!next.empty()) {
    const std::size_t i = next.top().second;
    next.pop();
    visit(EntryAt(i).digest, EntryAt(i).place);
    const std::size_t after = i + 1;
    // An index that is a multiple of kBlockEntries starts another block, which has its own head in
    // the queue, so this block is finished.
    if (after < count_ && (after & (kBlockEntries - 1)) != 0)
      next.push({EntryAt(after).place, after});
  }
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
