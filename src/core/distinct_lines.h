// The distinct lines of a file, and the lines common to several, within the
// memory budget (core/memory_budget.h). A line is kept as its digest
// (core/line_digest.h) and its place in its file, never as its text: the
// caller reads the text back from the file when it writes the result out.
// Both keep their lines in a DigestSet while it fits the budget; beyond it
// they go on in the temp folder: the lines are cut by digest into
// partitions, work files of their own, each small enough to be made distinct
// (or intersected) in memory, and the survivors are put back in order of
// their places. The result is the one the sets alone would give, line for
// line and in the same order.
//
// Before the first partition is written, the temp folder's free space is
// checked against what the rest of the work may take; when it is short, the
// call fails with a message saying how much is needed and how much there is,
// and nothing is written. The partitions are work files (core/work_file.h):
// private to the user, removed when the object goes or the work is done,
// and, should the process be killed, by the next start.
//
// A line too long to hold (core/long_lines.h) is taken as a LongLine and
// stands as the digest of a key of its own: CR LF, then its SHA-256 and its
// length. Neither reader ever gives a line holding CR LF, so such a key
// equals no line taken as text, and two long lines share it only when they
// are the same text. A place is packed into 64 bits: a line of a MiB or more
// has its place kept beside the sets, once for each distinct such line of
// the file (so at most a few per GiB of it).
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

#include "core/digest_set.h"
#include "core/line_digest.h"
#include "core/long_lines.h"
#include "core/status.h"

namespace kelvaro {

class FileSystem;

namespace line_spill {
class Partitions;
}  // namespace line_spill

// Called with where each line of a result lies, in order: its first byte
// and its bytes, its terminator left out; a failure stops the walk and is
// returned by it.
using PlaceVisitor = std::function<Status(std::uint64_t offset, std::uint64_t bytes)>;

namespace line_spill {

// A line's place packed into 64 bits, ordered as the offsets are: the
// offset above, its bytes below, or kWideBytes there for a line whose bytes
// do not fit, its place then kept in WidePlaces.
inline constexpr int kBytesBits = 20;
inline constexpr std::uint64_t kWideBytes = (std::uint64_t{1} << kBytesBits) - 1;
// Offsets from 2^43 on (8 TiB) cannot be packed.
inline constexpr std::uint64_t kMaxOffset = std::uint64_t{1} << (63 - kBytesBits);

// The places of one file's lines of kWideBytes bytes or more, by digest.
class WidePlaces {
 public:
  // The packed place of a line at `offset` of `bytes` bytes; its exact place
  // is kept when it does not fit and its digest is new. Fails when the
  // offset is past what a place can tell.
  Status Pack(const LineDigest& digest, std::uint64_t offset, std::uint64_t bytes,
              std::uint64_t* place);
  // Where the line of `digest` packed as `place` lies.
  void Unpack(const LineDigest& digest, std::uint64_t place, std::uint64_t* offset,
              std::uint64_t* bytes) const;
  void Clear() { places_.clear(); }

 private:
  struct Hash {
    std::size_t operator()(const LineDigest& digest) const { return digest.low; }
  };
  struct Place {
    std::uint64_t offset;
    std::uint64_t bytes;
  };
  std::unordered_map<LineDigest, Place, Hash> places_;
};

}  // namespace line_spill

// The digest a long line stands as.
LineDigest DigestLongLine(const LongLine& line);

// The distinct lines of one text, in order of first occurrence.
class DistinctLines {
 public:
  // `input_size`: the bytes of the file the lines come from, for the
  // estimate of the room a spill needs. `budget` 0 is MemoryBudget().
  DistinctLines(FileSystem* fs, std::uint64_t input_size, std::size_t budget = 0);
  ~DistinctLines();
  DistinctLines(const DistinctLines&) = delete;
  DistinctLines& operator=(const DistinctLines&) = delete;

  // Takes the next line, `digest` being DigestLine() of its text, which
  // holds no CR LF, and lies at `offset` of the file in `bytes` bytes.
  // Lines come in the order of their offsets. Fails when the lines had to
  // go to the temp folder and could not, or the offset cannot be kept.
  Status Add(const LineDigest& digest, std::uint64_t offset, std::uint64_t bytes);
  // Takes the next line, one too long to hold.
  Status AddLong(const LongLine& line) {
    return Add(DigestLongLine(line), line.offset, line.bytes);
  }
  void Prefetch(const LineDigest& digest) const { memory_.Prefetch(digest); }

  // Whether the lines outgrew the budget.
  bool spilled() const { return spill_ != nullptr; }

  // Calls visit(offset, bytes) for the first occurrence of every distinct
  // line, in order. Once only: the lines are given up as they are visited.
  Status ForEach(const PlaceVisitor& visit);

 private:
  // Goes on in the temp folder, the line at `offset` being the first that
  // did not fit.
  Status Spill(std::uint64_t offset);

  FileSystem* fs_;
  std::uint64_t input_size_;
  std::size_t budget_;
  DigestSet memory_;  // the first lines; once spilled, the filter of the rest
  std::uint64_t lines_ = 0;
  std::unique_ptr<line_spill::Partitions> spill_;
  line_spill::WidePlaces wide_;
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
  // TakeLong(), in the order of their offsets.
  Status BeginFile(std::uint64_t size);
  // Takes a line of `digest` (DigestLine() of a text holding no CR LF) at
  // `offset` of the file, in `bytes` bytes.
  Status Take(const LineDigest& digest, std::uint64_t offset, std::uint64_t bytes);
  Status TakeLong(const LongLine& line) {
    return Take(DigestLongLine(line), line.offset, line.bytes);
  }
  // The file ended; Count() is then the number of lines common so far.
  Status EndFile();
  std::uint64_t Count() const;

  bool spilled() const { return spilled_; }

  // Calls visit(offset, bytes) for every common line in order, where it
  // first lies in the last file read. Once only.
  Status ForEach(const PlaceVisitor& visit);

 private:
  // Moves the set to the temp folder, mid-way through the first file.
  Status Spill();
  Status EndSpilledFile();

  FileSystem* fs_;
  std::size_t budget_;
  bool first_ = true;
  std::uint64_t file_size_ = 0;
  // In memory: the lines common to the files before, those of the file
  // being read that are among them marked. Past the first file the set
  // only shrinks, so only the first file can spill.
  DigestSet set_;
  // Spilled: the common lines, and this file's lines, by partition.
  bool spilled_ = false;
  std::unique_ptr<line_spill::Partitions> common_parts_;
  std::unique_ptr<line_spill::Partitions> file_parts_;
  std::uint64_t common_count_ = 0;
  std::uint64_t lines_ = 0;
  std::uint64_t bytes_ = 0;  // of the lines taken, a line end each
  // The wide places of the file being read, or last read.
  line_spill::WidePlaces wide_;
};

}  // namespace kelvaro
