#include "operations/external_sort.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/memory_budget.h"
#include "core/path_helpers.h"
#include "core/work_file.h"
#include "history/backup_system.h"
#include "operations/sort_keys.h"

namespace kelvaro {

namespace {

// A record is a line with its key. In a batch it is laid out as the key, the
// line's bytes unless the key holds them, then the header: the key's length
// and the line's field, as varints. The field is the line's length times
// two, plus one, when the bytes are there; 0 when they are the stored form
// held in the key; 2 when they are that stored form encoded in the file's
// charset, which for most lines of code page 936 and UTF-16 gives their
// bytes back and so saves keeping them twice. The header goes last so that
// a key can be made in place, before its length is known. In a run the
// header comes first, to be read forward.
struct Record {
  std::uint64_t prefix = 0;  // KeyPrefix(key)
  std::string_view key;
  std::string_view line;  // the bytes when they are there
  bool line_in_key = false;
  bool encoded = false;  // the key holds the line, to be encoded
};

constexpr std::uint64_t kStoredLine = 0;
constexpr std::uint64_t kEncodedLine = 2;
// Longer lines keep their bytes: checking that they come back would hold
// them twice more.
constexpr std::size_t kLongestEncodedLine = std::size_t{1} << 20;

// The header's field for the line of `record`.
std::uint64_t LineField(const Record& record) {
  if (!record.line_in_key) return record.line.size() * 2 + 1;
  return record.encoded ? kEncodedLine : kStoredLine;
}

// Sets the line of `record` from its header's field, the bytes at `bytes`.
void SetLine(std::uint64_t field, const char* bytes, Record* record) {
  record->line_in_key = (field & 1) == 0;
  record->encoded = field == kEncodedLine;
  record->line = record->line_in_key ? std::string_view() : std::string_view(bytes, field >> 1);
}

// Appends the line of `record`, as its bytes in the file, to *out.
void AppendLine(Charset charset, const Record& record, std::string* out) {
  if (!record.line_in_key) {
    out->append(record.line);
  } else if (!record.encoded) {
    AppendStoredLineOfKey(record.key, out);
  } else {
    // Each thread that merges keeps its own; no line of this form is long.
    thread_local std::string stored;
    thread_local std::u16string text;
    stored.clear();
    text.clear();
    AppendStoredLineOfKey(record.key, &stored);
    AppendTextOfStored(stored, &text);
    EncodeText(charset, text, out);
  }
}

void PutVarint(std::uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Reads a varint from [*p, end); false when it runs past `end`.
bool GetVarint(const char** p, const char* end, std::uint64_t* value) {
  std::uint64_t result = 0;
  for (int shift = 0; shift < 64 && *p < end; shift += 7) {
    const auto byte = static_cast<unsigned char>(*(*p)++);
    result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) {
      *value = result;
      return true;
    }
  }
  return false;
}

// Eight bytes of a key from `from` as a number that orders as they do; a
// shorter key is padded with 00.
std::uint64_t KeyPrefix(std::string_view key, std::size_t from = 0) {
  unsigned char bytes[8] = {};
  if (from < key.size()) {
    std::memcpy(bytes, key.data() + from, std::min<std::size_t>(key.size() - from, 8));
  }
  std::uint64_t prefix = 0;
  for (unsigned char b : bytes) prefix = (prefix << 8) | b;
  return prefix;
}

int CompareKeys(std::string_view a, std::string_view b) {
  const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (bytes != 0) return bytes;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Whether a line's bytes are the stored form of its columns, so that the key
// holds them: a UTF-8 line without undecodable bytes or a pair cut by a
// piece boundary, a code page 936 line of ASCII alone, an empty line.
bool LineIsStoredForm(Charset charset, std::string_view line, std::u16string_view text) {
  switch (charset) {
    case Charset::Utf8:
      // Each column is stored on its own, so a pair cut by a piece boundary
      // is stored as two lone surrogates.
      for (std::size_t cut = kPieceLength; cut <= kPieceColumns * kPieceLength && cut < text.size();
           cut += kPieceLength) {
        if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) return false;
      }
      // Undecodable bytes are the only lone surrogates of a UTF-8 line.
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0xD800 || text[i] > 0xDFFF) continue;
        if (text[i] > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 ||
            text[i + 1] > 0xDFFF) {
          return false;
        }
        ++i;
      }
      return true;
    case Charset::Gb2312:
      return std::none_of(line.begin(), line.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    case Charset::Unicode:
    case Charset::UnicodeBigEndian:
      return line.empty();
  }
  return false;
}

// A record's place in its batch, with the start of its key at hand: most
// comparisons of a sort need nothing else, and so touch no record.
struct Entry {
  std::uint64_t prefix;  // KeyPrefix(key)
  std::uint64_t more;    // KeyPrefix(key, 8)
  std::uint64_t header;  // offset of the record's header in the batch
};

std::string MegabytesText(std::uint64_t bytes, bool round_up) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  return std::to_string(bytes / kMegabyte + (round_up && bytes % kMegabyte != 0 ? 1 : 0)) + " MB";
}

// What one thread takes of an address-space or data limit, which counts
// what is reserved and not only what is used: its stack (8 MiB by default)
// and, unless the threads share one, the allocator's arena for it (64 MiB).
constexpr std::uint64_t kReservedPerThread = std::uint64_t{128} << 20;

// The threads of a sort under the process's limits. Under an address-space
// or data limit the allocator is made to keep to one arena, once, before
// any thread of a sort starts: its arenas would otherwise reserve 64 MiB
// for each thread that allocates, which alone outgrows a limit of a few
// hundred megabytes. The threads allocate little while they build (their
// batch's memory is reserved before it is handed to them), so one arena
// costs them little time.
unsigned ThreadsWithinLimits(unsigned wanted) {
  const std::uint64_t reserved = ProcessMemoryLimits().Reserved();
  if (reserved == 0) return wanted;
  static std::once_flag one_arena;
  std::call_once(one_arena, [] { mallopt(M_ARENA_MAX, 1); });
  const std::uint64_t fit = std::max<std::uint64_t>(reserved / kReservedPerThread, 1);
  return static_cast<unsigned>(std::min<std::uint64_t>(wanted, fit));
}

// Asks for the memory of [data, data + size) to be backed by huge pages where
// it spans them: a merge reads a batch's records at random, and with small
// pages most of those reads would miss the TLB, as most of their first
// touches would fault one small page at a time. A hint only.
void AdviseHugePages(const void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The lines taken from which batches ask for huge pages: below it, what the
// kernel spends on finding them (it compacts memory for them) costs more
// than the misses they save.
constexpr std::uint64_t kHugePagesFrom = std::uint64_t{256} << 20;

// A range of a merge shared among threads: its records or lines end to end,
// and for lines where each ends.
struct RangeOutput {
  std::string bytes;
  std::vector<std::size_t> ends;
};

constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
constexpr std::size_t kKeptText = std::size_t{1} << 24;
// Lines in memory from which the last merge is shared among threads.
constexpr std::size_t kLinesForThreads = std::size_t{1} << 16;

}  // namespace

// ---------------------------------------------------------------------------
// Batches

struct Batch {
  // The lines as given, end to end, and where each ends.
  std::string input;
  std::vector<std::size_t> ends;
  // Once built: the records and their order.
  std::string records;
  std::vector<Entry> entries;
  Status status;
  std::exception_ptr failure;  // out of memory on the thread that built it
  // The bytes of its lines, known when it is handed on.
  std::uint64_t line_bytes = 0;
  // The bytes its records took, once built.
  std::size_t record_bytes = 0;
  // The memory it holds once built; 0 until then. Set by the thread that
  // builds it, after which that thread leaves it alone.
  std::atomic<std::size_t> built_memory{0};

  std::size_t Memory() const {
    return input.capacity() + ends.capacity() * sizeof(std::size_t) + records.capacity() +
           entries.capacity() * sizeof(Entry);
  }

  Record At(std::uint64_t header) const {
    const char* p = records.data() + header;
    const char* end = records.data() + records.size();
    std::uint64_t key_size = 0, line_field = 0;
    GetVarint(&p, end, &key_size);
    GetVarint(&p, end, &line_field);
    Record record;
    const std::uint64_t line_size = (line_field & 1) != 0 ? line_field >> 1 : 0;
    const char* key = records.data() + header - line_size - key_size;
    record.key = std::string_view(key, key_size);
    SetLine(line_field, key + key_size, &record);
    return record;
  }
};

// What makes and sorts one batch's records; one per thread.
class BatchBuilder {
 public:
  BatchBuilder(Charset charset, bool descending) : decoder_(charset), descending_(descending) {}

  // The collator's failure to load, if it failed.
  Status Open() { return SortKeyMaker::Create(&maker_); }

  // Appends the record of `line` to batch->records, with its entry.
  Status AddRecord(std::string_view line, Batch* batch) {
    text_.clear();
    decoder_.Decode(line, /*last=*/true, &text_);
    std::string& records = batch->records;
    // The room reserved for the batch's records may fall short: it grows by
    // a quarter rather than twice over, since it is kept until the merge. A
    // long line's key makes room for itself.
    if (text_.size() <= kPieceColumns * kPieceLength) {
      const std::size_t needed = text_.size() * 8 + line.size() + 32;
      if (records.capacity() - records.size() < needed) {
        records.reserve(
            std::max(records.capacity() + records.capacity() / 4, records.size() + needed));
      }
    }
    const std::size_t start = records.size();
    if (!maker_->AppendKey(text_, &records)) {
      return Status::IOError("排序失败：一行太长，无法比较", "");
    }
    const std::size_t key_size = records.size() - start;
    Record record;
    record.line_in_key = LineIsStoredForm(decoder_.charset(), line, text_);
    if (!record.line_in_key && line.size() <= kLongestEncodedLine) {
      // The codec gives a line's bytes back from its text; what it would not
      // is kept as it is.
      encoded_.clear();
      EncodeText(decoder_.charset(), text_, &encoded_);
      record.line_in_key = record.encoded = encoded_ == line;
    }
    if (!record.line_in_key) {
      records.append(line);
      record.line = line;
    }
    // What a very long line needed is not kept for the short ones after it.
    if (text_.capacity() > kKeptText) std::u16string().swap(text_);
    const std::uint64_t header = records.size();
    const std::string_view key(records.data() + start, key_size);
    batch->entries.push_back(Entry{KeyPrefix(key), KeyPrefix(key, 8), header});
    PutVarint(key_size, &records);
    PutVarint(LineField(record), &records);
    return Status::OK();
  }

  // Makes the records of the lines gathered in `batch` and sorts them.
  void Build(Batch* batch) {
    try {
      // Reserved already when the batch was handed on.
      if (batch->records.capacity() == 0) {
        batch->records.reserve(batch->input.size() * 3 + batch->ends.size() * 8);
      }
      batch->entries.reserve(batch->ends.size());
      std::size_t begin = 0;
      for (std::size_t end : batch->ends) {
        batch->status = AddRecord(std::string_view(batch->input).substr(begin, end - begin), batch);
        if (!batch->status.ok()) return;
        begin = end;
      }
      std::string().swap(batch->input);
      std::vector<std::size_t>().swap(batch->ends);
      Sort(batch);
    } catch (const std::bad_alloc&) {
      batch->failure = std::current_exception();
    }
    batch->record_bytes = batch->records.size();
    batch->built_memory.store(std::max<std::size_t>(batch->Memory(), 1), std::memory_order_release);
  }

  // Sorts the entries: by key, equal keys in file order, which is the order
  // of the records.
  void Sort(Batch* batch) const {
    const bool descending = descending_;
    std::sort(batch->entries.begin(), batch->entries.end(),
              [batch, descending](const Entry& a, const Entry& b) {
                if (a.prefix != b.prefix)
                  return descending ? a.prefix > b.prefix : a.prefix < b.prefix;
                if (a.more != b.more) return descending ? a.more > b.more : a.more < b.more;
                const int order = CompareKeys(batch->At(a.header).key, batch->At(b.header).key);
                if (order != 0) return descending ? order > 0 : order < 0;
                return a.header < b.header;
              });
  }

 private:
  Decoder decoder_;
  bool descending_;
  std::unique_ptr<SortKeyMaker> maker_;
  std::u16string text_;
  std::string encoded_;  // the line encoded again from text_
};

// Threads that build the batches handed to them, each with a builder of its
// own.
class BuilderPool {
 public:
  BuilderPool(unsigned threads, Charset charset, bool descending) {
    for (unsigned i = 0; i < threads; ++i) {
      builders_.push_back(std::make_unique<BatchBuilder>(charset, descending));
    }
  }
  ~BuilderPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  Status Start() {
    for (auto& builder : builders_) {
      Status s = builder->Open();
      if (!s.ok()) return s;
    }
    // A thread the system will not start (its stack is memory too) leaves
    // the work to those that did start.
    for (auto& builder : builders_) {
      try {
        threads_.emplace_back([this, b = builder.get()] { Work(b); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads_.empty()) return Status::IOError("排序失败：内存不足，无法启动线程", "");
    return Status::OK();
  }

  std::size_t size() const { return threads_.size(); }

  void Post(Batch* batch) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(batch);
      ++pending_;
    }
    work_.notify_one();
  }

  // Waits until at most `pending` batches are queued or being built.
  void WaitUntilPending(std::size_t pending) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ <= pending; });
  }

 private:
  void Work(BatchBuilder* builder) {
    for (;;) {
      Batch* batch = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch = queue_.front();
        queue_.pop_front();
      }
      builder->Build(batch);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --pending_;
      }
      done_.notify_all();
    }
  }

  std::vector<std::unique_ptr<BatchBuilder>> builders_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Batch*> queue_;
  std::size_t pending_ = 0;
  bool stopping_ = false;
};

// ---------------------------------------------------------------------------
// Sources of a merge: a sorted batch, or a run read back.

class Source {
 public:
  virtual ~Source() = default;
  // Moves to the next record, then in record(). False at the end or on a
  // failure, which status() tells.
  virtual bool Next() = 0;
  const Record& record() const { return record_; }
  const Status& status() const { return status_; }

 protected:
  Record record_;
  Status status_;
};

// The sorted records of a batch, or of a slice [begin, end) of it.
class BatchSource : public Source {
 public:
  explicit BatchSource(std::shared_ptr<const Batch> batch)
      : BatchSource(batch, 0, batch->entries.size()) {}
  BatchSource(std::shared_ptr<const Batch> batch, std::size_t begin, std::size_t end)
      : batch_(std::move(batch)), next_(begin), end_(end) {}
  bool Next() override {
    const std::vector<Entry>& entries = batch_->entries;
    if (next_ == end_) return false;
    // The records lie in file order, so a merge reads them at random: the
    // ones it reads next are fetched ahead.
    if (next_ + kAhead < end_) {
      const char* ahead = batch_->records.data() + entries[next_ + kAhead].header;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead - 64);
      __builtin_prefetch(ahead - 128);
    }
    record_ = batch_->At(entries[next_].header);
    record_.prefix = entries[next_].prefix;
    ++next_;
    return true;
  }

 private:
  static constexpr std::size_t kAhead = 16;

  std::shared_ptr<const Batch> batch_;
  std::size_t next_;
  std::size_t end_;
};

class RunSource : public Source {
 public:
  RunSource(std::unique_ptr<SequentialFile> file, std::string path, std::size_t buffer_bytes)
      : file_(std::move(file)), path_(std::move(path)), buffer_(buffer_bytes, '\0') {}

  bool Next() override {
    // The header: at most two varints of ten bytes.
    if (!Fill(20)) return false;
    if (begin_ == end_) return false;
    const char* p = buffer_.data() + begin_;
    const char* end = buffer_.data() + end_;
    std::uint64_t key_size = 0, line_field = 0;
    if (!GetVarint(&p, end, &key_size) || !GetVarint(&p, end, &line_field)) return Damaged();
    begin_ = static_cast<std::size_t>(p - buffer_.data());
    const std::uint64_t line_size = (line_field & 1) != 0 ? line_field >> 1 : 0;
    const std::uint64_t body = key_size + line_size;
    if (!Fill(body)) return false;
    if (end_ - begin_ < body) return Damaged();
    record_.key = std::string_view(buffer_.data() + begin_, key_size);
    record_.prefix = KeyPrefix(record_.key);
    SetLine(line_field, buffer_.data() + begin_ + key_size, &record_);
    begin_ += body;
    return true;
  }

 private:
  // Makes at least `n` unread bytes be in the buffer, or all that is left.
  // False on a read failure.
  bool Fill(std::uint64_t n) {
    if (end_ - begin_ >= n || eof_) return true;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
    while (end_ < n && !eof_) {
      std::size_t got = 0;
      status_ = ReadFull(file_.get(), buffer_.size() - end_, buffer_.data() + end_, &got);
      if (!status_.ok()) return false;
      eof_ = got < buffer_.size() - end_;
      end_ += got;
    }
    return true;
  }
  bool Damaged() {
    status_ = Status::IOError("读取失败：排序的临时文件不完整", path_);
    return false;
  }

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// A record as a run holds it: the header, the key, the line's bytes when
// they are there.
void PutHeader(const Record& record, std::string* out) {
  PutVarint(record.key.size(), out);
  PutVarint(LineField(record), out);
}
void PutRecord(const Record& record, std::string* out) {
  PutHeader(record, out);
  out->append(record.key);
  if (!record.line_in_key) out->append(record.line);
}

// Writes records into a run, a work file.
class RunWriter {
 public:
  RunWriter(std::unique_ptr<WritableFile> file, std::size_t buffer_bytes)
      : file_(std::move(file)), buffer_bytes_(buffer_bytes) {
    buffer_.reserve(buffer_bytes_);
  }
  Status Add(const Record& record) {
    if (record.key.size() + record.line.size() >= buffer_bytes_) {
      PutHeader(record, &buffer_);
      // A long record goes straight to the file.
      Status s = Flush();
      if (s.ok()) s = file_->Append(record.key);
      if (s.ok() && !record.line_in_key) s = file_->Append(record.line);
      return s;
    }
    PutRecord(record, &buffer_);
    return buffer_.size() >= buffer_bytes_ ? Flush() : Status::OK();
  }
  // Records already in the run's form, end to end.
  Status AddRecords(std::string_view records) {
    Status s = Flush();
    if (s.ok()) s = file_->Append(records);
    return s;
  }
  Status Close() {
    Status s = Flush();
    Status closed = file_->Close();
    return s.ok() ? closed : s;
  }

 private:
  Status Flush() {
    if (buffer_.empty()) return Status::OK();
    Status s = file_->Append(buffer_);
    buffer_.clear();
    return s;
  }

  std::unique_ptr<WritableFile> file_;
  std::size_t buffer_bytes_;
  std::string buffer_;
};

// ---------------------------------------------------------------------------
// The sorter

struct LineSorter::Impl {
  Impl(Charset charset, const LineSortOptions& options)
      : charset(charset),
        options(options),
        fs(options.fs != nullptr ? options.fs : FileSystem::Default()),
        space(options.space != nullptr ? options.space : BackupSystem::Default()),
        budget(options.memory_budget != 0 ? options.memory_budget : MemoryBudget()) {
    unsigned threads = options.threads;
    if (threads == 0) {
      threads = std::clamp(std::thread::hardware_concurrency(), 1u, LineSortOptions::kMostThreads);
    }
    threads = ThreadsWithinLimits(threads);
    this->threads = threads;
    batch_bytes =
        std::clamp<std::size_t>(budget / (std::size_t{threads} * 16), 4096, std::size_t{4} << 20);
    fan_in = std::clamp<std::size_t>(budget / (std::size_t{256} << 10), 2, 64);
    read_bytes = std::clamp<std::size_t>(budget / (4 * fan_in), 4096, std::size_t{4} << 20);
    write_bytes = std::clamp<std::size_t>(budget / 8, 4096, kWriteBytes);
    NewBatch();
  }
  // The threads go first: they may be building batches this holds.
  ~Impl() { pool.reset(); }

  Status Add(std::string_view line);
  Status Finish(const std::function<Status(std::string_view)>& emit);

  // What the batches may hold before they go to a run: the rest of the
  // budget is the merges' output (an eighth of it), the threads' scratch
  // and what the allocator keeps aside.
  std::size_t SpillAt() const { return budget / 10 * 7; }
  // The least a line of `bytes` needs while its key is made: the line, its
  // text at two bytes a unit, and a key of at least a byte a unit for its
  // collation and another for its stored form; a code page 936 or UTF-8 line
  // may have a unit for each byte.
  std::size_t KeyMemory(std::size_t bytes) const {
    const bool wide = charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
    const std::size_t units = wide ? bytes / 2 : bytes;
    return bytes + 4 * units;
  }
  // What one line may take. A budget below the least a machine is given
  // only asks for runs of a few lines; it is no reason to refuse a line of a
  // few megabytes.
  std::size_t LineLimit() const { return std::max(budget, std::size_t{16} << 20); }
  static Status TooLongToSort() {
    return Status::IOError("排序失败：内存不足，有一行太长，无法在内存预算之内排序", "");
  }
  Status Hand(std::unique_ptr<Batch> batch, bool last);
  Status Submit(bool last);
  void NewBatch();
  Status BuildHere(Batch* batch);
  Status WaitForBatches();
  std::size_t MemoryInUse();
  Status CheckRoomForRuns();
  Status SpillBatches();
  std::vector<std::shared_ptr<const Batch>> TakeBatches();
  std::vector<std::unique_ptr<Source>> TakeBatchSources();
  Status MergeToRunInParallel(std::unique_ptr<WorkFile>* run);
  template <typename Put, typename Take>
  Status MergeInParallel(std::vector<std::shared_ptr<const Batch>> held, const Put& put,
                         const Take& take);
  Status OpenRun(std::size_t run, std::unique_ptr<Source>* source);
  Status MergeToRun(std::vector<std::unique_ptr<Source>> sources, std::unique_ptr<WorkFile>* run);
  Status Merge(std::vector<std::unique_ptr<Source>>& sources,
               const std::function<Status(const Record&)>& take) const;
  Status EmitInParallel(const std::function<Status(std::string_view)>& emit);

  Charset charset;
  LineSortOptions options;
  FileSystem* fs;
  BackupSystem* space;
  std::size_t budget;
  unsigned threads = 1;
  std::size_t batch_bytes;  // the input bytes at which a batch is handed on
  std::size_t fan_in;       // runs merged at once
  std::size_t read_bytes;   // the read buffer of each run being merged
  std::size_t write_bytes;  // the write buffer of a run
  std::unique_ptr<BuilderPool> pool;
  std::unique_ptr<BatchBuilder> here;  // builds on the calling thread
  std::unique_ptr<Batch> current;
  std::vector<std::unique_ptr<Batch>> batches;  // handed on, in file order
  std::uint64_t bytes_taken = 0;                // of the lines so far
  // Memory per byte of line, of the batches built so far.
  std::uint64_t memory_built = 0;
  std::uint64_t bytes_built = 0;
  // Bytes of records per byte of line and line end, of the last batch built
  // (lines near one another are alike); a guess before any is.
  double record_ratio = 3.0;
  bool room_checked = false;
  std::vector<std::unique_ptr<WorkFile>> runs;  // in file order
  // The first line, when it is too long to be sorted among others.
  std::optional<std::string> alone;
  std::size_t runs_written = 0;
  Status status;
};

LineSorter::LineSorter(Charset charset, const LineSortOptions& options)
    : impl_(std::make_unique<Impl>(charset, options)) {}

LineSorter::~LineSorter() = default;

Status LineSorter::Add(std::string_view line) { return impl_->Add(line); }

Status LineSorter::Finish(const std::function<Status(std::string_view line)>& emit) {
  return impl_->Finish(emit);
}

std::size_t LineSorter::runs_written() const { return impl_->runs_written; }

Status LineSorter::Impl::Add(std::string_view line) {
  if (!status.ok()) return status;
  // A line too long to be sorted among others is still a file sorted when it
  // is its only line: it waits to see whether another comes.
  if (alone) {
    status = TooLongToSort();
    return status;
  }
  const bool first = bytes_taken == 0 && batches.empty() && current->ends.empty();
  bytes_taken += line.size();
  if (line.size() >= batch_bytes && KeyMemory(line.size()) > LineLimit()) {
    // The copy and the caller's line are all this line ever takes.
    status = first && 2 * line.size() <= LineLimit() ? Status::OK() : TooLongToSort();
    if (status.ok()) alone = std::string(line);
    return status;
  }
  if (line.size() >= batch_bytes) {
    // A line longer than a batch is built where it is, without a copy, as a
    // batch of its own.
    status = Submit(/*last=*/false);
    if (!status.ok()) return status;
    if (here == nullptr) {
      here = std::make_unique<BatchBuilder>(charset, options.descending);
      status = here->Open();
      if (!status.ok()) return status;
    }
    auto batch = std::make_unique<Batch>();
    batch->line_bytes = line.size();
    status = here->AddRecord(line, batch.get());
    if (!status.ok()) return status;
    batch->record_bytes = batch->records.size();
    batch->built_memory.store(batch->Memory());
    status = Hand(std::move(batch), /*last=*/false);
    return status;
  }
  current->input.append(line);
  current->ends.push_back(current->input.size());
  if (current->input.size() >= batch_bytes) status = Submit(/*last=*/false);
  return status;
}

Status LineSorter::Impl::Submit(bool last) {
  if (current->ends.empty()) return Status::OK();
  std::unique_ptr<Batch> batch = std::move(current);
  NewBatch();
  batch->line_bytes = batch->input.size();
  // The memory a batch is built into is taken here, so that the threads that
  // build take next to nothing from the allocator, and as much as the
  // batches before it needed, so that it seldom grows.
  const double lines = static_cast<double>(batch->line_bytes + batch->ends.size());
  batch->records.reserve(static_cast<std::size_t>(lines * record_ratio * 1.02) + 64);
  batch->entries.reserve(batch->ends.size());
  if (bytes_taken >= kHugePagesFrom)
    AdviseHugePages(batch->records.data(), batch->records.capacity());
  return Hand(std::move(batch), last);
}

void LineSorter::Impl::NewBatch() {
  current = std::make_unique<Batch>();
  // Whole, so that gathering the lines copies none of them twice.
  current->input.reserve(batch_bytes + batch_bytes / 8);
}

// Takes a batch in file order: built already (its entries made) or to be
// built, here or by the pool. `last`: no batch follows.
Status LineSorter::Impl::Hand(std::unique_ptr<Batch> batch, bool last) {
  Batch* taken = batch.get();
  const bool ready = !taken->entries.empty();
  batches.push_back(std::move(batch));
  if (ready) {
    here->Sort(taken);
  } else if (threads <= 1 || (pool == nullptr && last)) {
    // A file of one batch needs no threads.
    Status s = BuildHere(taken);
    if (!s.ok()) return s;
  } else {
    if (pool == nullptr) {
      pool = std::make_unique<BuilderPool>(threads, charset, options.descending);
      Status s = pool->Start();
      if (!s.ok()) return s;
    }
    pool->Post(taken);
    // Enough batches queued to keep every thread busy; more would only hold
    // memory.
    pool->WaitUntilPending(pool->size());
  }
  if (MemoryInUse() > SpillAt()) {
    Status s = WaitForBatches();
    if (s.ok()) s = SpillBatches();
    return s;
  }
  return Status::OK();
}

Status LineSorter::Impl::BuildHere(Batch* batch) {
  if (here == nullptr) {
    here = std::make_unique<BatchBuilder>(charset, options.descending);
    Status s = here->Open();
    if (!s.ok()) return s;
  }
  here->Build(batch);
  if (batch->failure) std::rethrow_exception(batch->failure);
  return batch->status;
}

std::size_t LineSorter::Impl::MemoryInUse() {
  // A batch not yet built is counted as it will be once built, at the ratio
  // of memory to lines of the batches built so far (four to one before any
  // is).
  std::uint64_t memory = 0, waiting = 0, lines = 0;
  for (const auto& batch : batches) {
    const std::size_t built = batch->built_memory.load(std::memory_order_acquire);
    if (built == 0) {
      waiting += batch->line_bytes;
    } else {
      // A line longer than a batch, alone in its own, says little of the
      // lines after it.
      if (batch->entries.size() > 1) {
        const double bytes = static_cast<double>(batch->line_bytes + batch->entries.size());
        record_ratio = static_cast<double>(batch->record_bytes) / bytes;
      }
      memory += built;
      lines += batch->line_bytes;
    }
  }
  const std::uint64_t known_memory = memory_built + memory, known_lines = bytes_built + lines;
  const double ratio =
      known_lines > 0 ? static_cast<double>(known_memory) / static_cast<double>(known_lines) : 4.0;
  return static_cast<std::size_t>(memory + static_cast<double>(waiting) * ratio);
}

// Waits for the pool to build every batch handed to it.
Status LineSorter::Impl::WaitForBatches() {
  if (pool != nullptr) pool->WaitUntilPending(0);
  for (const auto& batch : batches) {
    if (batch->failure) std::rethrow_exception(batch->failure);
    if (!batch->status.ok()) return batch->status;
  }
  return Status::OK();
}

Status LineSorter::Impl::CheckRoomForRuns() {
  room_checked = true;
  const std::string folder = GetTempFolder();
  std::uint64_t free = 0;
  // A folder whose room cannot be told is tried: its writes will tell.
  if (!space->GetFreeSpace(folder, &free).ok()) return Status::OK();
  const double ratio =
      bytes_built > 0 ? static_cast<double>(memory_built) / static_cast<double>(bytes_built) : 4.0;
  const std::uint64_t lines = std::max<std::uint64_t>(options.file_size, bytes_taken);
  std::uint64_t needed = static_cast<std::uint64_t>(static_cast<double>(lines) * ratio);
  // More runs than one merge reads: a merge pass holds its output beside its
  // runs.
  if (needed / std::max<std::size_t>(SpillAt(), 1) > fan_in) needed *= 2;
  if (needed <= free) return Status::OK();
  return Status::IOError("临时文件夹空间不足：" + folder + "（排序需要约 " +
                             MegabytesText(needed, true) + "，只有 " + MegabytesText(free, false) +
                             " 可用）",
                         "");
}

std::vector<std::shared_ptr<const Batch>> LineSorter::Impl::TakeBatches() {
  std::vector<std::shared_ptr<const Batch>> taken;
  for (auto& batch : batches) {
    memory_built += batch->built_memory.load(std::memory_order_acquire);
    bytes_built += batch->line_bytes;
    taken.emplace_back(std::move(batch));
  }
  batches.clear();
  return taken;
}

std::vector<std::unique_ptr<Source>> LineSorter::Impl::TakeBatchSources() {
  std::vector<std::unique_ptr<Source>> sources;
  for (auto& batch : TakeBatches()) sources.push_back(std::make_unique<BatchSource>(batch));
  return sources;
}

Status LineSorter::Impl::SpillBatches() {
  if (!room_checked) {
    Status s = CheckRoomForRuns();
    if (!s.ok()) return s;
  }
  std::unique_ptr<WorkFile> run;
  std::size_t lines = 0;
  for (const auto& batch : batches) lines += batch->entries.size();
  // The threads that built the batches wait meanwhile; those that merge
  // them take their place.
  Status s = threads > 1 && lines >= kLinesForThreads ? MergeToRunInParallel(&run)
                                                      : MergeToRun(TakeBatchSources(), &run);
  if (!s.ok()) return s;
  runs.push_back(std::move(run));
  // The batches were made on several threads, each allocating from an arena
  // of its own that would keep what they freed: it goes back to the system,
  // so that the budget holds for the whole process.
  malloc_trim(0);
  return Status::OK();
}

Status LineSorter::Impl::MergeToRun(std::vector<std::unique_ptr<Source>> sources,
                                    std::unique_ptr<WorkFile>* run) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  ++runs_written;
  RunWriter writer(work->TakeWriter(), write_bytes);
  s = Merge(sources, [&](const Record& record) { return writer.Add(record); });
  sources.clear();
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  *run = std::move(work);
  return Status::OK();
}

Status LineSorter::Impl::OpenRun(std::size_t run, std::unique_ptr<Source>* source) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(runs[run]->path(), &file);
  if (!s.ok()) return s;
  *source = std::make_unique<RunSource>(std::move(file), runs[run]->path(), read_bytes);
  return Status::OK();
}

// Merges sources given in file order: equal keys come from the earlier
// source first.
Status LineSorter::Impl::Merge(std::vector<std::unique_ptr<Source>>& sources,
                               const std::function<Status(const Record&)>& take) const {
  const bool descending = options.descending;
  std::vector<std::size_t> heap;  // of sources with a record, the next on top
  auto after = [&](std::size_t a, std::size_t b) {
    const Record& x = sources[a]->record();
    const Record& y = sources[b]->record();
    if (x.prefix != y.prefix) return descending ? x.prefix < y.prefix : x.prefix > y.prefix;
    const int order = CompareKeys(x.key, y.key);
    if (order != 0) return descending ? order < 0 : order > 0;
    return a > b;
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i]->Next()) {
      heap.push_back(i);
    } else if (!sources[i]->status().ok()) {
      return sources[i]->status();
    }
  }
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    const std::size_t next = heap.back();
    Status s = take(sources[next]->record());
    if (!s.ok()) return s;
    if (sources[next]->Next()) {
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      if (!sources[next]->status().ok()) return sources[next]->status();
      heap.pop_back();
    }
  }
  return Status::OK();
}

Status LineSorter::Impl::Finish(const std::function<Status(std::string_view)>& emit) {
  if (status.ok() && alone) return emit(*alone);
  if (status.ok()) status = Submit(/*last=*/batches.empty());
  if (status.ok()) status = WaitForBatches();
  if (!status.ok()) return status;
  pool.reset();
  // Batches that would crowd the runs' read buffers go to a run of their own.
  if (!runs.empty() && MemoryInUse() > budget / 4) {
    status = SpillBatches();
    if (!status.ok()) return status;
  }
  // Too many runs to read at once: the earliest are merged first, so the
  // runs stay in file order.
  while (runs.size() + (batches.empty() ? 0 : 1) > fan_in) {
    const std::size_t group = std::min(fan_in, runs.size());
    std::vector<std::unique_ptr<Source>> sources;
    for (std::size_t i = 0; i < group; ++i) {
      std::unique_ptr<Source> source;
      status = OpenRun(i, &source);
      if (!status.ok()) return status;
      sources.push_back(std::move(source));
    }
    std::unique_ptr<WorkFile> merged;
    status = MergeToRun(std::move(sources), &merged);
    if (!status.ok()) return status;
    runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(group));
    runs.insert(runs.begin(), std::move(merged));
  }
  std::size_t lines = 0;
  for (const auto& batch : batches) lines += batch->entries.size();
  if (runs.empty() && threads > 1 && lines >= kLinesForThreads) {
    status = EmitInParallel(emit);
    return status;
  }
  std::vector<std::unique_ptr<Source>> sources;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::unique_ptr<Source> source;
    status = OpenRun(i, &source);
    if (!status.ok()) return status;
    sources.push_back(std::move(source));
  }
  for (auto& source : TakeBatchSources()) sources.push_back(std::move(source));
  std::string line;
  status = Merge(sources, [&](const Record& record) {
    if (!record.line_in_key) return emit(record.line);
    line.clear();
    AppendLine(charset, record, &line);
    return emit(line);
  });
  sources.clear();
  runs.clear();
  return status;
}

// The batches in memory merged by threads: the keys are cut into ranges at
// keys sampled from the batches, each thread merges the slices of one range
// at a time, giving each record to `put` with the range's output, and the
// outputs go to `take` in order. Equal keys fall in one range, where the
// earlier batch gives its lines first, so the order is the one a single
// merge gives. Without a thread to start, this merges on the calling
// thread alone.
template <typename Put, typename Take>
Status LineSorter::Impl::MergeInParallel(std::vector<std::shared_ptr<const Batch>> held,
                                         const Put& put, const Take& take) {
  const bool descending = options.descending;
  auto before = [descending](std::string_view a, std::string_view b) {
    const int order = CompareKeys(a, b);
    return descending ? order > 0 : order < 0;
  };

  // Ranges merged ahead of the one being taken hold memory: a few will do,
  // and together they hold at most an eighth of the budget.
  const std::size_t ahead = std::size_t{threads} + 2;
  std::size_t lines = 0, bytes = 0;
  for (const auto& batch : held) {
    lines += batch->entries.size();
    bytes += batch->record_bytes;
  }
  const std::size_t range_bytes = std::max<std::size_t>(budget / (8 * ahead), 64 << 10);
  const std::size_t ranges =
      std::clamp<std::size_t>(bytes / range_bytes, std::size_t{threads} * 4, 1024);
  const std::size_t step = std::max<std::size_t>(1, lines / (ranges * 16));
  std::vector<std::string_view> samples;
  for (const auto& batch : held) {
    for (std::size_t i = step / 2; i < batch->entries.size(); i += step) {
      samples.push_back(batch->At(batch->entries[i].header).key);
    }
  }
  std::sort(samples.begin(), samples.end(), before);
  // cuts[b][r]: where range r starts in batch b.
  std::vector<std::vector<std::size_t>> cuts(held.size());
  for (std::size_t b = 0; b < held.size(); ++b) {
    const Batch& batch = *held[b];
    cuts[b].push_back(0);
    for (std::size_t r = 1; r < ranges; ++r) {
      const std::string_view splitter = samples[r * samples.size() / ranges];
      const auto at = std::partition_point(
          batch.entries.begin() + static_cast<std::ptrdiff_t>(cuts[b].back()), batch.entries.end(),
          [&](const Entry& e) { return before(batch.At(e.header).key, splitter); });
      cuts[b].push_back(static_cast<std::size_t>(at - batch.entries.begin()));
    }
    cuts[b].push_back(batch.entries.size());
  }

  struct Output {
    RangeOutput range;
    std::exception_ptr failure;
    bool done = false;
  };
  std::vector<Output> outputs(ranges);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next range to take
  std::size_t emitted = 0;  // ranges taken
  bool stopping = false;

  auto merge_range = [&](std::size_t r) {
    Output& out = outputs[r];
    try {
      std::vector<std::unique_ptr<Source>> sources;
      for (std::size_t b = 0; b < held.size(); ++b) {
        if (cuts[b][r] < cuts[b][r + 1]) {
          sources.push_back(std::make_unique<BatchSource>(held[b], cuts[b][r], cuts[b][r + 1]));
        }
      }
      Merge(sources, [&](const Record& record) {
        put(record, &out.range);
        return Status::OK();
      });
    } catch (const std::bad_alloc&) {
      out.failure = std::current_exception();
    }
  };
  auto work = [&] {
    for (;;) {
      std::size_t r = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stopping || next == ranges || next < emitted + ahead; });
        if (stopping || next == ranges) return;
        r = next++;
      }
      merge_range(r);
      {
        std::lock_guard<std::mutex> lock(mutex);
        outputs[r].done = true;
      }
      changed.notify_all();
    }
  };
  // Stops and joins the threads however this is left, out of memory too.
  struct Workers {
    std::vector<std::thread> threads;
    std::function<void()> stop;
    ~Workers() {
      if (!threads.empty()) stop();
    }
  } workers;
  workers.stop = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers.threads) worker.join();
    workers.threads.clear();
  };
  // A thread the system will not start (its stack is memory too) leaves the
  // work to those that did start.
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers.threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  const bool alone = workers.threads.empty();

  Status s;
  std::exception_ptr failure;
  for (std::size_t r = 0; r < ranges && s.ok() && !failure; ++r) {
    if (alone) {
      merge_range(r);
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return outputs[r].done; });
    }
    Output& out = outputs[r];
    failure = out.failure;
    if (!failure) s = take(out.range);
    std::string().swap(out.range.bytes);
    std::vector<std::size_t>().swap(out.range.ends);
    {
      std::lock_guard<std::mutex> lock(mutex);
      emitted = r + 1;
    }
    changed.notify_all();
  }
  workers.stop();
  if (failure) std::rethrow_exception(failure);
  return s;
}

// The last merge of batches in memory, shared among threads.
Status LineSorter::Impl::EmitInParallel(const std::function<Status(std::string_view)>& emit) {
  std::vector<std::shared_ptr<const Batch>> held;
  for (auto& batch : batches) held.emplace_back(std::move(batch));
  batches.clear();
  return MergeInParallel(
      std::move(held),
      [this](const Record& record, RangeOutput* out) {
        AppendLine(charset, record, &out->bytes);
        out->ends.push_back(out->bytes.size());
      },
      [&](const RangeOutput& out) {
        Status s;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < out.ends.size() && s.ok(); ++i) {
          s = emit(std::string_view(out.bytes).substr(begin, out.ends[i] - begin));
          begin = out.ends[i];
        }
        return s;
      });
}

// The batches in memory merged into a run by threads, each writing the
// records of its range of keys as the run holds them.
Status LineSorter::Impl::MergeToRunInParallel(std::unique_ptr<WorkFile>* run) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  ++runs_written;
  std::vector<std::shared_ptr<const Batch>> held = TakeBatches();
  RunWriter writer(work->TakeWriter(), write_bytes);
  s = MergeInParallel(
      std::move(held),
      [](const Record& record, RangeOutput* out) { PutRecord(record, &out->bytes); },
      [&](const RangeOutput& out) { return writer.AddRecords(out.bytes); });
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  *run = std::move(work);
  return Status::OK();
}

}  // namespace kelvaro
