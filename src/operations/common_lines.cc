// Common lines: the lines that occur in every listed file, once each, in the
// order of their first occurrence in the last file read, written in code page
// 936 to the file named in txtIntersectOutput. The listed files are only read.
//
// Only two sets are alive: the lines common to the files so far, and those of
// the file being read that are among them. Reading stops at the first file
// that leaves nothing in common.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/status.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "core/work_file.h"
#include "operations/failure_naming.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operations.h"
#include "operations/trim_spaces.h"

namespace kelvaro {
namespace {

constexpr std::u16string_view kNoOutputMessage = u"筛选公共行的结果输出到什么文件还没有指定！";

// The dictionary of one file position: a set of lines that keeps the order in
// which they were added, compared exactly. The keys lie end to end in one
// text and an open-addressed table of (hash, place) finds them, so a lookup
// touches one slot and the key's characters instead of a chain of nodes and
// strings; a run makes millions of lookups. The caller hashes a line once,
// whatever it asks.
class LineDictionary {
 public:
  static std::size_t Hash(std::u16string_view line) {
    return std::hash<std::u16string_view>()(line);
  }

  bool Exists(std::u16string_view line, std::size_t hash) const {
    if (slots_.empty()) return false;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.length == kEmpty) return false;
      if (slot.hash == hash && Holds(slot, line)) return true;
    }
  }

  // True when the line is here and file number `file` (from 1) has not taken
  // it yet; it is then taken. So a later file's dictionary gets each common
  // line once without being asked itself.
  bool TakeOnce(std::u16string_view line, std::size_t hash, std::uint32_t file) {
    if (slots_.empty()) return false;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.length == kEmpty) return false;
      if (slot.hash == hash && Holds(slot, line)) {
        if (slot.taken_by == file) return false;
        slot.taken_by = file;
        return true;
      }
    }
  }

  // Adds a line that is not there yet.
  void Add(std::u16string_view line, std::size_t hash) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place({hash, text_.size(), line.size(), 0});
    text_.append(line);
    starts_.push_back(text_.size());
    ++count_;
  }

  std::size_t Count() const { return count_; }

  // Calls f(line) for every line in the order they were added.
  template <typename F>
  void ForEach(F f) const {
    std::size_t start = 0;
    for (std::size_t end : starts_) {
      f(std::u16string_view(text_).substr(start, end - start));
      start = end;
    }
  }

  void Clear() {
    text_.clear();
    starts_.clear();
    slots_.clear();
    mask_ = 0;
    count_ = 0;
  }

 private:
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  struct Slot {
    std::size_t hash = 0;
    std::size_t start = 0;
    std::size_t length = kEmpty;
    std::uint32_t taken_by = 0;  // the last file that took the line
  };

  bool Holds(const Slot& slot, std::u16string_view line) const {
    return slot.length == line.size() &&
           (line.empty() || std::memcmp(text_.data() + slot.start, line.data(),
                                        line.size() * sizeof(char16_t)) == 0);
  }

  void Place(const Slot& slot) {
    std::size_t i = slot.hash & mask_;
    while (slots_[i].length != kEmpty) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot());
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.length != kEmpty) Place(slot);
    }
  }

  std::u16string text_;
  std::vector<std::size_t> starts_;  // end of each key in text_, in order
  std::vector<Slot> slots_;          // a power of two, at most half full
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Calls take(line) for every line of the file, in order, by the model its
// kind is read with: UTF-8 kinds as a whole text split on CR LF (a final CR LF
// gives a last, empty line), the others line by line (CR LF or LF ends a
// line). A big-endian file is read as such, not as little-endian.
template <typename Take>
Status ForEachLine(FileSystem* fs, const std::string& path, TextEncodingKind kind, Take take) {
  if (kind == TextEncodingKind::Utf8 || kind == TextEncodingKind::Utf8Bom) {
    std::u16string text;
    Status s = ReadAllText(fs, path, kind, &text);
    if (!s.ok() || text.empty()) return s;
    // SplitLines without a copy of every line.
    const std::u16string_view all(text);
    std::size_t start = 0;
    for (;;) {
      const std::size_t separator = all.find(u"\r\n", start);
      if (separator == std::u16string_view::npos) {
        take(all.substr(start));
        return Status::OK();
      }
      take(all.substr(start, separator - start));
      start = separator + 2;
    }
  }
  LineForm form = LineForm::kAnsi;
  if (kind == TextEncodingKind::Utf16Le) form = LineForm::kUnicode;
  if (kind == TextEncodingKind::Utf16Be) form = LineForm::kUnicodeBigEndian;
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(fs, path, form, &reader);
  if (!s.ok()) return s;
  std::u16string line;
  while (reader->ReadLine(&line)) take(std::u16string_view(line));
  return reader->status();
}

Status WriteLines(FileSystem* fs, const LineDictionary& lines, const std::string& output) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), LineForm::kAnsi);
  lines.ForEach([&](std::u16string_view line) {
    if (s.ok()) s = writer.WriteLine(line);
  });
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  return work->ReplaceTarget(output);
}

}  // namespace

OperationResult RunCommonLines(RunContext& run) {
  const std::u16string output_text = run.settings.Text("txtIntersectOutput");
  if (TrimSpaces(output_text).empty()) {
    run.host.ShowMessage(kNoOutputMessage, MessageIcon::kInformation);
    run.host.OpenPicker("CmdIntersectOutput");
    return OperationResult::kRefused;
  }

  LineDictionary dictionaries[2];
  LineDictionary* common = &dictionaries[0];  // lines in every file read so far
  LineDictionary* current = &dictionaries[1];
  std::uint32_t file = 0;  // files read
  for (const std::string& path : run.files) {
    const TextEncodingKind kind = DetectTextEncoding(path, run.fs);
    // A file that vanished since it was listed takes no part; an empty or
    // binary one does (read as code page 936).
    if (kind == TextEncodingKind::None && !run.fs->FileExists(path)) continue;
    current->Clear();
    ++file;
    Status s = ForEachLine(run.fs, path, kind, [&](std::u16string_view line) {
      const std::size_t hash = LineDictionary::Hash(line);
      if (file == 1 ? !current->Exists(line, hash) : common->TakeOnce(line, hash, file)) {
        current->Add(line, hash);
      }
    });
    if (!s.ok()) return ReportFailure(run, s);
    std::swap(common, current);
    if (common->Count() == 0) break;
  }
  current->Clear();

  const std::string output = TextToUtf8(output_text);
  Status s = WriteLines(run.fs, *common, output);
  if (!s.ok()) return ReportFailure(run, AsFailureOf(s, output));
  return OperationResult::kCompleted;
}

}  // namespace kelvaro
