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
// A line too long to hold (core/long_lines.h) is taken as a LongLine. In the
// sets and the partitions it stands as a key of its own: CR LF, then its
// digest and its length. Neither reader ever gives a line holding CR LF, so
// such a key equals no line taken as text, and two long lines share it only
// when they are the same text. Where the line lies is kept beside the sets,
// once for each distinct long line of the file (a long line takes at least
// LongLineUnits() bytes of it), and handed back with it.
//
// Statuses name no listed file: the caller names the file it was on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/line_set.h"
#include "core/long_lines.h"
#include "core/status.h"

namespace kelvaro {

class FileSystem;

namespace line_spill {
class Partitions;
}  // namespace line_spill

// Called with each line of a result in order, the one or the other by how
// it was taken; a failure stops the walk and is returned by it.
using LineVisitor = std::function<Status(std::u16string_view line)>;
using LongLineVisitor = std::function<Status(const LongLine& line)>;

namespace line_spill {

// Where the long lines of one file lie, by their keys.
class LongLinePlaces {
 public:
  // The key `line` stands as; its place is kept when its text is new.
  std::u16string Take(const LongLine& line);
  // Whether `key` stands for a long line; if so, *line is that line.
  bool Find(std::u16string_view key, LongLine* line) const {
    return key.size() == kKeyUnits && key[0] == u'\r' && key[1] == u'\n' && FindKey(key, line);
  }
  bool empty() const { return places_.empty(); }
  void Clear() { places_.clear(); }

 private:
  static constexpr std::size_t kDigestUnits = sizeof(Sha256::Digest) / 2;
  static constexpr std::size_t kKeyUnits = 2 + kDigestUnits + 4;

  bool FindKey(std::u16string_view key, LongLine* line) const;

  struct Place {
    std::uint64_t offset;
    std::uint64_t bytes;
  };
  std::unordered_map<std::u16string, Place> places_;
};

}  // namespace line_spill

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
  // the lines had to go to the temp folder and could not. The line holds no
  // CR LF.
  Status Add(std::u16string_view line, std::uint64_t hash);
  Status Add(std::u16string_view line) { return Add(line, LineSet::Hash(line)); }
  // Takes the next line, one too long to hold.
  Status AddLong(const LongLine& line);
  void Prefetch(std::uint64_t hash) const { memory_.Prefetch(hash); }

  // Whether the lines outgrew the budget.
  bool spilled() const { return spill_ != nullptr; }

  // Calls visit(line), or visit_long(line) for a line taken by AddLong, for
  // every distinct line in order of first occurrence; a long line is given
  // where it first occurred. Once only: the lines are given up as they are
  // visited.
  Status ForEach(const LineVisitor& visit, const LongLineVisitor& visit_long);

 private:
  // Takes a line's key; `units` is the length of the line itself.
  Status AddKey(std::u16string_view key, std::uint64_t hash, std::uint64_t units);
  Status Spill();

  FileSystem* fs_;
  std::uint64_t input_size_;
  std::size_t budget_;
  LineSet memory_;  // the first lines; once spilled, the filter of the rest
  std::uint64_t lines_ = 0;
  std::uint64_t units_ = 0;
  std::unique_ptr<line_spill::Partitions> spill_;
  line_spill::LongLinePlaces long_lines_;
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

  // A file of `size` bytes begins; its lines follow through Take() and
  // TakeLong(). A line taken by Take() holds no CR LF.
  Status BeginFile(std::uint64_t size);
  Status Take(std::u16string_view line);
  Status TakeLong(const LongLine& line);
  // The file ended; Count() is then the number of lines common so far.
  Status EndFile();
  std::uint64_t Count() const;

  bool spilled() const { return spilled_; }

  // Calls visit(line), or visit_long(line) for a line taken by TakeLong,
  // for every common line in order. A long line is given where it lies in
  // the last file read. Once only.
  Status ForEach(const LineVisitor& visit, const LongLineVisitor& visit_long);

 private:
  Status TakeKey(std::u16string_view key, std::uint64_t units);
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
  // The long lines of the file being read, or last read.
  line_spill::LongLinePlaces long_lines_;
};

}  // namespace kelvaro
