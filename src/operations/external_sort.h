// LineSorter: one file's lines put in the order of their sort keys
// (sort_keys.h), in memory while they fit in the memory budget and through
// sorted runs in the work-file folder beyond it.
//
// Lines are given in file order, as their bytes in the file's charset, and
// come back as the same bytes. They are gathered in batches; each batch has
// its keys made and is sorted on one of a few threads, while the next batch
// is read. When the sorted batches outgrow the budget they are merged into
// a run, a work file (work_file.h) that lives until the sort ends; at the end
// the runs and the batches still in memory are merged into the output, in
// several passes when there are more runs than can be read at once. The
// merge of many batches into a run, and the last merge when every line is
// in memory, are shared among the threads, a range of keys each.
//
// A line whose bytes its key gives back (its stored form, or that form
// encoded again in the file's charset, as the codec allows for most lines)
// is kept in its key alone.
//
// Lines with equal keys (identical lines) keep their file order, ascending
// and descending alike, so the result is the same whatever the number of
// threads, the budget or the batches.
//
// A line whose key could not be made within the budget (it needs several
// times the line's size) is refused with a shortage of memory before any of
// that memory is taken, unless it is the only line: one line is sorted as it
// is, and needs no key.
//
// Before the first run is written, the folder's free space is asked for the
// room that the runs of the whole file will need, estimated from the lines
// so far; a folder without that room stops the sort with a message naming
// the folder and both sizes, before anything is written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/status.h"

namespace kelvaro {

class BackupSystem;
class FileSystem;

struct LineSortOptions {
  bool descending = false;
  // What the batches and the merge may hold at once; 0: MemoryBudget().
  std::size_t memory_budget = 0;
  // Threads that make keys and share the merges; 0: one per processor the
  // process may run on, at most kMostThreads (the user waits for the sort,
  // and most of its time is the collator's, which gains from every core).
  // Under an address-space or data limit there are fewer, one for each
  // 128 MiB of it, and they share one allocator arena.
  unsigned threads = 0;
  // Where the runs are made (work files in GetTempFolder()); null: the kernel's.
  FileSystem* fs = nullptr;
  // Asked for the free space of that folder; null: the kernel.
  BackupSystem* space = nullptr;
  // The size of the file being sorted, from which the room for the runs is
  // estimated.
  std::uint64_t file_size = 0;

  static constexpr unsigned kMostThreads = 16;
};

class LineSorter {
 public:
  // `charset` is the one the lines' bytes are in.
  LineSorter(Charset charset, const LineSortOptions& options);
  // Stops the threads and deletes the runs.
  ~LineSorter();
  LineSorter(const LineSorter&) = delete;
  LineSorter& operator=(const LineSorter&) = delete;

  // Takes the next line, without its line break. A failure (no room for the
  // runs, a run that could not be written, a line too long to collate or to
  // key within the budget, no collator) stays: every later call returns it.
  Status Add(std::string_view line);

  // Calls `emit` with each line in sorted order, its bytes valid during the
  // call. Stops at the first failure of `emit` or of reading the runs. Called
  // once, after the last Add.
  Status Finish(const std::function<Status(std::string_view line)>& emit);

  // How many runs were written to the work-file folder, the merges' own
  // included.
  std::size_t runs_written() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvaro
