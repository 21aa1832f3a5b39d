// Content insertion: the whole text of a content file is inserted at the
// start of every listed file, after its line N, or at its end, with no line
// end added before or after it.
//
// UTF-8 files take the whole-text path (cut at the file's line ends); every
// other text file the line-stream path (code page 936, UTF-16LE or UTF-16BE).
// A binary file is left alone. Every file is rewritten through a work file, an
// insertion at the end too, so that a failure half-way leaves the file as it
// was.
//
// The content file has a line end of its own; it goes into each file with
// that file's, since every line around it ends so and the file is to keep
// one line end throughout.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/aligned_buffer.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/shown_text.h"
#include "core/text_encoding.h"
#include "core/text_pieces.h"
#include "core/work_file.h"
#include "operations/control_declarations.h"
#include "operations/failure_naming.h"
#include "operations/file_checks.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/settings_values.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace {

constexpr std::int32_t kAtEnd = -1;

// The position the selected OptInsert button gives: 0 the start, N after line
// N, -1 the end. Nothing when no button is selected (the file is skipped).
// *refused is set when the line number cannot be used; the message, if any,
// has been shown.
std::optional<std::int32_t> ReadPosition(RunContext& run, bool* refused) {
  *refused = false;
  if (run.settings.Checked("OptInsert(0)")) return 0;
  if (run.settings.Checked("OptInsert(2)")) return kAtEnd;
  if (!run.settings.Checked("OptInsert(1)")) return std::nullopt;
  // An empty line number ends the run without a word.
  if (run.settings.Text("txtAppendLine").empty()) {
    *refused = true;
    return std::nullopt;
  }
  std::optional<std::int32_t> n = ReadInt32OrRefuse(run, "txtAppendLine");
  if (n && *n < 0) {
    run.host.ShowMessage(kInvalidNumberMessage, MessageIcon::kInformation);
    run.host.SetFocus("txtAppendLine");
    n.reset();
  }
  if (!n) *refused = true;
  return n;
}

// The content, copied once into a private work file before any file changes
// (a listed file may be the content itself, and the content file may change
// during the run), then read from that copy, a block at a time, each time it
// goes into a file: a content file as large as the files it goes into costs
// a few blocks of memory, not its size.
class Content {
 public:
  // Copies it: UTF-8 and UTF-16 are read in their own encoding, everything
  // else (an empty file too) as code page 936. The charset's mark, and the
  // odd last byte of a UTF-16 file, which no unit holds, are no content.
  Status Read(RunContext& run, const std::string& path) {
    const TextEncodingKind kind = DetectRewritableEncoding(path, run.fs);
    charset_ = CharsetForForm(LineFormForKind(kind));
    std::unique_ptr<SequentialFile> source;
    Status s = run.fs->NewSequentialFile(path, &source);
    if (!s.ok()) return s;
    s = WorkFile::Create(run.fs, &copy_);
    if (!s.ok()) return s;
    std::unique_ptr<WritableFile> out = copy_->TakeWriter();
    block_.resize(kIoBufferSize);
    for (;;) {
      std::size_t got = 0;
      s = ReadFull(source.get(), block_.size(), block_.data(), &got);
      if (!s.ok()) return s;
      const std::string_view bytes(block_.data(), got);
      if (size_ == 0 && bytes.starts_with(CharsetMark(charset_))) {
        begin_ = CharsetMark(charset_).size();
      }
      s = out->Append(bytes);
      if (!s.ok()) return s;
      size_ += got;
      if (got < block_.size()) break;
    }
    s = out->Close();
    if (!s.ok()) return s;
    const bool wide = charset_ == Charset::Unicode || charset_ == Charset::UnicodeBigEndian;
    if (wide && (size_ - begin_) % 2 != 0) --size_;
    s = DetectLineEnd(run.fs, copy_->path(), charset_, &end_);
    if (!s.ok()) return s;
    return run.fs->NewSequentialFile(copy_->path(), &in_);
  }

  // Writes the content into `out` with every line end made `end`: as it was
  // when that is its own line end. A line end is an LF and the CR before it,
  // if any, whichever the content came with: so a CR LF content loses its
  // CRs, and an LF content gets them without doubling one it already had.
  template <typename Writer>
  Status WriteTo(Writer& out, LineEnd end) {
    Decoder decoder(charset_);
    bool held_cr = false;  // a CR that ended a block, whose LF may open the next
    for (std::uint64_t at = begin_; at < size_;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), size_ - at));
      std::size_t got = 0;
      Status s = in_->ReadAt(at, n, block_.data(), &got);
      if (!s.ok()) return s;
      if (got != n) return Status::IOError("读取失败：文件在读取时变短了", copy_->path());
      at += n;
      text_.clear();
      decoder.Decode(std::string_view(block_.data(), n), /*last=*/at == size_, &text_);
      s = out.Write(end == end_ ? std::u16string_view(text_) : WithLineEnds(end, &held_cr));
      if (!s.ok()) return s;
    }
    return held_cr ? out.Write(u"\r") : Status::OK();
  }

 private:
  // text_ with its line ends made `to`; a CR at its end is held back in
  // *held_cr, and one held from the block before goes first.
  std::u16string_view WithLineEnds(LineEnd to, bool* held_cr) {
    const std::u16string_view end = LineEndText(to);
    std::u16string_view text = text_;
    converted_.clear();
    if (*held_cr && !text.empty()) {
      *held_cr = false;
      if (text.front() == u'\n') {
        converted_.append(end);
        text.remove_prefix(1);
      } else {
        converted_.push_back(u'\r');
      }
    }
    if (!text.empty() && text.back() == u'\r') {
      *held_cr = true;
      text.remove_suffix(1);
    }
    std::size_t from = 0;
    for (std::size_t lf = text.find(u'\n'); lf != std::u16string_view::npos;
         lf = text.find(u'\n', from)) {
      const std::size_t line_end = lf > from && text[lf - 1] == u'\r' ? lf - 1 : lf;
      converted_.append(text.substr(from, line_end - from));
      converted_.append(end);
      from = lf + 1;
    }
    converted_.append(text.substr(from));
    return converted_;
  }

  Charset charset_ = Charset::Gb2312;
  LineEnd end_ = LineEnd::kCrLf;
  std::unique_ptr<WorkFile> copy_;
  std::unique_ptr<SequentialFile> in_;
  // The content's bytes in the copy: after the mark, before an odd last byte.
  std::uint64_t begin_ = 0;
  std::uint64_t size_ = 0;
  std::string block_;
  std::u16string text_;       // a block decoded
  std::u16string converted_;  // the same with the other line end
};

// Writes the work file's content with `fill`, in `form` and with its mark
// when asked, then puts it in place of `path`.
template <typename Fill>
Status RewriteThroughWorkFile(RunContext& run, const std::string& path, LineForm form,
                              bool write_mark, Fill fill) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter out(work->TakeWriter(), work->path(), form, write_mark);
  s = fill(out);
  Status closed = out.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  return work->ReplaceTarget(path);
}

Status AppendToLines(RunContext& run, const std::string& path, LineForm form, LineEnd end,
                     Content& content) {
  std::unique_ptr<SequentialFile> source;
  Status s = run.fs->NewSequentialFile(path, &source);
  if (!s.ok()) return s;
  const bool wide = form == LineForm::kUnicode || form == LineForm::kUnicodeBigEndian;
  return RewriteThroughWorkFile(run, path, form, false, [&](LineWriter& out) {
    // The file's bytes as they are, mark and all, then the content: a last
    // line without a line break runs straight into it. Only the odd last byte
    // of a UTF-16 file, which no unit holds, goes after the content.
    std::string chunk(kIoBufferSize, '\0');
    std::string_view odd_byte;
    for (;;) {
      std::size_t got = 0;
      // Every read but the last fills the even-sized chunk.
      Status read = ReadFull(source.get(), chunk.size(), chunk.data(), &got);
      if (!read.ok()) return read;
      std::string_view bytes(chunk.data(), got);
      if (wide && got % 2 != 0) {
        odd_byte = bytes.substr(got - 1);
        bytes.remove_suffix(1);
      }
      Status put = out.WriteBytes(bytes);
      if (!put.ok()) return put;
      if (got < chunk.size()) break;
    }
    Status put = content.WriteTo(out, end);
    if (!put.ok()) return put;
    return out.WriteBytes(odd_byte);
  });
}

// Copies the next line of `reader` to `writer`, part by part, as its bytes
// and the writer's line end; false at the end (or on a failure of the
// reader).
bool CopyLine(LineReader& reader, LineWriter& writer, Status* s) {
  std::string_view part;
  bool last = false;
  bool any = false;
  while (s->ok() && reader.ReadLinePart(&part, &last)) {
    any = true;
    *s = last ? writer.WriteLineBytes(part) : writer.WriteBytes(part);
    if (last) break;
  }
  return any;
}

// The pieces of `in` into `out` with the content at `position`. A final line
// end ends the last line, so that "after line N" and "at the end" see the
// lines a file has and no empty one behind them.
Status InsertAmongPieces(PieceReader& in, PieceWriter& out, std::int32_t position, LineEnd end,
                         Content& content) {
  bool inserted = position == 0;
  Status s = inserted ? content.WriteTo(out, end) : Status::OK();
  std::uint64_t pieces = 0;
  std::string_view bytes;
  bool last = true;
  // A long piece comes in parts; what goes before it goes before its first.
  for (bool first = true; s.ok() && in.NextPart(&bytes, &last); first = last) {
    if (first) {
      s = out.StartPiece();
      // After line N: right behind the line end of line N.
      if (s.ok() && !inserted && pieces == static_cast<std::uint64_t>(position)) {
        s = content.WriteTo(out, end);
        inserted = true;
      }
    }
    if (s.ok()) s = out.WriteBytes(bytes);
    if (last) ++pieces;
  }
  if (!s.ok() || !in.status().ok()) return s;
  if (inserted) return in.ended_with_line_end() ? out.EndLastPiece() : Status::OK();
  if (position == kAtEnd) {
    // Nothing else changes: a last line without a line end runs into the
    // content.
    if (in.ended_with_line_end()) s = out.EndLastPiece();
  } else {
    // Fewer lines than the position: empty lines up to line N, and line N
    // ended, whether or not the text ended with a line end.
    for (std::uint64_t line = pieces; s.ok() && line < static_cast<std::uint64_t>(position);
         ++line) {
      s = out.StartPiece();
    }
    if (s.ok()) s = out.EndLastPiece();
  }
  if (s.ok()) s = content.WriteTo(out, end);
  return s;
}

// The text's bytes are the file's after its mark (core/text_pieces.h), so
// they are copied, not decoded. The content may end the text, so the final
// line end is written here rather than after everything (RewritePieces).
Status InsertIntoText(RunContext& run, const std::string& path, TextEncodingKind kind,
                      LineEnds ends, std::int32_t position, Content& content) {
  std::unique_ptr<PieceReader> in;
  Status s = PieceReader::Open(run.fs, path, CharsetForKind(kind), &in, ends);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  PieceWriter out(work->TakeWriter(), work->path(), kind, ends.written);
  s = InsertAmongPieces(*in, out, position, ends.written, content);
  if (s.ok()) s = in->status();
  if (s.ok()) s = out.Write(in->odd_tail());
  Status closed = out.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  run.host.ProcessEvents();
  return work->ReplaceTarget(path);
}

Status InsertIntoLines(RunContext& run, const std::string& path, TextEncodingKind kind,
                       LineEnds ends, std::int32_t position, Content& content) {
  const LineForm form = LineFormForKind(kind);
  if (position == kAtEnd) {
    if (ends.file == ends.written) return AppendToLines(run, path, form, ends.written, content);
    // The file's lines are to end otherwise, so they cannot go over as the
    // file's bytes; whether its last line ended, which the line stream does
    // not tell, is what its pieces tell.
    return InsertIntoText(run, path, kind, ends, position, content);
  }
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(run.fs, path, form, ends, &reader);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), form, ends.written);
  // Lines go over as their bytes, which is what decoding and encoding them
  // gives (core/line_stream.h), in parts when they are long.
  for (std::int32_t i = 0; i < position && s.ok(); ++i) {
    if (reader->AtEnd()) {
      // Fewer lines than the position: empty lines up to it.
      s = writer.WriteBlankLines(static_cast<std::size_t>(position - i));
      break;
    }
    CopyLine(*reader, writer, &s);
  }
  if (s.ok()) s = content.WriteTo(writer, ends.written);
  while (s.ok() && CopyLine(*reader, writer, &s)) {
  }
  if (s.ok()) s = reader->status();
  if (s.ok()) s = writer.WriteBytes(reader->odd_byte());
  if (!s.ok()) return s;
  s = writer.Close();
  if (!s.ok()) return s;
  return work->ReplaceTarget(path);
}

// A missing or binary file is left alone; an empty one is code page 936.
constexpr TextPaths kInsertPaths = kUtf8WholeOthersByLines;

}  // namespace

OperationResult RunInsert(RunContext& run) {
  bool refused = false;
  ReadPosition(run, &refused);
  if (refused) return OperationResult::kRefused;

  const std::string content_path = TextToUtf8(run.settings.Text("txtAppendFile"));
  // A FIFO would be read until whoever writes it stops, a device forever.
  if (!content_path.empty() && IsOtherThanRegularFile(run.fs, content_path)) {
    run.host.ShowMessage(u"要插入的内容文件“" + ShownText(content_path) + u"”不是普通文件！",
                         MessageIcon::kInformation);
    return OperationResult::kRefused;
  }
  if (content_path.empty() || !run.fs->FileExists(content_path)) {
    run.host.ShowMessage(u"请先设置要插入的内容文件！", MessageIcon::kInformation);
    return OperationResult::kRefused;
  }
  Content content;
  Status s = content.Read(run, content_path);
  if (!s.ok()) return ReportFailure(run, AsFailureOf(s, content_path));

  FileLoop loop;
  loop.busy = false;
  return ForEachListedFile(run, loop, [&](const std::string& path, std::size_t) -> FileStep {
    const std::optional<std::int32_t> position = ReadPosition(run, &refused);
    if (refused) return FileStep::Refused();
    if (!position) return Status::OK();
    return TakeTextPath(
        run, path, kInsertPaths,
        [&](TextEncodingKind kind, LineEnds ends) {
          return InsertIntoLines(run, path, kind, ends, *position, content);
        },
        [&](TextEncodingKind kind, LineEnds ends) {
          return InsertIntoText(run, path, kind, ends, *position, content);
        });
  });
}

// The option button, its panel and what the run reads.
namespace {

constexpr OptionMember kOptInsert[] = {
    {0, "OptInsert(0)"}, {1, "OptInsert(1)"}, {2, "OptInsert(2)"}};
constexpr ControlSpec kInsertControls[] = {
    control::Text("txtAppendFile"),
    control::Options("OptInsert", kOptInsert, 2, control::Saved(StoredAs::kOptInsert, "2")),
    control::Text("txtAppendLine", u"0"),
};

}  // namespace

KELVARO_OPERATION(insert) = {
    .id = 7,
    .cli_name = "insert",
    .caption = u"插入内容",
    .rewrites_listed_files = true,
    .run = RunInsert,
    .controls = kInsertControls,
};

}  // namespace kelvaro
