// Duplicate line removal: every file rewritten with each distinct line once,
// at the place of its first occurrence. Lines compare exactly.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "core/work_file.h"
#include "operations/failure_naming.h"
#include "operations/host.h"
#include "operations/operations.h"

namespace kelvaro {

namespace {

constexpr std::string_view kLabel = "lblDistinct";
constexpr std::u16string_view kInitialCaption = u"滤除同一文件中的重复行...";
constexpr std::uint64_t kLinesPerCaption = 10'000;
constexpr std::size_t kLinesPerWrite = 20'000;

// The lines met so far in one file, in the order first met. Insert-only and
// built for files of tens of millions of lines: each distinct line is copied
// once, behind its length, into large blocks, and found again through an
// open-addressing table of 8-byte slots that say where the line lies and hold
// a few bits of its hash, so most probes compare no text. Memory stays near
// the size of the distinct text, about 20 bytes a line above it.
class SeenLines {
 public:
  static std::uint64_t Hash(std::u16string_view line) {
    return std::hash<std::u16string_view>{}(line);
  }
  // Adds the line, whose Hash is given, when it is new; true when it was.
  bool Add(std::u16string_view line, std::uint64_t hash);
  bool Add(std::u16string_view line) { return Add(line, Hash(line)); }
  // Starts loading the slot where a line of this hash is looked for, so that
  // a caller holding the next lines can overlap their waits for memory.
  void Prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  std::size_t Count() const { return count_; }

  // Calls f(line) for every line in the order first met.
  template <typename F>
  void ForEach(F&& f) const {
    for (const Block& block : blocks_) {
      for (std::size_t at = 0; at < block.used;) {
        const std::size_t size = block.units[at] | std::size_t{block.units[at + 1]} << 16;
        f(std::u16string_view(block.units.get() + at + 2, size));
        at += size + 2;
      }
    }
  }

 private:
  // A slot: 24 bits of the hash, then where the line lies: (block + 1) << 20
  // plus its place in the block. 0 is an empty slot.
  static constexpr int kPlaceBits = 20;
  static constexpr std::size_t kBlockUnits = std::size_t{1} << kPlaceBits;
  static constexpr int kWhereBits = 40;
  static constexpr std::uint64_t kWhereMask = (std::uint64_t{1} << kWhereBits) - 1;

  struct Block {
    std::unique_ptr<char16_t[]> units;
    std::size_t used = 0;
    std::size_t capacity = 0;
  };

  std::u16string_view LineAt(std::uint64_t where) const {
    const Block& block = blocks_[(where >> kPlaceBits) - 1];
    const std::size_t at = where & (kBlockUnits - 1);
    const std::size_t size = block.units[at] | std::size_t{block.units[at + 1]} << 16;
    return std::u16string_view(block.units.get() + at + 2, size);
  }
  // Copies the line, behind its length, to the end of the last block.
  std::uint64_t Store(std::u16string_view line);
  void Place(std::uint64_t slot, std::uint64_t hash);
  void Grow();

  std::vector<Block> blocks_;
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

bool SeenLines::Add(std::u16string_view line, std::uint64_t hash) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const std::uint64_t tag = hash >> kWhereBits;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      slots_[i] = tag << kWhereBits | Store(line);
      ++count_;
      return true;
    }
    if (slot >> kWhereBits == tag && LineAt(slot & kWhereMask) == line) return false;
  }
}

std::uint64_t SeenLines::Store(std::u16string_view line) {
  // The length takes two units, so a line is at most 2^32 - 1 units long:
  // 8 GiB of text, far beyond what one line read into memory can hold.
  const std::size_t needed = line.size() + 2;
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < needed) {
    // A line longer than a block gets a block of its own.
    const std::size_t capacity = std::max(needed, kBlockUnits);
    blocks_.push_back({std::make_unique_for_overwrite<char16_t[]>(capacity), 0, capacity});
  }
  Block& block = blocks_.back();
  const std::size_t at = block.used;
  block.units[at] = static_cast<char16_t>(line.size() & 0xFFFF);
  block.units[at + 1] = static_cast<char16_t>(line.size() >> 16);
  std::char_traits<char16_t>::copy(block.units.get() + at + 2, line.data(), line.size());
  block.used += needed;
  // A block of its own is full: the next line starts a new one, so a place
  // is always below 2^20.
  if (block.capacity > kBlockUnits) block.used = block.capacity;
  return static_cast<std::uint64_t>(blocks_.size()) << kPlaceBits | at;
}

void SeenLines::Place(std::uint64_t slot, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void SeenLines::Grow() {
  // The lines are hashed again in the order they lie in the blocks: reading
  // them through the old slots would visit the blocks at random.
  slots_.assign(std::max<std::size_t>(1024, slots_.size() * 2), 0);
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    for (std::size_t at = 0; at < block.used;) {
      const std::size_t size = block.units[at] | std::size_t{block.units[at + 1]} << 16;
      const std::uint64_t hash = Hash(std::u16string_view(block.units.get() + at + 2, size));
      Place(hash >> kWhereBits << kWhereBits | (b + 1) << kPlaceBits | at, hash);
      at += size + 2;
    }
  }
}

template <typename Integer>
void AppendDecimal(Integer value, std::u16string* text) {
  for (char c : std::to_string(value)) *text += static_cast<char16_t>(c);
}

void ShowCaption(RunContext& run, std::u16string_view caption) {
  run.host.SetCaption(kLabel, caption);
  run.host.ProcessEvents();
}

std::u16string Quoted(std::u16string_view before, const std::string& path) {
  return std::u16string(before) + Utf8ToText(path) + u"”";
}

// The line-stream path (Ansi, Utf16Le): a line ends at CR LF or LF, and every
// kept line is written with CR LF, through a work file.
Status DedupeLines(RunContext& run, const std::string& path, std::size_t row, LineForm form) {
  SeenLines seen;
  {
    std::unique_ptr<LineReader> reader;
    Status s = LineReader::Open(run.fs, path, form, &reader);
    if (!s.ok()) return s;
    // Lines are read a few ahead, and their slots fetched, before they are
    // added in order.
    constexpr std::size_t kAhead = 16;
    std::array<std::u16string, kAhead> lines;
    std::array<std::uint64_t, kAhead> hashes;
    std::uint64_t read = 0;
    for (std::size_t got = kAhead; got == kAhead;) {
      for (got = 0; got < kAhead && reader->ReadLine(&lines[got]); ++got) {
        hashes[got] = SeenLines::Hash(lines[got]);
        seen.Prefetch(hashes[got]);
      }
      for (std::size_t i = 0; i < got; ++i) {
        seen.Add(lines[i], hashes[i]);
        if (++read % kLinesPerCaption == 0) {
          std::u16string caption = u"检查第 ";
          AppendDecimal(row, &caption);
          caption += u" 个文件 ";
          AppendDecimal(read, &caption);
          caption += u" 行";
          ShowCaption(run, caption);
        }
      }
    }
    if (!reader->status().ok()) return reader->status();
  }

  ShowCaption(run, Quoted(u"保存文件“", path));
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), form);
  std::u16string batch;
  std::size_t in_batch = 0;
  seen.ForEach([&](std::u16string_view key) {
    if (!s.ok()) return;
    batch += key;
    batch += u"\r\n";
    if (++in_batch == kLinesPerWrite) {
      s = writer.Write(batch);
      batch.clear();
      in_batch = 0;
      run.host.ProcessEvents();
    }
  });
  if (s.ok()) s = writer.Write(batch);
  if (!s.ok()) return s;
  s = writer.Close();
  if (!s.ok()) return s;
  return work->ReplaceTarget(path);
}

// The whole-text path (Utf8, Utf8Bom): pieces between CR LF. A final CR LF
// gives an empty last piece, which is dropped like any other repeat.
Status DedupeText(RunContext& run, const std::string& path, TextEncodingKind kind) {
  std::u16string text;
  Status s = ReadAllText(run.fs, path, kind, &text);
  if (!s.ok()) return s;
  SeenLines seen;
  // The set keeps its own copy of each line, so the kept pieces can move
  // forward in place (the join of SplitLines' pieces with the text's length
  // as size hint).
  std::size_t kept_end = 0;
  for (std::size_t start = 0; !text.empty();) {
    const std::size_t cr = text.find(u"\r\n", start);
    const std::size_t end = cr == std::u16string::npos ? text.size() : cr;
    if (seen.Add(std::u16string_view(text).substr(start, end - start))) {
      if (seen.Count() > 1) {
        text[kept_end++] = u'\r';
        text[kept_end++] = u'\n';
      }
      std::char_traits<char16_t>::move(text.data() + kept_end, text.data() + start, end - start);
      kept_end += end - start;
    }
    if (cr == std::u16string::npos) break;
    start = cr + 2;
  }
  text.resize(kept_end);
  return ReplaceFileText(run.fs, path, text, kind, [&run] { run.host.ProcessEvents(); });
}

}  // namespace

OperationResult RunDedupe(RunContext& run) {
  run.host.SetBusy(true);
  for (std::size_t row = 0; row < run.files.size(); ++row) {
    const std::string& path = run.files[row];
    ShowCaption(run, Quoted(u"处理文件“", path));
    const TextEncodingKind kind = DetectTextEncoding(path, run.fs);
    Status s;
    switch (kind) {
      case TextEncodingKind::Ansi:
        s = DedupeLines(run, path, row + 1, LineForm::kAnsi);
        break;
      case TextEncodingKind::Utf16Le:
        s = DedupeLines(run, path, row + 1, LineForm::kUnicode);
        break;
      case TextEncodingKind::Utf8:
      case TextEncodingKind::Utf8Bom:
        s = DedupeText(run, path, kind);
        break;
      case TextEncodingKind::None:
      case TextEncodingKind::Utf16Be:
        break;
    }
    if (!s.ok()) {
      run.host.SetCaption(kLabel, kInitialCaption);
      return ReportFailure(run, AsFailureOf(s, path));
    }
  }
  run.host.SetBusy(false);
  run.host.SetCaption(kLabel, kInitialCaption);
  return OperationResult::kCompleted;
}

}  // namespace kelvaro
