#include "core/line_diff.h"

#include <git2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/charset.h"
#include "core/file_system.h"
#include "core/path_helpers.h"

namespace kelvaro {
namespace {

// The UTF-8 of decoded text, each escape of an undecodable byte (codec.h)
// shown as "\xHH" and any other lone surrogate as U+FFFD.
void AppendReadable(std::u16string_view text, std::string* out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c & 0xFF));
      *out += escape;
      continue;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// An edit of a window: lines [old_start, old_start + old_count) of the old
// side become [new_start, new_start + new_count) of the new one.
struct Edit {
  std::size_t old_start, old_count, new_start, new_count;
};

int CollectHunk(const git_diff_delta*, const git_diff_hunk* hunk, void* payload) {
  auto* edits = static_cast<std::vector<Edit>*>(payload);
  // An empty side's start is the line the other side's lines follow.
  const auto start = [](int start, int count) {
    return static_cast<std::size_t>(count > 0 ? start - 1 : start);
  };
  edits->push_back(
      {start(hunk->old_start, hunk->old_lines), static_cast<std::size_t>(hunk->old_lines),
       start(hunk->new_start, hunk->new_lines), static_cast<std::size_t>(hunk->new_lines)});
  return 0;
}

// The lines of one side taken from its source and not yet told, in one
// array so that a change is told as a span of them.
class Side {
 public:
  explicit Side(LineSource& source) : source_(source) {}

  std::size_t size() const { return lines_.size() - head_; }
  bool empty() const { return size() == 0; }
  bool at_end() const { return at_end_; }
  const std::string& operator[](std::size_t i) const { return lines_[head_ + i]; }
  std::span<const std::string> Lines(std::size_t from, std::size_t count) const {
    return {lines_.data() + head_ + from, count};
  }

  // The next line of the source, as a view, when nothing is held.
  bool NextView(std::string_view* line) {
    if (at_end_ || !source_.NextView(line)) {
      at_end_ = true;
      return false;
    }
    return true;
  }
  void Hold(std::string_view line) {
    lines_.emplace_back(line);
    bytes_ += line.size();
  }
  // Takes lines from the source until `lines` lines or `bytes` bytes are
  // held, or the source ends.
  void Fill(std::size_t lines, std::size_t bytes) {
    std::string_view line;
    while (size() < lines && bytes_ < bytes && NextView(&line)) Hold(line);
  }
  // Forgets the first `count` lines held.
  void Drop(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) bytes_ -= lines_[head_ + i].size();
    head_ += count;
    if (head_ == lines_.size()) {
      lines_.clear();
      head_ = 0;
    } else if (head_ * 2 > lines_.size()) {
      lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

 private:
  LineSource& source_;
  std::vector<std::string> lines_;
  std::size_t head_ = 0;
  std::size_t bytes_ = 0;
  bool at_end_ = false;
};

// The edits that turn the first `old_size` lines of `old_side` into the
// first `new_size` of `new_side`.
Status DiffWindow(const Side& old_side, std::size_t old_size, const Side& new_side,
                  std::size_t new_size, std::vector<Edit>* edits) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { git_libgit2_init(); });
  std::string old_bytes, new_bytes;
  for (std::size_t i = 0; i < old_size; ++i) old_bytes += old_side[i];
  for (std::size_t i = 0; i < new_size; ++i) new_bytes += new_side[i];
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.context_lines = 0;
  options.interhunk_lines = 0;
  // UTF-16 text holds zero bytes, which would make it binary to libgit2.
  options.flags |= GIT_DIFF_FORCE_TEXT;
  edits->clear();
  const int rc = git_diff_buffers(old_bytes.data(), old_bytes.size(), nullptr, new_bytes.data(),
                                  new_bytes.size(), nullptr, &options, nullptr, nullptr,
                                  CollectHunk, nullptr, edits);
  if (rc != 0) {
    const git_error* error = git_error_last();
    return Status::IOError(std::string("比较失败：") + (error ? error->message : "内存不足"), "");
  }
  return Status::OK();
}

// Whether one of the first `old_size` lines of the old side is also among
// the first `new_size` of the new one.
bool ShareALine(const Side& old_side, std::size_t old_size, const Side& new_side,
                std::size_t new_size) {
  std::unordered_set<std::string_view> lines;
  lines.reserve(old_size);
  for (std::size_t i = 0; i < old_size; ++i) lines.insert(old_side[i]);
  for (std::size_t i = 0; i < new_size; ++i) {
    if (lines.contains(new_side[i])) return true;
  }
  return false;
}

// A line of a diff cut into its text and its end, nothing for a last line
// without one (LineEndNote).
struct EndedLine {
  std::string_view text;
  std::optional<LineEnd> end;
};

EndedLine CutLineEnd(std::string_view line, LineEnd file_end) {
  if (!line.ends_with('\n')) return {line, std::nullopt};
  if (file_end == LineEnd::kCrLf && line.ends_with("\r\n")) {
    return {line.substr(0, line.size() - 2), LineEnd::kCrLf};
  }
  return {line.substr(0, line.size() - 1), LineEnd::kLf};
}

}  // namespace

LineSource::LineSource(std::unique_ptr<SequentialFile> file, std::string path,
                       TextEncodingKind kind, bool decode)
    : file_(std::move(file)),
      path_(std::move(path)),
      decode_(decode),
      decoder_(CharsetForKind(kind)),
      skip_mark_(decode && kind != TextEncodingKind::Ansi && kind != TextEncodingKind::None),
      buffer_(file_ ? kIoBufferSize : 0),
      eof_(file_ == nullptr) {}

LineSource::~LineSource() = default;

Status LineSource::OpenBytes(FileSystem* fs, const std::string& path,
                             std::unique_ptr<LineSource>* result) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  result->reset(new LineSource(std::move(file), path, TextEncodingKind::Ansi, false));
  return Status::OK();
}

Status LineSource::OpenText(FileSystem* fs, const std::string& path, TextEncodingKind kind,
                            std::unique_ptr<LineSource>* result) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  result->reset(new LineSource(std::move(file), path, kind, true));
  return Status::OK();
}

std::unique_ptr<LineSource> LineSource::Empty() {
  return std::unique_ptr<LineSource>(new LineSource(nullptr, {}, TextEncodingKind::Ansi, false));
}

bool LineSource::Fill() {
  if (eof_) return false;
  std::size_t got = 0;
  status_ = ReadFull(file_.get(), buffer_.size(), buffer_.data(), &got);
  if (!status_.ok()) {
    eof_ = true;
    return false;
  }
  if (got < buffer_.size()) eof_ = true;
  std::string_view bytes(buffer_.data(), got);
  if (skip_mark_) {
    skip_mark_ = false;
    const std::string_view mark = CharsetMark(decoder_.charset());
    if (bytes.starts_with(mark)) bytes.remove_prefix(mark.size());
  }
  if (begin_ > 0) {
    pending_.erase(0, begin_);
    begin_ = 0;
  }
  if (decode_) {
    std::u16string text;
    decoder_.Decode(bytes, eof_, &text);
    AppendReadable(text, &pending_);
  } else {
    pending_.append(bytes);
  }
  return true;
}

bool LineSource::NextView(std::string_view* line) {
  for (std::size_t from = begin_;;) {
    const void* lf = std::memchr(pending_.data() + from, '\n', pending_.size() - from);
    if (lf != nullptr) {
      const std::size_t end = static_cast<const char*>(lf) - pending_.data() + 1;
      *line = std::string_view(pending_.data() + begin_, end - begin_);
      begin_ = end;
      if (!file_end_known_) {
        file_end_known_ = true;
        file_end_ = line->ends_with("\r\n") ? LineEnd::kCrLf : LineEnd::kLf;
      }
      return true;
    }
    // Fill moves the unread bytes to the front.
    from = pending_.size() - begin_;
    if (!Fill()) break;
    from += begin_;
  }
  if (!status_.ok() || begin_ >= pending_.size()) return false;
  *line = std::string_view(pending_.data() + begin_, pending_.size() - begin_);
  begin_ = pending_.size();
  // A file without LF is a CR LF file.
  file_end_known_ = true;
  return true;
}

bool LineSource::Next(std::string* line) {
  std::string_view view;
  if (!NextView(&view)) return false;
  line->assign(view);
  return true;
}

std::string LineEndNote(std::string_view removed, LineEnd removed_file, std::string_view added,
                        LineEnd added_file) {
  const EndedLine before = CutLineEnd(removed, removed_file);
  const EndedLine after = CutLineEnd(added, added_file);
  if (before.text != after.text || before.end == after.end) return {};
  const auto name = [](std::optional<LineEnd> end) -> std::string_view {
    return end ? LineEndName(*end) : "无";
  };
  return "（换行符 " + std::string(name(before.end)) + " → " + std::string(name(after.end)) + "）";
}

Status DiffLines(LineSource& old_lines, LineSource& new_lines, DiffSink& sink,
                 const DiffLimits& limits) {
  Side old_side(old_lines), new_side(new_lines);
  std::vector<Edit> edits;
  const auto failed = [&]() -> Status {
    if (!old_lines.status().ok()) return old_lines.status();
    return new_lines.status();
  };
  // A region no window could resync is most likely followed by another: the
  // next one starts where that one ended, not small again.
  std::size_t first_window = limits.first_window_lines;
  try {
    for (;;) {
      if (sink.Enough()) return Status::OK();
      if (old_side.empty() && new_side.empty()) {
        // The usual case: lines that both hold, compared where they lie.
        std::string_view old_line, new_line;
        const bool old_got = old_side.NextView(&old_line);
        const bool new_got = new_side.NextView(&new_line);
        if (old_got && new_got && old_line == new_line) {
          sink.Common(old_line);
          continue;
        }
        if (old_got) old_side.Hold(old_line);
        if (new_got) new_side.Hold(new_line);
      }
      old_side.Fill(1, SIZE_MAX);
      new_side.Fill(1, SIZE_MAX);
      if (Status s = failed(); !s.ok()) return s;
      if (old_side.empty() && new_side.empty()) return Status::OK();
      if (!old_side.empty() && !new_side.empty() && old_side[0] == new_side[0]) {
        sink.Common(old_side[0]);
        old_side.Drop(1);
        new_side.Drop(1);
        continue;
      }
      for (std::size_t window = first_window;; window *= 2) {
        window = std::min(window, limits.max_window_lines);
        old_side.Fill(window, limits.max_window_bytes);
        new_side.Fill(window, limits.max_window_bytes);
        if (Status s = failed(); !s.ok()) return s;
        const std::size_t old_size = std::min(window, old_side.size());
        const std::size_t new_size = std::min(window, new_side.size());
        if (ShareALine(old_side, old_size, new_side, new_size)) {
          Status s = DiffWindow(old_side, old_size, new_side, new_size, &edits);
          if (!s.ok()) return s;
        } else {
          // A region rewritten through and through: nothing for the diff to
          // find, until the window reaches lines that both hold again.
          edits.assign(1, Edit{0, old_size, 0, new_size});
        }
        // The first change that common lines end inside the window; the
        // window's last lines may still part further on.
        std::size_t taken = 0;
        for (std::size_t i = 0; i < edits.size() && taken == 0; ++i) {
          const std::size_t end = edits[i].old_start + edits[i].old_count;
          const std::size_t next = i + 1 < edits.size() ? edits[i + 1].old_start : old_size;
          if (next - end >= limits.resync_lines) taken = i + 1;
        }
        const bool whole = old_side.at_end() && new_side.at_end() && old_size == old_side.size() &&
                           new_size == new_side.size();
        const bool full = window >= limits.max_window_lines ||
                          (old_size < window && !old_side.at_end()) ||
                          (new_size < window && !new_side.at_end());
        if (taken == 0 && !whole && !full) continue;
        if (edits.empty()) return Status::IOError("比较失败：差异不明", "");
        first_window = taken == 0 && full ? window : limits.first_window_lines;
        if (taken == 0) taken = edits.size();
        std::size_t old_at = 0, new_at = 0;
        for (std::size_t i = 0; i < taken; ++i) {
          const Edit& e = edits[i];
          for (; old_at < e.old_start; ++old_at, ++new_at) sink.Common(old_side[old_at]);
          sink.Change(old_side.Lines(e.old_start, e.old_count),
                      new_side.Lines(e.new_start, e.new_count));
          old_at += e.old_count;
          new_at += e.new_count;
        }
        // What follows stays for the walk, which takes the common lines
        // after the change one by one.
        old_side.Drop(old_at);
        new_side.Drop(new_at);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return Status::IOError("比较失败：内存不足", "");
  }
}

void CountingSink::Change(std::span<const std::string> removed,
                          std::span<const std::string> added) {
  const std::size_t changed = std::min(removed.size(), added.size());
  counts_.changed += changed;
  counts_.removed += removed.size() - changed;
  counts_.added += added.size() - changed;
}

// The lines of the hunk under way, in memory up to a bound and in a work
// file past it.
class UnifiedSink::Body {
 public:
  explicit Body(FileSystem* fs) : fs_(fs) {}
  ~Body() { Drop(); }

  // `note` goes before the line's CR LF or LF, where a terminal shows it.
  void Put(char mark, std::string_view line, std::string_view note) {
    memory_ += mark;
    if (note.empty()) {
      memory_ += line;
    } else {
      std::size_t text = line.size();
      if (text > 0 && line[text - 1] == '\n') --text;
      if (text > 0 && line[text - 1] == '\r') --text;
      memory_ += line.substr(0, text);
      memory_ += note;
      memory_ += line.substr(text);
    }
    if (line.empty() || line.back() != '\n') memory_ += "\n\\ No newline at end of file\n";
    if (memory_.size() >= kMemoryBound) Spill();
  }

  // Writes the lines to `out` and forgets them.
  void WriteTo(const Out& out) {
    if (spill_ != nullptr) {
      if (status_.ok()) status_ = spill_->Close();
      spill_.reset();
      std::unique_ptr<SequentialFile> file;
      if (status_.ok()) status_ = fs_->NewSequentialFile(spill_path_, &file);
      AlignedBuffer buffer(status_.ok() ? kIoBufferSize : 0);
      while (status_.ok()) {
        std::size_t got = 0;
        status_ = file->Read(buffer.size(), buffer.data(), &got);
        if (got == 0) break;
        out(std::string_view(buffer.data(), got));
      }
      Drop();
    }
    out(memory_);
    memory_.clear();
  }

  const Status& status() const { return status_; }

 private:
  static constexpr std::size_t kMemoryBound = std::size_t{4} << 20;

  void Spill() {
    if (!status_.ok()) return;
    if (spill_ == nullptr)
      status_ = fs_->NewUniqueFile(GetTempFolder(), "~tmp", &spill_path_, &spill_);
    if (status_.ok()) status_ = spill_->Append(memory_);
    if (status_.ok()) memory_.clear();
  }
  void Drop() {
    spill_.reset();
    if (!spill_path_.empty()) fs_->DeleteFile(spill_path_);
    spill_path_.clear();
  }

  FileSystem* fs_;
  std::string memory_;
  std::unique_ptr<WritableFile> spill_;
  std::string spill_path_;
  Status status_;
};

UnifiedSink::UnifiedSink(FileSystem* fs, Out out, std::size_t context)
    : out_(std::move(out)),
      context_(context),
      recent_(context + 1),
      body_(std::make_unique<Body>(fs)) {}

UnifiedSink::~UnifiedSink() = default;

void UnifiedSink::Put(char mark, std::string_view line, std::string_view note) {
  body_->Put(mark, line, note);
}

void UnifiedSink::NoteLineEnds(const LineSource& old_lines, const LineSource& new_lines) {
  noted_old_ = &old_lines;
  noted_new_ = &new_lines;
}

void UnifiedSink::Common(std::string_view line) {
  ++old_line_;
  ++new_line_;
  if (in_hunk_ && trailing_ < context_) {
    Put(' ', line);
    ++trailing_;
    ++hunk_old_count_;
    ++hunk_new_count_;
    return;
  }
  // Held for a change that may follow: a gap of up to twice the context
  // joins two changes in one hunk.
  recent_.Push(line);
  if (recent_.size() > context_) {
    if (in_hunk_) FlushHunk();
    while (recent_.size() > context_) recent_.PopFront();
  }
}

void UnifiedSink::StartHunk() {
  in_hunk_ = true;
  trailing_ = 0;
  hunk_old_start_ = old_line_ - recent_.size();
  hunk_new_start_ = new_line_ - recent_.size();
  hunk_old_count_ = hunk_new_count_ = 0;
}

void UnifiedSink::Change(std::span<const std::string> removed, std::span<const std::string> added) {
  counts_.Change(removed, added);
  if (!in_hunk_) StartHunk();
  // The leading context, or the gap since the hunk's last change.
  for (std::size_t i = 0; i < recent_.size(); ++i) {
    Put(' ', recent_[i]);
    ++hunk_old_count_;
    ++hunk_new_count_;
  }
  recent_.Clear();
  for (const std::string& line : removed) Put('-', line);
  for (std::size_t i = 0; i < added.size(); ++i) {
    // Paired by place: a file rewritten with other line ends changes every
    // line in place, and a pairing by place costs nothing more.
    const std::string note =
        noted_old_ != nullptr && i < removed.size()
            ? LineEndNote(removed[i], noted_old_->file_end(), added[i], noted_new_->file_end())
            : std::string();
    Put('+', added[i], note);
  }
  hunk_old_count_ += removed.size();
  hunk_new_count_ += added.size();
  old_line_ += removed.size();
  new_line_ += added.size();
  trailing_ = 0;
}

void UnifiedSink::FlushHunk() {
  // An empty side is numbered by the line before it.
  const auto range = [](std::uint64_t start, std::uint64_t count) {
    return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
  };
  out_("@@ -" + range(hunk_old_start_, hunk_old_count_) + " +" +
       range(hunk_new_start_, hunk_new_count_) + " @@\n");
  body_->WriteTo(out_);
  wrote_anything_ = true;
  in_hunk_ = false;
  trailing_ = 0;
}

Status UnifiedSink::Finish() {
  if (in_hunk_) FlushHunk();
  recent_.Clear();
  return body_->status();
}

}  // namespace kelvaro
