// LineDiff: the difference between two files, line by line, without holding
// either whole. A line is what lies up to and including an LF byte (a last
// line without LF is a line too), the way patch and git cut a file, so a
// diff of the raw bytes applies to them exactly.
//
// The two files are walked side by side; lines that both hold are passed on
// at once. Where they part, a window of the lines that follow on each side
// is diffed by libgit2 (its Myers diff with the xdiff cost limits, so a
// wholly rewritten region costs about its size, not its square), and what
// the window shows up to the first run of common lines is taken; the walk
// goes on from there. A region that no window of DiffLimits can resync is
// told as one change of the whole window. Memory stays near two windows.
//
// Each side knows its file's line end from its first line (core/line_end.h),
// so that a line whose only change is how it ends can be told as such: the
// usual change when a file is rewritten with CR LF everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/codec.h"
#include "core/line_end.h"
#include "core/status.h"
#include "core/text_encoding.h"

namespace kelvaro {

class FileSystem;
class SequentialFile;

// The lines of one side of a diff.
class LineSource {
 public:
  // The bytes of the file at `path` as they are.
  static Status OpenBytes(FileSystem* fs, const std::string& path,
                          std::unique_ptr<LineSource>* result);
  // The file at `path` decoded as `kind` (its mark skipped) and written in
  // UTF-8, for reading: a byte its charset cannot decode is shown as "\xHH".
  static Status OpenText(FileSystem* fs, const std::string& path, TextEncodingKind kind,
                         std::unique_ptr<LineSource>* result);
  // No lines: the side of a file that is not there.
  static std::unique_ptr<LineSource> Empty();

  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;
  ~LineSource();

  // The next line, LF included, into *line; false at the end or on a read
  // failure (status() tells which).
  bool Next(std::string* line);
  // The same as a view into the source's buffer, valid until the next call.
  bool NextView(std::string_view* line);
  const Status& status() const { return status_; }
  // The line end of the file, decided by its first line as the program
  // decides it when it rewrites the file: known once a line was taken, which
  // is before any line with an end is told. Of the bytes of a UTF-16 file,
  // whose LF bytes are no line ends, it means nothing.
  LineEnd file_end() const { return file_end_; }

 private:
  LineSource(std::unique_ptr<SequentialFile> file, std::string path, TextEncodingKind kind,
             bool decode);
  bool Fill();

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  bool decode_;
  Decoder decoder_;
  bool skip_mark_;
  AlignedBuffer buffer_;
  std::string pending_;  // bytes (decoded, when decode_) not yet cut into lines
  std::size_t begin_ = 0;
  bool eof_ = false;
  bool file_end_known_ = false;
  LineEnd file_end_ = LineEnd::kCrLf;
  Status status_;
};

// "（换行符 LF → CR LF）" when `removed`, a line of a file whose lines end
// with `removed_file`, and `added`, of one whose lines end with `added_file`,
// hold the same text and end differently ("无" for a last line without an
// end); empty otherwise. A line's end is as the program reads the file: in
// an LF file a CR before the LF is text of the line, in a CR LF file a lone
// LF is a line end too, the one its line stream turns into CR LF.
std::string LineEndNote(std::string_view removed, LineEnd removed_file, std::string_view added,
                        LineEnd added_file);

// Where a diff goes: every line of both sides, in order, as a common line or
// as part of a change.
class DiffSink {
 public:
  virtual ~DiffSink() = default;
  virtual void Common(std::string_view line) = 0;
  // `removed` lines of the old side are replaced by `added` lines of the new
  // one; either may be empty, not both.
  virtual void Change(std::span<const std::string> removed, std::span<const std::string> added) = 0;
  // True once the sink wants no more: the diff ends there, as if both sides
  // ended (a view that shows only so much).
  virtual bool Enough() const { return false; }
};

struct DiffLimits {
  // Lines of each side a window starts with; it doubles while no run of
  // common lines ends the change in it.
  std::size_t first_window_lines = 16;
  // How far a window grows, in lines and in bytes of each side.
  std::size_t max_window_lines = 16384;
  std::size_t max_window_bytes = std::size_t{4} << 20;
  // Common lines that end a change.
  std::size_t resync_lines = 8;
};

// Walks `old_lines` and `new_lines` and tells `sink` what it finds, until
// both end or the sink has had enough. Fails
// when a side cannot be read, naming it, or when memory runs short.
Status DiffLines(LineSource& old_lines, LineSource& new_lines, DiffSink& sink,
                 const DiffLimits& limits = {});

// How much a diff changes: lines replaced (the shorter side of each change),
// removed and added beyond that.
struct ChangeCounts {
  std::uint64_t changed = 0;
  std::uint64_t removed = 0;
  std::uint64_t added = 0;
  bool operator==(const ChangeCounts&) const = default;
};

class CountingSink final : public DiffSink {
 public:
  void Common(std::string_view) override {}
  void Change(std::span<const std::string> removed, std::span<const std::string> added) override;
  const ChangeCounts& counts() const { return counts_; }

 private:
  ChangeCounts counts_;
};

// Writes a diff as the hunks of a unified diff ("@@ -a,b +c,d @@" and the
// lines marked " ", "-", "+"), with `context` common lines around each
// change; a line without LF is followed by "\ No newline at end of file".
// The lines of a hunk are held until it ends; past a few megabytes they are
// kept in a work file, so a change of the whole file costs no memory. Also
// counts the changes.
class UnifiedSink final : public DiffSink {
 public:
  using Out = std::function<void(std::string_view)>;
  // `fs` holds the work file when one is needed.
  UnifiedSink(FileSystem* fs, Out out, std::size_t context = 3);
  ~UnifiedSink() override;

  void Common(std::string_view line) override;
  void Change(std::span<const std::string> removed, std::span<const std::string> added) override;
  // From now on an added line that replaces a removed one with the same text
  // and another end carries LineEndNote before its end, the ends being those
  // of `old_lines` and `new_lines`, the sources being diffed: for a diff to
  // read, where a change of line end shows as no change at all. A patch
  // goes without: its lines must be the files' bytes.
  void NoteLineEnds(const LineSource& old_lines, const LineSource& new_lines);
  // Writes the last hunk. The first failure of the work file, if any.
  Status Finish();

  const ChangeCounts& counts() const { return counts_.counts(); }
  // Whether any hunk was written.
  bool wrote_anything() const { return wrote_anything_; }

 private:
  class Body;

  // The last common lines, in strings whose room is used again, so that
  // passing over a long run of them allocates nothing.
  class Recent {
   public:
    explicit Recent(std::size_t capacity) : lines_(capacity) {}
    std::size_t size() const { return size_; }
    void Push(std::string_view line) {
      lines_[(start_ + size_) % lines_.size()].assign(line);
      if (size_ < lines_.size()) {
        ++size_;
      } else {
        start_ = (start_ + 1) % lines_.size();
      }
    }
    void PopFront() {
      start_ = (start_ + 1) % lines_.size();
      --size_;
    }
    const std::string& operator[](std::size_t i) const {
      return lines_[(start_ + i) % lines_.size()];
    }
    void Clear() { size_ = 0; }

   private:
    std::vector<std::string> lines_;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
  };

  void StartHunk();
  void Put(char mark, std::string_view line, std::string_view note = {});
  void FlushHunk();

  Out out_;
  std::size_t context_;
  CountingSink counts_;
  // Common lines since the last change: the leading context of the next
  // hunk, or the gap after the current one.
  Recent recent_;
  std::size_t trailing_ = 0;  // common lines put after the hunk's last change
  bool in_hunk_ = false;
  std::uint64_t old_line_ = 1;  // the next line of each side, counted from 1
  std::uint64_t new_line_ = 1;
  std::uint64_t hunk_old_start_ = 0, hunk_old_count_ = 0;
  std::uint64_t hunk_new_start_ = 0, hunk_new_count_ = 0;
  std::unique_ptr<Body> body_;
  bool wrote_anything_ = false;
  const LineSource* noted_old_ = nullptr;  // set by NoteLineEnds
  const LineSource* noted_new_ = nullptr;
};

}  // namespace kelvaro
