// Line deletion: the entry that picks one of seven sub-modes, the two rewrite
// paths, and the sub-modes that pick lines by position, length and count.

#include "operations/delete_lines.h"
#include "operations/control_declarations.h"
#include "operations/operation_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/backward_scan.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_parts.h"
#include "core/line_rewrite.h"
#include "core/line_stream.h"
#include "core/piece_rewrite.h"
#include "core/text_file.h"
#include "core/work_file.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operations.h"
#include "operations/settings_values.h"
#include "operations/skipped_files.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace delete_lines {

Status RewriteLineStream(RunContext& run, const std::string& path, LineEnds ends,
                         const KeepLine& keep) {
  return RewriteLines(run.fs, path, LineForm::kAnsi, ends,
                      [&keep](const std::u16string& line, LineWriter& out) {
                        return keep(line) ? out.WriteLine(line) : Status::OK();
                      });
}

Status RewriteWholeText(RunContext& run, const std::string& path, TextEncodingKind kind,
                        LineEnds ends, const KeepLine& keep) {
  std::u16string piece;
  return RewritePieces(
      run.fs, path, kind, ends,
      [&](PieceReader& in, PieceWriter& out) {
        // A kept piece goes back as the bytes it came from.
        std::string_view bytes;
        while (in.Next(&piece, &bytes)) {
          if (!keep(piece)) continue;
          Status s = out.StartPiece();
          if (s.ok()) s = out.WriteBytes(bytes);
          if (!s.ok()) return s;
        }
        return Status::OK();
      },
      [&run] { run.host.ProcessEvents(); });
}

Status RewriteLineStreamInParts(RunContext& run, const std::string& path, LineEnds ends,
                                PartLineTest& test) {
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(run.fs, path, LineForm::kAnsi, ends, &reader);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter out(work->TakeWriter(), work->path(), LineForm::kAnsi, ends.written);
  const auto put = [&out](std::string_view bytes) { return out.WriteBytes(bytes); };
  PartDecoder decoder(Charset::Gb2312);
  std::string_view part;
  bool last = false;
  std::uint64_t before = 0;  // the line's bytes in the parts before this one
  test.Start();
  while (reader->ReadLinePart(&part, &last)) {
    bool keep = false;
    if (before > 0 || !last || !test.KeepFromBytes(part, Charset::Gb2312, &keep)) {
      test.Take(decoder.Decode(part, last));
      if (!last) {
        before += part.size();
        continue;
      }
      keep = test.Keep();
    }
    if (keep) {
      // Decoding and encoding give back the line's bytes (core/codec.h).
      if (before == 0) {
        s = out.WriteLineBytes(part);
      } else {
        s = reader->CopyRange(reader->line_offset(), before + part.size(), put);
        if (s.ok()) s = out.WriteLineBytes({});
      }
      if (!s.ok()) return s;
    }
    before = 0;
    test.Start();
  }
  if (s = reader->status(); !s.ok()) return s;
  if (s = out.WriteBytes(reader->odd_byte()); !s.ok()) return s;
  if (s = out.Close(); !s.ok()) return s;
  return work->ReplaceTarget(path);
}

Status RewriteWholeTextInParts(RunContext& run, const std::string& path, TextEncodingKind kind,
                               LineEnds ends, PartLineTest& test) {
  return RewritePieces(
      run.fs, path, kind, ends,
      [&](PieceReader& in, PieceWriter& out) {
        const auto put = [&out](std::string_view bytes) { return out.WriteBytes(bytes); };
        PartDecoder decoder(CharsetForKind(kind));
        std::string_view part;
        bool last = false;
        std::uint64_t before = 0;
        test.Start();
        while (in.NextPart(&part, &last)) {
          bool keep = false;
          if (before > 0 || !last || !test.KeepFromBytes(part, in.charset(), &keep)) {
            test.Take(decoder.Decode(part, last));
            if (!last) {
              before += part.size();
              continue;
            }
            keep = test.Keep();
          }
          if (keep) {
            Status s = out.StartPiece();
            if (s.ok() && before == 0) s = out.WriteBytes(part);
            if (s.ok() && before > 0)
              s = in.CopyRange(in.piece_offset(), before + part.size(), put);
            if (!s.ok()) return s;
          }
          before = 0;
          test.Start();
        }
        return Status::OK();
      },
      [&run] { run.host.ProcessEvents(); });
}

Status RewriteByKind(RunContext& run, const std::string& path, const KeepLine& keep) {
  return TakeTextPath(
      run, path, kRewritePaths,
      [&](TextEncodingKind, LineEnds ends) { return RewriteLineStream(run, path, ends, keep); },
      [&](TextEncodingKind kind, LineEnds ends) {
        return RewriteWholeText(run, path, kind, ends, keep);
      });
}

Status RewriteByKindInParts(RunContext& run, const std::string& path, PartLineTest& test) {
  return TakeTextPath(
      run, path, kRewritePaths,
      [&](TextEncodingKind, LineEnds ends) {
        return RewriteLineStreamInParts(run, path, ends, test);
      },
      [&](TextEncodingKind kind, LineEnds ends) {
        return RewriteWholeTextInParts(run, path, kind, ends, test);
      });
}

bool IsBlank(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; });
}

void Refuse(RunContext& run, std::u16string_view message, std::string_view control) {
  run.host.ShowMessage(message, MessageIcon::kInformation);
  run.host.SetFocus(control);
}

}  // namespace delete_lines

namespace {

using delete_lines::IsBlank;
using delete_lines::Refuse;

// The line ends of a file of this run that is read through `charset`. One
// that cannot be read now counts as a CR LF file: reading it for the rewrite
// fails the same way and names it.
LineEnds FileLineEnds(RunContext& run, const std::string& path, Charset charset) {
  LineEnd file = LineEnd::kCrLf;
  if (!DetectLineEnd(run.fs, path, charset, &file).ok()) file = LineEnd::kCrLf;
  return LineEndsForRun(run.host, file);
}

// Lines numbered from 1 as read; start..end dropped. A start of 0 acts as 1,
// an end below 1 drops nothing, a range past the last line drops to the end.
Status DeleteLineRange(RunContext& run, const std::string& path, std::int32_t start,
                       std::int32_t end) {
  std::int64_t number = 0;
  return delete_lines::RewriteLineStream(run, path, FileLineEnds(run, path, Charset::Gb2312),
                                         [&number, start, end](std::u16string_view) {
                                           ++number;
                                           return number < start || number > end;
                                         });
}

// The byte-level cut behind CutLineRange.
struct ByteCut {
  std::uint64_t begin = 0;  // where line start begins
  std::uint64_t end = 0;    // just after the end-th line feed, or the file's end
  bool start_found = false;
};

// Finds the line feeds of the file: the byte 0A, or the unit 000A at even
// offsets in the two UTF-16 kinds. The scan stops at the end-th line feed and
// reads little past it: 1,024 bytes first, then doubling pieces.
Status ScanLineFeeds(FileSystem* fs, const std::string& path, TextEncodingKind kind,
                     std::uint64_t size, std::int64_t start, std::int64_t end, ByteCut* cut) {
  const bool wide = kind == TextEncodingKind::Utf16Le || kind == TextEncodingKind::Utf16Be;
  const LineForm form = LineFormForKind(kind);
  std::uint64_t mark = 0;
  if (kind == TextEncodingKind::Utf8Bom) mark = 3;
  if (wide) mark = 2;
  mark = std::min(mark, size);

  cut->end = size;
  cut->start_found = start <= 1;
  if (cut->start_found) cut->begin = mark;
  const std::int64_t start_feed = start - 1;  // the line feed before line start

  std::int64_t feeds = 0;
  std::string piece;
  std::size_t piece_size = 1024;
  for (std::uint64_t offset = 0; offset < size;) {
    Status s = fs->ReadAt(path, offset, piece_size, &piece);
    if (!s.ok()) return s;
    if (piece.empty()) return Status::IOError("读取失败：文件在读取时变短了", path);
    const char* data = piece.data();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - offset));
    // Pieces start at even offsets, so a UTF-16 unit starts at an even place.
    for (std::size_t at = 0; (at = FindLineEnd(form, data, n, at)) != std::string::npos;) {
      const std::uint64_t after = offset + at;
      ++feeds;
      if (feeds == start_feed) {
        cut->begin = after;
        cut->start_found = true;
      }
      if (feeds == end) {
        cut->end = after;
        return Status::OK();
      }
    }
    offset += n;
    piece_size = std::min<std::size_t>(piece_size * 2, std::size_t{1} << 20);
  }
  return Status::OK();
}

// Copies bytes [from, to) of the file into `out`, in pieces of at most
// 10 MiB, so that a cut in a file of any size holds no more than one piece.
Status CopyBytes(FileSystem* fs, const std::string& path, std::uint64_t from, std::uint64_t to,
                 WritableFile* out) {
  constexpr std::size_t kPiece = 10'485'760;
  std::string piece;
  while (from < to) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, to - from));
    Status s = fs->ReadAt(path, from, n, &piece);
    if (!s.ok()) return s;
    if (piece.size() != n) return Status::IOError("读取失败：文件在读取时变短了", path);
    s = out->Append(piece);
    if (!s.ok()) return s;
    from += n;
  }
  return Status::OK();
}

// CutLineRange for an LF file that is to end its lines with CR LF: no byte
// of it can stay as it was, so its pieces are rewritten, with the result the
// cut gives. The line end before the cut stays with the line it ends, even
// when the cut runs to the end of a text that ended without one.
Status CutLineRangeOfPieces(RunContext& run, const std::string& path, TextEncodingKind kind,
                            LineEnds ends, std::int32_t start, std::int32_t end) {
  return RewritePieces(
      run.fs, path, kind, ends,
      [&](PieceReader& in, PieceWriter& out) {
        std::int64_t number = 0;
        bool kept_any = false;
        bool keep = false;
        bool first = true;  // the next part starts a piece
        std::string_view part;
        bool last = false;
        Status s;
        while (s.ok() && in.NextPart(&part, &last)) {
          if (first) {
            ++number;
            keep = number < start || number > end;
            if (keep) s = out.StartPiece();
            kept_any = kept_any || keep;
          }
          if (s.ok() && keep) s = out.WriteBytes(part);
          first = last;
        }
        // The rewrite ends a kept last piece as the text was ended.
        if (s.ok() && in.status().ok() && kept_any && !keep && !in.ended_with_line_end()) {
          s = out.EndLastPiece();
        }
        return s;
      },
      [&run] { run.host.ProcessEvents(); });
}

// The byte-level cut for every kind but Ansi: the file is never decoded, so
// the kept lines, their terminators and the mark stay byte for byte. Every
// LF ends a line for it, as in the line stream.
Status CutLineRange(RunContext& run, const std::string& path, TextEncodingKind kind,
                    std::int32_t start, std::int32_t end) {
  if (end < 1) return Status::OK();
  if (!run.fs->FileExists(path)) return Status::OK();
  if (run.host.CrLfEverywhere() && kind != TextEncodingKind::None) {
    const LineEnds ends = FileLineEnds(run, path, CharsetForKind(kind));
    if (ends.file != ends.written) {
      return CutLineRangeOfPieces(run, path, kind, ends, start, end);
    }
  }
  std::uint64_t size = 0;
  Status s = run.fs->GetFileSize(path, &size);
  if (!s.ok()) return s;
  // The odd last byte of a UTF-16 file is in no line: a cut that runs to the
  // end stops before it, so it stays last.
  const bool wide = kind == TextEncodingKind::Utf16Le || kind == TextEncodingKind::Utf16Be;
  const std::uint64_t lines_end = wide && size % 2 != 0 ? size - 1 : size;
  ByteCut cut;
  s = ScanLineFeeds(run.fs, path, kind, lines_end, start, end, &cut);
  if (!s.ok()) return s;
  // No line start, or nothing from it on: the file stays as it is.
  if (!cut.start_found || cut.begin >= lines_end) return Status::OK();

  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  {
    std::unique_ptr<WritableFile> out = work->TakeWriter();
    s = CopyBytes(run.fs, path, 0, cut.begin, out.get());
    if (s.ok()) s = CopyBytes(run.fs, path, cut.end, size, out.get());
    Status closed = out->Close();
    if (s.ok()) s = closed;
  }
  if (!s.ok()) return s;
  return work->ReplaceTarget(path);
}

OperationResult DeleteRange(RunContext& run) {
  OperationSettings& settings = run.settings;
  if (IsBlank(settings.Text("txtDelLinesEnd"))) {
    settings.SetText("txtDelLinesEnd", settings.Text("txtDelLinesStart"));
  }
  if (IsBlank(settings.Text("txtDelLinesStart"))) {
    Refuse(run, u"请输入要删除的行！", "txtDelLinesStart");
    return OperationResult::kRefused;
  }
  std::optional<std::int32_t> start = ReadInt32OrRefuse(run, "txtDelLinesStart");
  if (!start) return OperationResult::kRefused;
  std::optional<std::int32_t> end = ReadInt32OrRefuse(run, "txtDelLinesEnd");
  if (!end) return OperationResult::kRefused;
  if (*start > *end) {
    const std::u16string start_text = settings.Text("txtDelLinesStart");
    settings.SetText("txtDelLinesStart", settings.Text("txtDelLinesEnd"));
    settings.SetText("txtDelLinesEnd", start_text);
    std::swap(start, end);
  }
  return ForEachListedFile(run, {}, [&](const std::string& path, std::size_t) -> FileStep {
    const TextEncodingKind kind = DetectRewritableEncoding(path, run.fs);
    if (kind == TextEncodingKind::Ansi) return DeleteLineRange(run, path, *start, *end);
    return CutLineRange(run, path, kind, *start, *end);
  });
}

// Every text kind on the whole-text path, Ansi included; a None file is
// left alone.
constexpr TextPaths kLastLinesPaths = {
    .ansi = TextPath::kWholeText,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kWholeText,
    .utf16_be = TextPath::kWholeText,
};

// Writes the pieces of the text that start before `cut`, a file offset, each
// ended with ends.written, and a line end after the last one when
// `end_last`: DeleteLastLines for an LF file that is to end its lines with
// CR LF, where no byte of a line end can be copied.
Status WritePiecesBefore(RunContext& run, const std::string& path, TextEncodingKind kind,
                         LineEnds ends, std::uint64_t cut, bool end_last, PieceWriter& out) {
  std::unique_ptr<PieceReader> in;
  Status s = PieceReader::Open(run.fs, path, CharsetForKind(kind), &in, ends);
  if (!s.ok()) return s;
  std::string_view part;
  bool last = false;
  bool first = true;
  bool wrote = false;
  while (s.ok() && in->NextPart(&part, &last)) {
    if (first) {
      if (in->piece_offset() >= cut) break;
      s = out.StartPiece();
      wrote = true;
    }
    if (s.ok()) s = out.WriteBytes(part);
    first = last;
  }
  if (s.ok()) s = in->status();
  if (s.ok() && wrote && end_last) s = out.EndLastPiece();
  return s;
}

// The whole-text path: pieces 0 to count - 1 - n stay. A final line end is
// no piece of its own: it ends the last line, and it stays when any line
// does. The cut is found from the end, on the file's bytes (a line end of
// the text is one of the bytes, core/text_pieces.h), and what stays is
// copied as it is.
Status DeleteLastLines(RunContext& run, const std::string& path, TextEncodingKind kind,
                       LineEnds ends, std::int32_t n) {
  std::unique_ptr<BackwardScan> scan;
  Status s = BackwardScan::Open(run.fs, path, &scan);
  if (!s.ok()) return s;
  const Charset charset = CharsetForKind(kind);
  const bool wide = charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
  const std::string_view mark = CharsetMark(charset);
  const std::uint64_t begin = !mark.empty() && scan->head().starts_with(mark) ? mark.size() : 0;
  std::uint64_t end = scan->size();
  const bool odd = wide && (end - begin) % 2 != 0;
  if (odd) --end;
  const std::string separator = EncodeToBytes(charset, ends.lf_ends_line() ? u"\n" : u"\r\n");
  const std::size_t alignment = wide ? 2 : 1;
  // A final line end is the last line's: the lines lie before it.
  bool ended = false;
  if (end - begin >= separator.size()) {
    std::uint64_t at = BackwardScan::kNone;
    s = scan->FindLast(separator, alignment, end - separator.size(), end, &at);
    if (!s.ok()) return s;
    ended = at != BackwardScan::kNone;
  }
  // The last n lines go with the line end before each: cut at the n-th line
  // end from the end of the lines, or everything when there are fewer. When
  // the text ended with a line end, the last line kept keeps its own.
  std::uint64_t lines_end = ended ? end - separator.size() : end;
  std::uint64_t keep = end;
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint64_t at = BackwardScan::kNone;
    if (lines_end > begin) {
      s = scan->FindLast(separator, alignment, begin, lines_end, &at);
      if (!s.ok()) return s;
    }
    if (at == BackwardScan::kNone) {
      keep = begin;
      break;
    }
    lines_end = at;
    keep = ended ? at + separator.size() : at;
  }

  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  PieceWriter writer(work->TakeWriter(), work->path(), kind, ends.written);
  const auto put = [&writer](std::string_view bytes) { return writer.WriteBytes(bytes); };
  if (ends.file == ends.written) {
    s = scan->CopyRange(begin, keep, put);
  } else {
    s = WritePiecesBefore(run, path, kind, ends, keep, ended, writer);
  }
  if (s.ok() && odd) s = scan->CopyRange(end, end + 1, put);
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  run.host.ProcessEvents();
  return work->ReplaceTarget(path);
}

OperationResult DeleteLast(RunContext& run) {
  if (IsBlank(run.settings.Text("txtDelLastLine"))) {
    Refuse(run, u"请输入要删除最后行的行数！", "txtDelLastLine");
    return OperationResult::kRefused;
  }
  std::optional<std::int32_t> n = ReadInt32OrRefuse(run, "txtDelLastLine");
  if (!n) return OperationResult::kRefused;
  return ForEachListedFile(run, {}, [&](const std::string& path, std::size_t) -> FileStep {
    const auto whole_text = [&](TextEncodingKind kind, LineEnds ends) {
      return DeleteLastLines(run, path, kind, ends, *n);
    };
    return TakeTextPath(run, path, kLastLinesPaths, whole_text, whole_text);
  });
}

// Lengths count UTF-16 code units of the decoded line.
class LengthTest : public delete_lines::PartLineTest {
 public:
  LengthTest(int test, std::int32_t length) : test_(test), length_(length) {}
  void Start() override { n_ = 0; }
  void Take(std::u16string_view text) override { n_ += static_cast<std::int64_t>(text.size()); }
  bool Keep() override {
    const bool drop = (test_ == 0 && n_ == length_) || (test_ == 1 && n_ > length_) ||
                      (test_ == 2 && n_ < length_);
    return !drop;
  }

 private:
  int test_;
  std::int64_t length_;
  std::int64_t n_ = 0;
};

Status DeleteLinesByLength(RunContext& run, const std::string& path, int test,
                           std::int32_t length) {
  LengthTest by_length(test, length);
  return delete_lines::RewriteByKindInParts(run, path, by_length);
}

OperationResult DeleteByLength(RunContext& run) {
  if (IsBlank(run.settings.Text("txtDelLinebyLength"))) {
    Refuse(run, u"请输入要删除行的长度值！", "txtDelLinebyLength");
    return OperationResult::kRefused;
  }
  std::optional<std::int32_t> length = ReadInt32OrRefuse(run, "txtDelLinebyLength");
  if (!length) return OperationResult::kRefused;
  const int test = run.settings.SelectedIndex("CmbDelLineByLength");
  return ForEachListedFile(run, {}, [&](const std::string& path, std::size_t) -> FileStep {
    return DeleteLinesByLength(run, path, test, *length);
  });
}

}  // namespace

OperationResult RunDeleteLines(RunContext& run) {
  const OperationSettings& settings = run.settings;
  if (settings.Checked("OptDelLine")) return DeleteRange(run);
  if (settings.Checked("OptDelLineByStr")) return delete_lines::DeleteByKeywordCount(run);
  if (settings.Checked("OptDelEmptyLine")) return delete_lines::DeleteEmpty(run);
  if (settings.Checked("OptDelNullLine")) return delete_lines::DeleteBlankCharacters(run);
  if (settings.Checked("OptDelLineByLength")) return DeleteByLength(run);
  if (settings.Checked("OptDelLast")) return DeleteLast(run);
  if (settings.Checked("OptDelLineInFile")) return delete_lines::DeleteListed(run);
  return OperationResult::kCompleted;
}

// The option button, its panel and what the run reads.
namespace {

// The seven options are one group under the name of its first member; the
// codes are those of the settings store, not the reading order.
constexpr OptionMember kOptDelLine[] = {
    {0, "OptDelLineByStr"},    {1, "OptDelLine"}, {2, "OptDelEmptyLine"},  {3, "OptDelNullLine"},
    {4, "OptDelLineByLength"}, {5, "OptDelLast"}, {6, "OptDelLineInFile"},
};
constexpr ControlSpec kDeleteLinesControls[] = {
    control::Options("OptDelLine", kOptDelLine, 1, control::Saved(StoredAs::kCodedOption, "1")),
    control::Text("txtDelLinesStart", u"1", control::Saved(StoredAs::kText, "1")),
    control::Text("txtDelLinesEnd", u"1", control::Saved(StoredAs::kText, "1")),
    control::Text("txtDelLastLine", u"10", control::Saved(StoredAs::kText, "10")),
    // 不区分大小写, 区分大小写
    control::List("CmbDelTxtCompare", 2, 0, control::Saved(StoredAs::kList, "0")),
    control::Text("txtDelKey", u"", control::Saved(StoredAs::kText, "")),
    control::List("CmbDelCondition", 3, 1,
                  control::Saved(StoredAs::kList, "1")),  // 多于, 等于, 少于
    control::Text("TxtDelLineKeyCount", u"1", control::Saved(StoredAs::kText, "1")),
    control::CheckBoxes("ChkSpecialChar", 2, control::Saved(StoredAs::kSpecialChars, "")),
    // 等于, 大于, 小于; the key has always been spelt in another case.
    control::List("CmbDelLineByLength", 3, 0,
                  control::SavedAs("Cmbdellinebylength", StoredAs::kList, "0")),
    control::Text("txtDelLinebyLength", u"", control::Saved(StoredAs::kText, "")),
    control::Text("txtDelLineInFile"),
};

}  // namespace

KELVARO_OPERATION(delete_lines) = {
    .id = 2,
    .cli_name = "delete-lines",
    .caption = u"删除特定行",
    .rewrites_listed_files = true,
    .run = RunDeleteLines,
    .controls = kDeleteLinesControls,
};

}  // namespace kelvaro
