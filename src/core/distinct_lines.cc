#include "core/distinct_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "core/compact_text.h"
#include "core/file_system.h"
#include "core/line_set.h"
#include "core/memory_budget.h"
#include "core/path_helpers.h"
#include "core/work_file.h"

namespace kelvaro {
namespace line_spill {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
constexpr int kMaxPartitions = 256;
// Past this depth a partition is made distinct in memory whatever it takes:
// only lines of one and the same 64-bit hash can get there.
constexpr int kMaxLevel = 4;

// Partitions of each level take other bits of the hash than the set's table
// and than the levels above them.
std::uint64_t Mix(std::uint64_t hash, int level) {
  hash ^= static_cast<std::uint64_t>(level + 1) * 0x9E3779B97F4A7C15ULL;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ULL;
  hash ^= hash >> 33;
  return hash;
}

void AppendVarint(std::uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Reads a varint at data[0, available); 0 when it runs past the end.
std::size_t ParseVarint(const char* data, std::size_t available, std::uint64_t* value) {
  *value = 0;
  for (std::size_t i = 0; i < available && i < 10; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    *value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return i + 1;
  }
  return 0;
}

// "1.5 GB", "730.2 MB": rounded up for what is needed, down for what there
// is, so the one never reads as less than the other.
std::string SizeText(std::uint64_t bytes, bool round_up) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;
  const std::uint64_t unit = bytes >= kGigabyte ? kGigabyte : kMegabyte;
  const std::uint64_t rest = bytes % unit * 10;
  std::uint64_t tenths = bytes / unit * 10 + rest / unit;
  if (round_up && rest % unit != 0) ++tenths;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         (unit == kGigabyte ? " GB" : " MB");
}

// A record: its place as a varint, then the digest as a compact text of
// eight units.
constexpr std::uint64_t kRecordBytes = 28;

// What spilling the rest of an input of `input_size` bytes may take in the
// temp folder at its peak: the partitions, and the survivors made from them
// before the partitions go. The number of lines is guessed from the bytes a
// line took so far.
std::uint64_t RoomForSpill(std::uint64_t input_size, std::uint64_t lines, std::uint64_t bytes,
                           std::uint64_t dumped) {
  const std::uint64_t per_line = lines == 0 ? 16 : bytes / lines + 1;
  const std::uint64_t records = input_size / per_line + 1;
  return 2 * (records * kRecordBytes + dumped);
}

// The key a digest stands as in the partitions, and back. The first level of
// partitions is cut by the digest's low half; below it, and in the sets that
// make the partitions distinct, a key is hashed as LineSet hashes any key.
std::u16string DigestKey(const LineDigest& digest) {
  std::u16string key(8, u'\0');
  for (int i = 0; i < 4; ++i) {
    key[static_cast<std::size_t>(i)] = static_cast<char16_t>(digest.low >> (16 * i));
    key[static_cast<std::size_t>(4 + i)] = static_cast<char16_t>(digest.high >> (16 * i));
  }
  return key;
}

LineDigest KeyDigest(std::u16string_view key) {
  LineDigest digest;
  for (int i = 0; i < 4; ++i) {
    digest.low |= static_cast<std::uint64_t>(key[static_cast<std::size_t>(i)]) << (16 * i);
    digest.high |= static_cast<std::uint64_t>(key[static_cast<std::size_t>(4 + i)]) << (16 * i);
  }
  return digest;
}

int PartitionsFor(std::uint64_t bytes, std::size_t budget) {
  // Each partition is to take about a quarter of the budget in memory.
  const std::uint64_t wanted = 4 * bytes / std::max<std::size_t>(budget, 1) + 1;
  return static_cast<int>(std::clamp<std::uint64_t>(std::bit_ceil(wanted), 2,
                                                    static_cast<std::uint64_t>(kMaxPartitions)));
}

}  // namespace

Status WidePlaces::Pack(const LineDigest& digest, std::uint64_t offset, std::uint64_t bytes,
                        std::uint64_t* place) {
  if (offset >= kMaxOffset) return Status::IOError("文件太大：超过 8 TB 的文件不能这样处理", "");
  if (bytes < kWideBytes) {
    *place = offset << kBytesBits | bytes;
    return Status::OK();
  }
  places_.try_emplace(digest, Place{offset, bytes});
  *place = offset << kBytesBits | kWideBytes;
  return Status::OK();
}

void WidePlaces::Unpack(const LineDigest& digest, std::uint64_t place, std::uint64_t* offset,
                        std::uint64_t* bytes) const {
  *offset = place >> kBytesBits;
  *bytes = place & kWideBytes;
  if (*bytes != kWideBytes) return;
  const Place& wide = places_.at(digest);
  *offset = wide.offset;
  *bytes = wide.bytes;
}

Status CheckRoom(FileSystem* fs, std::uint64_t needed) {
  const std::string folder = GetTempFolder();
  std::uint64_t free = 0;
  Status s = fs->GetFreeSpace(folder, &free);
  if (!s.ok()) return s;
  if (free >= needed) return Status::OK();
  return Status::IOError("临时文件夹空间不足：需要 " + SizeText(needed, true) + "，只有 " +
                             SizeText(free, false) + " 可用",
                         folder);
}

struct Record {
  std::uint64_t seq = 0;
  std::u16string line;
};

// Records (a number that orders them, then a compact line) written to a
// work file of their own, made with the first bytes that leave the buffer:
// a partition that gets no record costs no file.
class RecordWriter {
 public:
  static Status Create(FileSystem* fs, std::unique_ptr<RecordWriter>* result) {
    result->reset(new RecordWriter(fs));
    return Status::OK();
  }

  Status Put(std::uint64_t seq, std::u16string_view line) {
    AppendVarint(seq, &buffer_);
    const compact_text::Size size = compact_text::Measure(line);
    const std::size_t at = buffer_.size();
    buffer_.resize(at + size.total());
    compact_text::Write(line, size, buffer_.data() + at);
    ++records_;
    if (buffer_.size() >= kBufferBytes) return Flush();
    return Status::OK();
  }

  Status Close() {
    Status s = Flush();
    if (file_) {
      Status closed = file_->Close();
      file_.reset();
      if (s.ok()) s = closed;
    }
    closed_ = true;
    return s;
  }

  // The file; only once a record was put and the writer closed.
  const std::string& path() const { return work_->path(); }
  std::uint64_t bytes() const { return bytes_ + buffer_.size(); }
  std::uint64_t records() const { return records_; }

 private:
  explicit RecordWriter(FileSystem* fs) : fs_(fs) {}

  Status Flush() {
    if (buffer_.empty()) return Status::OK();
    if (closed_) return Status::IOError("写入失败：文件已关闭", work_ ? path() : "");
    if (!work_) {
      Status s = WorkFile::Create(fs_, &work_);
      if (!s.ok()) return s;
      file_ = work_->TakeWriter();
    }
    Status s = file_->Append(buffer_);
    bytes_ += buffer_.size();
    buffer_.clear();
    return s;
  }

  FileSystem* fs_;
  std::unique_ptr<WorkFile> work_;  // deletes the file when the writer goes
  std::unique_ptr<WritableFile> file_;
  std::string buffer_;
  std::uint64_t bytes_ = 0;
  std::uint64_t records_ = 0;
  bool closed_ = false;
};

class RecordReader {
 public:
  static Status Open(FileSystem* fs, const std::string& path,
                     std::unique_ptr<RecordReader>* result) {
    std::unique_ptr<SequentialFile> file;
    Status s = fs->NewSequentialFile(path, &file);
    if (!s.ok()) return s;
    result->reset(new RecordReader(std::move(file), path));
    return Status::OK();
  }

  // The next record; false at the end or on a failure (status()).
  bool Next(Record* record) {
    for (;;) {
      const char* data = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const std::size_t seq_size = ParseVarint(data, available, &record->seq);
      compact_text::View view;
      if (seq_size != 0 && compact_text::Parse(data + seq_size, available - seq_size, &view)) {
        record->line.clear();
        compact_text::AppendUnits(view, &record->line);
        begin_ += seq_size + view.total;
        return true;
      }
      if (eof_) {
        if (available != 0) status_ = Status::IOError("读取失败：临时文件不完整", path_);
        return false;
      }
      if (!Fill()) return false;
    }
  }

  const Status& status() const { return status_; }

 private:
  RecordReader(std::unique_ptr<SequentialFile> file, std::string path)
      : file_(std::move(file)), path_(std::move(path)), buffer_(kBufferBytes, '\0') {}

  bool Fill() {
    // What is left moves to the front; a record longer than the buffer
    // makes it grow.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    std::size_t got = 0;
    status_ = ReadFull(file_.get(), buffer_.size() - end_, buffer_.data() + end_, &got);
    if (!status_.ok()) return false;
    end_ += got;
    eof_ = end_ < buffer_.size();
    return true;
  }

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  Status status_;
};

// Records cut by the hash of their line into work files.
class Partitions {
 public:
  static Status Create(FileSystem* fs, int count, int level, std::unique_ptr<Partitions>* result) {
    std::unique_ptr<Partitions> made(new Partitions(level));
    for (int p = 0; p < count; ++p) {
      std::unique_ptr<RecordWriter> part;
      Status s = RecordWriter::Create(fs, &part);
      if (!s.ok()) return s;
      made->parts_.push_back(std::move(part));
    }
    *result = std::move(made);
    return Status::OK();
  }
  // Partitions of `level` made elsewhere, one writer for each.
  Partitions(int level, std::vector<std::unique_ptr<RecordWriter>> parts)
      : level_(level), parts_(std::move(parts)) {}

  int count() const { return static_cast<int>(parts_.size()); }
  int level() const { return level_; }
  int Index(std::uint64_t hash) const {
    return static_cast<int>(Mix(hash, level_) >> (64 - std::countr_zero(parts_.size())));
  }

  Status Put(std::uint64_t hash, std::uint64_t seq, std::u16string_view line) {
    return parts_[static_cast<std::size_t>(Index(hash))]->Put(seq, line);
  }
  Status Close() {
    Status s;
    for (auto& part : parts_) {
      if (!part) continue;
      Status closed = part->Close();
      if (s.ok()) s = closed;
    }
    return s;
  }
  RecordWriter* part(int p) { return parts_[static_cast<std::size_t>(p)].get(); }
  // Deletes partition p's file.
  void Drop(int p) { parts_[static_cast<std::size_t>(p)].reset(); }
  std::uint64_t bytes() const {
    std::uint64_t total = 0;
    for (const auto& part : parts_) total += part ? part->bytes() : 0;
    return total;
  }
  std::vector<std::unique_ptr<RecordWriter>> Release() { return std::move(parts_); }

 private:
  explicit Partitions(int level) : level_(level) {}

  int level_;
  std::vector<std::unique_ptr<RecordWriter>> parts_;
};

using RecordVisitor = std::function<Status(std::uint64_t seq, std::u16string_view line)>;

// Walks the records of files each in order of their numbers as one sequence
// in that order.
Status MergeBySeq(FileSystem* fs, const std::vector<std::unique_ptr<RecordWriter>>& parts,
                  const RecordVisitor& visit) {
  std::vector<std::unique_ptr<RecordReader>> readers;
  std::vector<Record> heads(parts.size());
  using Head = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> next;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::unique_ptr<RecordReader> reader;
    if (parts[i]->records() != 0) {
      Status s = RecordReader::Open(fs, parts[i]->path(), &reader);
      if (!s.ok()) return s;
      if (reader->Next(&heads[i])) {
        next.push({heads[i].seq, i});
      } else if (!reader->status().ok()) {
        return reader->status();
      }
    }
    readers.push_back(std::move(reader));
  }
  while (!next.empty()) {
    const std::size_t i = next.top().second;
    next.pop();
    Status s = visit(heads[i].seq, heads[i].line);
    if (!s.ok()) return s;
    if (readers[i]->Next(&heads[i])) {
      next.push({heads[i].seq, i});
    } else if (!readers[i]->status().ok()) {
      return readers[i]->status();
    }
  }
  return Status::OK();
}

// Writes the first record of each line of `in` (records in order), in
// order, to `out`. What does not fit the budget goes to partitions of the
// next level, made distinct in turn.
Status DedupeRecords(FileSystem* fs, std::size_t budget, RecordWriter* in, int level,
                     RecordWriter* out) {
  if (in->records() == 0) return Status::OK();
  std::unique_ptr<RecordReader> reader;
  Status s = RecordReader::Open(fs, in->path(), &reader);
  if (!s.ok()) return s;
  LineSet seen;
  std::unique_ptr<Partitions> sub;
  const std::size_t limit = level < kMaxLevel ? budget : SIZE_MAX;
  Record record;
  while (reader->Next(&record)) {
    const std::uint64_t hash = LineSet::Hash(record.line);
    if (!sub) {
      const LineSet::AddResult added = seen.TryAdd(record.line, hash, limit);
      if (added == LineSet::AddResult::kAdded) s = out->Put(record.seq, record.line);
      if (!s.ok()) return s;
      if (added != LineSet::AddResult::kNoRoom) continue;
      s = CheckRoom(fs, 2 * in->bytes());
      if (s.ok()) s = Partitions::Create(fs, PartitionsFor(in->bytes(), budget), level + 1, &sub);
      if (!s.ok()) return s;
    }
    // The lines met before the set was full come first in `out` and drop
    // their repeats here.
    if (!seen.Exists(record.line, hash)) s = sub->Put(hash, record.seq, record.line);
    if (!s.ok()) return s;
  }
  if (!reader->status().ok()) return reader->status();
  if (!sub) return Status::OK();
  seen.RemoveAll();
  s = sub->Close();
  if (!s.ok()) return s;
  std::vector<std::unique_ptr<RecordWriter>> survivors;
  for (int p = 0; p < sub->count(); ++p) {
    std::unique_ptr<RecordWriter> kept;
    s = RecordWriter::Create(fs, &kept);
    if (s.ok()) s = DedupeRecords(fs, budget, sub->part(p), level + 1, kept.get());
    if (s.ok()) s = kept->Close();
    if (!s.ok()) return s;
    sub->Drop(p);
    survivors.push_back(std::move(kept));
  }
  return MergeBySeq(fs, survivors, [out](std::uint64_t seq, std::u16string_view line) {
    return out->Put(seq, line);
  });
}

// Writes the first record of each line of `file` (records in order) that
// `common` holds, in order, to `out`, and counts them. When `common` does
// not fit the budget, both are cut into partitions of the next level first.
Status IntersectRecords(FileSystem* fs, std::size_t budget, RecordWriter* common,
                        RecordWriter* file, int level, RecordWriter* out, std::uint64_t* count) {
  if (common->records() == 0 || file->records() == 0) return Status::OK();
  std::unique_ptr<RecordReader> reader;
  Status s = RecordReader::Open(fs, common->path(), &reader);
  if (!s.ok()) return s;
  LineSet set;
  const std::size_t limit = level < kMaxLevel ? budget : SIZE_MAX;
  Record record;
  bool fits = true;
  while (fits && reader->Next(&record)) {
    fits =
        set.TryAdd(record.line, LineSet::Hash(record.line), limit) != LineSet::AddResult::kNoRoom;
  }
  if (!reader->status().ok()) return reader->status();
  if (fits) {
    s = RecordReader::Open(fs, file->path(), &reader);
    if (!s.ok()) return s;
    while (reader->Next(&record)) {
      if (!set.Remove(record.line, LineSet::Hash(record.line))) continue;
      ++*count;
      s = out->Put(record.seq, record.line);
      if (!s.ok()) return s;
    }
    return reader->status();
  }

  set.RemoveAll();
  const int parts = PartitionsFor(common->bytes(), budget);
  s = CheckRoom(fs, common->bytes() + file->bytes() + common->bytes());
  std::unique_ptr<Partitions> sub[2];
  RecordWriter* whole[2] = {common, file};
  for (int i = 0; i < 2 && s.ok(); ++i) {
    s = Partitions::Create(fs, parts, level + 1, &sub[i]);
    if (s.ok()) s = RecordReader::Open(fs, whole[i]->path(), &reader);
    while (s.ok() && reader->Next(&record)) {
      s = sub[i]->Put(LineSet::Hash(record.line), record.seq, record.line);
    }
    if (s.ok()) s = reader->status();
    if (s.ok()) s = sub[i]->Close();
  }
  if (!s.ok()) return s;
  std::vector<std::unique_ptr<RecordWriter>> kept_parts;
  for (int p = 0; p < parts; ++p) {
    std::unique_ptr<RecordWriter> kept;
    s = RecordWriter::Create(fs, &kept);
    if (s.ok()) {
      s = IntersectRecords(fs, budget, sub[0]->part(p), sub[1]->part(p), level + 1, kept.get(),
                           count);
    }
    if (s.ok()) s = kept->Close();
    if (!s.ok()) return s;
    sub[0]->Drop(p);
    sub[1]->Drop(p);
    kept_parts.push_back(std::move(kept));
  }
  return MergeBySeq(fs, kept_parts, [out](std::uint64_t seq, std::u16string_view line) {
    return out->Put(seq, line);
  });
}

}  // namespace line_spill

using line_spill::CheckRoom;
using line_spill::DigestKey;
using line_spill::KeyDigest;
using line_spill::Partitions;
using line_spill::RecordWriter;

namespace {

std::size_t BudgetOr(std::size_t budget) { return budget != 0 ? budget : MemoryBudget(); }

// The bytes a set's lines take as records.
std::uint64_t RecordBytes(const DigestSet& set) { return set.Count() * line_spill::kRecordBytes; }

// Gives visit() the place of each record of a result, in order.
line_spill::RecordVisitor PlaceOfRecord(const line_spill::WidePlaces& wide,
                                        const PlaceVisitor& visit) {
  return [&wide, &visit](std::uint64_t place, std::u16string_view key) {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    wide.Unpack(KeyDigest(key), place, &offset, &bytes);
    return visit(offset, bytes);
  };
}

// The same for the lines of a set.
Status VisitPlaces(const DigestSet& set, const line_spill::WidePlaces& wide,
                   const PlaceVisitor& visit) {
  Status s;
  set.ForEach([&](const LineDigest& digest, std::uint64_t place) {
    if (!s.ok()) return;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    wide.Unpack(digest, place, &offset, &bytes);
    s = visit(offset, bytes);
  });
  return s;
}

}  // namespace

LineDigest DigestLongLine(const LongLine& line) {
  std::u16string key = u"\r\n";
  for (std::size_t i = 0; i < line.digest.size(); i += 2) {
    key += static_cast<char16_t>(line.digest[i] | line.digest[i + 1] << 8);
  }
  for (int i = 0; i < 4; ++i) key += static_cast<char16_t>(line.units >> (16 * i));
  return DigestLine(key);
}

// DistinctLines

DistinctLines::DistinctLines(FileSystem* fs, std::uint64_t input_size, std::size_t budget)
    : fs_(fs), input_size_(input_size), budget_(BudgetOr(budget)) {}

DistinctLines::~DistinctLines() = default;

Status DistinctLines::Add(const LineDigest& digest, std::uint64_t offset, std::uint64_t bytes) {
  std::uint64_t place = 0;
  Status s = wide_.Pack(digest, offset, bytes, &place);
  if (!s.ok()) return s;
  ++lines_;
  if (!spill_) {
    if (memory_.TryAdd(digest, place, budget_) != DigestSet::AddResult::kNoRoom) {
      return Status::OK();
    }
    s = Spill(offset);
    if (!s.ok()) return s;
  }
  // The lines in memory are the first ones: their repeats go nowhere.
  if (memory_.Exists(digest)) return Status::OK();
  return spill_->Put(digest.low, place, DigestKey(digest));
}

Status DistinctLines::Spill(std::uint64_t offset) {
  Status s = CheckRoom(fs_, line_spill::RoomForSpill(input_size_, lines_, offset, 0));
  if (!s.ok()) return s;
  return Partitions::Create(fs_, line_spill::PartitionsFor(input_size_, budget_), 0, &spill_);
}

Status DistinctLines::ForEach(const PlaceVisitor& visit) {
  Status s = VisitPlaces(memory_, wide_, visit);
  memory_.RemoveAll();
  if (!s.ok() || !spill_) return s;
  s = spill_->Close();
  if (!s.ok()) return s;
  std::vector<std::unique_ptr<RecordWriter>> survivors;
  for (int p = 0; p < spill_->count(); ++p) {
    std::unique_ptr<RecordWriter> kept;
    s = RecordWriter::Create(fs_, &kept);
    if (s.ok()) s = line_spill::DedupeRecords(fs_, budget_, spill_->part(p), 0, kept.get());
    if (s.ok()) s = kept->Close();
    if (!s.ok()) return s;
    spill_->Drop(p);
    survivors.push_back(std::move(kept));
  }
  s = line_spill::MergeBySeq(fs_, survivors, PlaceOfRecord(wide_, visit));
  spill_.reset();
  return s;
}

// CommonLines

CommonLines::CommonLines(FileSystem* fs, std::size_t budget) : fs_(fs), budget_(BudgetOr(budget)) {}

CommonLines::~CommonLines() = default;

std::uint64_t CommonLines::Count() const { return spilled_ ? common_count_ : set_.Count(); }

Status CommonLines::BeginFile(std::uint64_t size) {
  file_size_ = size;
  wide_.Clear();
  if (!spilled_) return Status::OK();
  Status s = CheckRoom(fs_, line_spill::RoomForSpill(size, lines_, bytes_, common_parts_->bytes()));
  if (!s.ok()) return s;
  return Partitions::Create(fs_, common_parts_->count(), 0, &file_parts_);
}

Status CommonLines::Take(const LineDigest& digest, std::uint64_t offset, std::uint64_t bytes) {
  std::uint64_t place = 0;
  Status s = wide_.Pack(digest, offset, bytes, &place);
  if (!s.ok()) return s;
  ++lines_;
  bytes_ += bytes + 1;
  if (!spilled_) {
    if (!first_) {
      set_.Mark(digest, place);
      return Status::OK();
    }
    if (set_.TryAdd(digest, place, budget_) != DigestSet::AddResult::kNoRoom) {
      return Status::OK();
    }
    s = Spill();
    if (!s.ok()) return s;
  }
  return file_parts_->Put(digest.low, place, DigestKey(digest));
}

Status CommonLines::Spill() {
  const std::uint64_t dumped = 2 * RecordBytes(set_);
  Status s = CheckRoom(fs_, line_spill::RoomForSpill(file_size_, lines_, bytes_, dumped));
  if (!s.ok()) return s;
  const int parts = line_spill::PartitionsFor(std::max(file_size_, dumped), budget_);
  // The file's lines so far are the lines of the set, each at its first
  // occurrence and in order.
  s = Partitions::Create(fs_, parts, 0, &file_parts_);
  set_.ForEach([&](const LineDigest& digest, std::uint64_t place) {
    if (s.ok()) s = file_parts_->Put(digest.low, place, DigestKey(digest));
  });
  set_.RemoveAll();
  spilled_ = true;
  return s;
}

Status CommonLines::EndFile() {
  if (spilled_) {
    Status s = EndSpilledFile();
    first_ = false;
    return s;
  }
  if (!first_) set_.KeepMarked();
  first_ = false;
  return Status::OK();
}

Status CommonLines::EndSpilledFile() {
  Status s = file_parts_->Close();
  if (!s.ok()) return s;
  std::vector<std::unique_ptr<RecordWriter>> next;
  common_count_ = 0;
  for (int p = 0; p < file_parts_->count(); ++p) {
    std::unique_ptr<RecordWriter> kept;
    s = RecordWriter::Create(fs_, &kept);
    if (s.ok() && first_) {
      s = line_spill::DedupeRecords(fs_, budget_, file_parts_->part(p), 0, kept.get());
      common_count_ += kept->records();
    } else if (s.ok()) {
      s = line_spill::IntersectRecords(fs_, budget_, common_parts_->part(p), file_parts_->part(p),
                                       0, kept.get(), &common_count_);
      common_parts_->Drop(p);
    }
    if (s.ok()) s = kept->Close();
    if (!s.ok()) return s;
    file_parts_->Drop(p);
    next.push_back(std::move(kept));
  }
  file_parts_.reset();
  common_parts_ = std::make_unique<Partitions>(0, std::move(next));
  return Status::OK();
}

Status CommonLines::ForEach(const PlaceVisitor& visit) {
  if (!spilled_) {
    // The set keeps the order of the first file; the result takes that of
    // the last.
    Status s;
    set_.DrainByPlace([&](const LineDigest& digest, std::uint64_t place) {
      if (!s.ok()) return;
      std::uint64_t offset = 0;
      std::uint64_t bytes = 0;
      wide_.Unpack(digest, place, &offset, &bytes);
      s = visit(offset, bytes);
    });
    return s;
  }
  file_parts_.reset();
  std::vector<std::unique_ptr<RecordWriter>> parts = common_parts_->Release();
  common_parts_.reset();
  return line_spill::MergeBySeq(fs_, parts, PlaceOfRecord(wide_, visit));
}

}  // namespace kelvaro
