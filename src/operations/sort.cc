// Line sorting: each file's lines are loaded into the work database and
// written back in the order of its ordered query.
//
// A file is read in its own encoding (a file without a kind of its own, an
// empty one, as code page 936), its lines cut as the line streams cut them (at
// CR LF or LF), and written back in the same encoding and mark, every line
// ended with CR LF. The sorted lines go to a work file that replaces the
// source only when all of them are written. A binary file is left alone.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/aligned_buffer.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/work_file.h"
#include "operations/failure_naming.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operations.h"
#include "operations/work_database.h"

namespace kelvaro {

namespace {

constexpr std::string_view kDeleteLines = "Delete from Lines";
constexpr std::string_view kSelectLines = "Select * from lines";
constexpr std::string_view kAscending =
    "Select * from lines Order by "
    "A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text ASC";
constexpr std::string_view kDescending =
    "Select * from lines Order by A0 DESC,A1 DESC,A2 DESC,A3 DESC,A4 DESC,A5 DESC,A6 DESC,"
    "A7 DESC,A8 DESC,A9 DESC,A10 DESC,A11 DESC,A12 DESC,A13 DESC,A14 DESC,A15 DESC,A16 DESC,"
    "A17 DESC,A18 DESC,A19 DESC,A20 DESC,Text DESC";

// The lines of a file, as the line streams cut them.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool ReadLine(std::u16string* line) = 0;
  virtual Status status() const = 0;
};

class StreamLines : public LineSource {
 public:
  explicit StreamLines(std::unique_ptr<LineReader> reader) : reader_(std::move(reader)) {}
  bool ReadLine(std::u16string* line) override { return reader_->ReadLine(line); }
  Status status() const override { return reader_->status(); }

 private:
  std::unique_ptr<LineReader> reader_;
};

// UTF-8 lines, which the line streams do not read: a line ends at LF, a CR
// before it is dropped, and the mark EF BB BF is skipped at the start.
class Utf8Lines : public LineSource {
 public:
  Utf8Lines(std::unique_ptr<SequentialFile> file, bool skip_mark)
      : file_(std::move(file)), buffer_(kIoBufferSize), skip_mark_(skip_mark) {}

  bool ReadLine(std::u16string* line) override {
    line->clear();
    carry_.clear();
    for (;;) {
      if (begin_ == end_ && !Fill()) {
        if (!status_.ok() || carry_.empty()) return false;
        Decode(carry_, line);
        return true;
      }
      const char* data = buffer_.data();
      const void* lf = std::memchr(data + begin_, '\n', end_ - begin_);
      if (lf == nullptr) {
        carry_.append(data + begin_, end_ - begin_);
        begin_ = end_;
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
      std::string_view piece(data + begin_, at - begin_);
      begin_ = at + 1;
      if (carry_.empty()) {
        Decode(piece, line);
      } else {
        carry_.append(piece);
        Decode(carry_, line);
      }
      return true;
    }
  }
  Status status() const override { return status_; }

 private:
  static void Decode(std::string_view bytes, std::u16string* line) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    Decoder decoder(Charset::Utf8);
    decoder.Decode(bytes, /*last=*/true, line);
  }

  bool Fill() {
    begin_ = end_ = 0;
    while (!eof_) {
      std::size_t got = 0;
      Status s = file_->Read(buffer_.size() - end_, buffer_.data() + end_, &got);
      if (!s.ok()) {
        status_ = s;
        eof_ = true;
        carry_.clear();
        end_ = 0;
        return false;
      }
      if (got == 0) eof_ = true;
      end_ += got;
      // The first fill holds at least the mark, so that it can be skipped.
      if (!skip_mark_ || end_ >= CharsetMark(Charset::Utf8).size()) break;
    }
    if (skip_mark_) {
      skip_mark_ = false;
      if (std::string_view(buffer_.data(), end_).starts_with(CharsetMark(Charset::Utf8))) {
        begin_ = CharsetMark(Charset::Utf8).size();
      }
    }
    return begin_ < end_ || (begin_ == end_ && !eof_ && Fill());
  }

  std::unique_ptr<SequentialFile> file_;
  AlignedBuffer buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool skip_mark_;
  std::string carry_;
  Status status_;
};

// Lines encoded in a charset, each ended with CR LF, after the charset's mark
// when the file has one.
class EncodedLines {
 public:
  EncodedLines(WritableFile* file, Charset charset, bool mark) : file_(file), charset_(charset) {
    if (mark) bytes_.assign(CharsetMark(charset));
  }

  Status WriteLine(std::u16string_view line) {
    EncodeText(charset_, line, &bytes_);
    EncodeText(charset_, u"\r\n", &bytes_);
    if (bytes_.size() >= kIoBufferSize) return Flush();
    return Status::OK();
  }

  Status Flush() {
    Status s = file_->Append(bytes_);
    bytes_.clear();
    return s;
  }

 private:
  WritableFile* file_;
  Charset charset_;
  std::string bytes_;
};

Status OpenLines(RunContext& run, const std::string& path, TextEncodingKind kind,
                 std::unique_ptr<LineSource>* lines) {
  if (kind == TextEncodingKind::Utf8 || kind == TextEncodingKind::Utf8Bom) {
    std::unique_ptr<SequentialFile> file;
    Status s = run.fs->NewSequentialFile(path, &file);
    if (!s.ok()) return s;
    *lines = std::make_unique<Utf8Lines>(std::move(file), kind == TextEncodingKind::Utf8Bom);
    return Status::OK();
  }
  const LineForm form = kind == TextEncodingKind::Utf16Le   ? LineForm::kUnicode
                        : kind == TextEncodingKind::Utf16Be ? LineForm::kUnicodeBigEndian
                                                            : LineForm::kAnsi;
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(run.fs, path, form, &reader);
  if (!s.ok()) return s;
  *lines = std::make_unique<StreamLines>(std::move(reader));
  return Status::OK();
}

std::u16string Quoted(std::u16string_view label, const std::string& path) {
  std::u16string caption(label);
  caption += u"“";
  caption += Utf8ToText(path);
  caption += u"”";
  return caption;
}

Status LoadLines(RunContext& run, WorkDatabase* db, const std::string& path,
                 TextEncodingKind kind) {
  std::unique_ptr<WorkAppender> rows;
  Status s = db->OpenAppend(kSelectLines, &rows);
  if (!s.ok()) return s;
  run.host.SetCaption("lblDistinct", Quoted(u"加载文件", path));
  std::unique_ptr<LineSource> lines;
  s = OpenLines(run, path, kind, &lines);
  if (!s.ok()) return s;
  std::u16string line;
  while (lines->ReadLine(&line)) {
    rows->SetLine(line);
    s = rows->Save();
    if (!s.ok()) return s;
  }
  s = lines->status();
  if (!s.ok()) return s;
  return rows->Close();
}

Status WriteSortedLines(RunContext& run, WorkDatabase* db, const std::string& path,
                        TextEncodingKind kind) {
  run.host.SetCaption("lblDistinct", Quoted(u"重写文件", path));
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> file = work->TakeWriter();
  const bool has_mark = kind == TextEncodingKind::Utf8Bom || kind == TextEncodingKind::Utf16Le ||
                        kind == TextEncodingKind::Utf16Be;
  const Charset charset = kind == TextEncodingKind::None ? Charset::Gb2312 : CharsetForKind(kind);
  EncodedLines out(file.get(), charset, has_mark);

  {
    std::unique_ptr<WorkQuery> rows;
    s = db->OpenQuery(run.settings.Checked("OptOrder(1)") ? kDescending : kAscending, &rows);
    if (!s.ok()) return s;
    std::u16string line;
    while (rows->Next()) {
      line.clear();
      rows->AppendLine(&line);
      s = out.WriteLine(line);
      if (!s.ok()) return s;
    }
    s = rows->status();
    if (!s.ok()) return s;
  }
  s = out.Flush();
  Status closed = file->Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  return work->ReplaceTarget(path);
}

Status SortFile(RunContext& run, WorkDatabase* db, const std::string& path) {
  TextEncodingKind kind = DetectTextEncoding(path, run.fs);
  if (kind == TextEncodingKind::None) {
    // Missing or binary: nothing to sort. Only an empty file goes on, as
    // code page 936 text with no lines.
    std::uint64_t size = 0;
    if (!run.fs->FileExists(path) || !run.fs->GetFileSize(path, &size).ok() || size != 0) {
      return Status::OK();
    }
  }
  Status s = db->Execute(kDeleteLines);
  if (!s.ok()) return s;
  s = LoadLines(run, db, path, kind);
  if (!s.ok()) return s;
  s = WriteSortedLines(run, db, path, kind);
  if (!s.ok()) return s;
  return db->Execute(kDeleteLines);
}

}  // namespace

OperationResult RunSort(RunContext& run) {
  run.host.SetBusy(true);
  std::unique_ptr<WorkDatabase> db;
  Status s = OpenRunWorkDatabase(run.fs, &db);
  for (std::size_t i = 0; s.ok() && i < run.files.size(); ++i) {
    s = AsFailureOf(SortFile(run, db.get(), run.files[i]), run.files[i]);
  }
  db.reset();
  run.host.SetCaption("lblDistinct", u"");
  if (!s.ok()) return ReportFailure(run, s);
  run.host.SetBusy(false);
  return OperationResult::kCompleted;
}

}  // namespace kelvaro
