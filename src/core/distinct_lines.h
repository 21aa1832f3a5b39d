// The distinct lines of a file, and the lines common to several, within the
// memory budget (core/memory_budget.h). Both keep their lines in a LineSet
// while it fits the budget; beyond it they go on in the temp folder: the
// lines are cut by hash into partitions, work files of their own, each small
// enough to be made distinct (or intersected) in memory, and the survivors
// are put back in order of first occurrence. The result is the one the sets
// alone would give, line for line and in the same order.
//
// Before the first partition is written, the temp folder's free space is
// checked against what the rest of the work may take; when it is short, the
// call fails with a message saying how much is needed and how much there is,
// and nothing is written. The partitions are work files (core/work_file.h):
// private to the user, removed when the object goes or the work is done,
// and, should the process be killed, by the next start.
//
// Statuses name no listed file: the caller names the file it was on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/line_set.h"
#include "core/status.h"

namespace kelvaro {

class FileSystem;

namespace line_spill {
class Partitions;
}  // namespace line_spill

// Called with each line of a result in order; a failure stops the walk and
// is returned by it.
using LineVisitor = std::function<Status(std::u16string_view line)>;

// The distinct lines of one text, in order of first occurrence.
class DistinctLines {
 public:
  // `input_size`: the bytes of the file the lines come from, for the
  // estimate of the room a spill needs. `budget` 0 is MemoryBudget().
  DistinctLines(FileSystem* fs, std::uint64_t input_size, std::size_t budget = 0);
  ~DistinctLines();
  DistinctLines(const DistinctLines&) = delete;
  DistinctLines& operator=(const DistinctLines&) = delete;

  // Takes the next line, `hash` being LineSet::Hash(line). Fails only when
  // the lines had to go to the temp folder and could not.
  Status Add(std::u16string_view line, std::uint64_t hash);
  Status Add(std::u16string_view line) { return Add(line, LineSet::Hash(line)); }
  void Prefetch(std::uint64_t hash) const { memory_.Prefetch(hash); }

  // Whether the lines outgrew the budget.
  bool spilled() const { return spill_ != nullptr; }

  // Calls visit(line) for every distinct line in order of first occurrence.
  // Once only: the lines are given up as they are visited.
  Status ForEach(const LineVisitor& visit);

 private:
  Status Spill();

  FileSystem* fs_;
  std::uint64_t input_size_;
  std::size_t budget_;
  LineSet memory_;  // the first lines; once spilled, the filter of the rest
  std::uint64_t lines_ = 0;
  std::uint64_t units_ = 0;
  std::unique_ptr<line_spill::Partitions> spill_;
};

// The lines that occur in every file read, once each, in order of their
// first occurrence in the last file read.
class CommonLines {
 public:
  // `budget` 0 is MemoryBudget().
  explicit CommonLines(FileSystem* fs, std::size_t budget = 0);
  ~CommonLines();
  CommonLines(const CommonLines&) = delete;
  CommonLines& operator=(const CommonLines&) = delete;

  // A file of `size` bytes begins; its lines follow through Take().
  Status BeginFile(std::uint64_t size);
  Status Take(std::u16string_view line);
  // The file ended; Count() is then the number of lines common so far.
  Status EndFile();
  std::uint64_t Count() const;

  bool spilled() const { return spilled_; }

  // Calls visit(line) for every common line in order. Once only.
  Status ForEach(const LineVisitor& visit);

 private:
  // Moves the sets to the temp folder, mid-file.
  Status Spill();
  Status EndSpilledFile();

  FileSystem* fs_;
  std::size_t budget_;
  bool first_ = true;
  std::uint64_t file_size_ = 0;
  // In memory: the lines common to the files before, and those of the file
  // being read that are among them.
  LineSet sets_[2];
  LineSet* common_ = &sets_[0];
  LineSet* current_ = &sets_[1];
  // Spilled: the common lines, and this file's lines, by partition.
  bool spilled_ = false;
  std::unique_ptr<line_spill::Partitions> common_parts_;
  std::unique_ptr<line_spill::Partitions> file_parts_;
  std::uint64_t next_seq_ = 0;
  std::uint64_t common_count_ = 0;
  std::uint64_t lines_ = 0;
  std::uint64_t units_ = 0;
};

}  // namespace kelvaro
