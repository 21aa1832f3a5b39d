// DigestSet: the distinct lines of a text by their digests
// (core/line_digest.h), each with a place below 2^63 that its caller gives
// when the line is first added (where the line lies in its file), in the
// order they were added. The text is not kept: a caller that needs it reads
// it back from its place. Lines common to several texts are found in one set
// by marking those met again (Mark, KeepMarked), so that they take no second
// set.
//
// An entry takes 24 bytes, kept in blocks in the order of insertion, and is
// found through an open-addressing table of 4-byte slots that is kept between
// three eighths and three quarters full: 29 to 35 bytes a line, about 31 on
// average.
//
// MemoryUsed() and TryAdd() let a caller keep the set within a budget and
// move what does not fit elsewhere (core/distinct_lines.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "core/line_digest.h"

namespace kelvaro {

class DigestSet {
 public:
  DigestSet() = default;
  DigestSet(const DigestSet&) = delete;
  DigestSet& operator=(const DigestSet&) = delete;

  enum class AddResult { kAdded, kPresent, kNoRoom };
  // Adds `digest` at `place` when it is not there yet. A digest whose
  // storage would take MemoryUsed() above `limit` bytes is not added
  // (kNoRoom) and the set stays as it was; an empty set takes any digest.
  AddResult TryAdd(const LineDigest& digest, std::uint64_t place, std::size_t limit = SIZE_MAX);
  bool Exists(const LineDigest& digest) const { return Find(digest) < slot_count_; }
  // Marks `digest` when the set holds it, giving it `place` when it was not
  // marked yet. Returns whether the set holds it.
  bool Mark(const LineDigest& digest, std::uint64_t place);
  // Drops every digest not marked; the others keep their order and lose
  // their marks. The room of the dropped ones comes back.
  void KeepMarked();
  void RemoveAll();
  std::size_t Count() const { return count_; }
  std::size_t MemoryUsed() const {
    return blocks_.size() * kBlockEntries * sizeof(Entry) + slot_count_ * sizeof(std::uint32_t);
  }

  // Starts loading the slot where `digest` is looked for, so that a caller
  // holding the next lines can overlap their waits for memory.
  void Prefetch(const LineDigest& digest) const {
    if (slot_count_ != 0) __builtin_prefetch(&slots_[digest.low & (slot_count_ - 1)]);
  }

  // Calls f(digest, place) for every digest in insertion order. The set must
  // not change meanwhile.
  template <typename F>
  void ForEach(F&& f) const {
    for (std::size_t i = 0; i < count_; ++i) f(EntryAt(i).digest, EntryAt(i).place);
  }
  // Calls visit(digest, place) for every digest in the order of their
  // places, then empties the set. The table goes first, so the order costs
  // no memory beyond it.
  void DrainByPlace(const std::function<void(const LineDigest&, std::uint64_t)>& visit);

 private:
  struct Entry {
    LineDigest digest;
    std::uint64_t place;
  };
  // Small enough for the heap rather than a mapping of its own: a set of a
  // few lines costs no system call.
  static constexpr std::size_t kBlockBits = 12;
  static constexpr std::size_t kBlockEntries = std::size_t{1} << kBlockBits;
  // Above every caller's place.
  static constexpr std::uint64_t kMarked = std::uint64_t{1} << 63;
  // Slot values: 0 empty, else the entry's index plus one.
  static constexpr std::size_t kMaxEntries = ~std::uint32_t{0} - 1;

  struct FreeSlots {
    void operator()(std::uint32_t* slots) const { std::free(slots); }
  };

  Entry& EntryAt(std::size_t i) const { return blocks_[i >> kBlockBits][i & (kBlockEntries - 1)]; }
  // The slot that holds `digest`, or the size of the table.
  std::size_t Find(const LineDigest& digest) const;
  bool Crowded(std::size_t keys) const { return keys * 4 > slot_count_ * 3; }
  static std::size_t FreshSlots(std::size_t keys);
  // Builds the table again from the entries, with `size` slots; the old
  // table is given back before the new one is taken.
  void Rehash(std::size_t size);
  void Place(std::uint32_t index);

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t count_ = 0;
  std::unique_ptr<std::uint32_t[], FreeSlots> slots_;  // zeroed by calloc
  std::size_t slot_count_ = 0;                         // a power of two
};

}  // namespace kelvaro
