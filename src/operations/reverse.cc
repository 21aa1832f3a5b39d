// Reverse line order: every listed file rewritten in place with its last line
// first, its lines cut and ended by the file's own line end (core/line_end.h).
// Ansi files take the line path (every written line ends with a line end);
// Utf8, Utf8Bom and Utf16Le the whole-text path (line ends between lines, and
// after the last one only when the file ended with one). Other kinds are left
// alone. Both read the file from its end in blocks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/backward_scan.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/status.h"
#include "core/text_encoding.h"
#include "core/text_pieces.h"
#include "core/work_file.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/text_paths.h"

namespace kelvaro {
namespace {

// Writes the bytes [from, to) of the scanned file as they are.
template <typename Writer>
Status CopyOut(BackwardScan& scan, std::uint64_t from, std::uint64_t to, Writer& writer) {
  return scan.CopyRange(from, to,
                        [&writer](std::string_view bytes) { return writer.WriteBytes(bytes); });
}

// The line path on the lines' bytes (see core/line_stream.h), cut as the line
// stream cuts them: LF ends a line, and a CR just before it goes with it
// unless the file's line ends make it text. The lines are found from the end
// backwards, so they need no list, and each is copied out in blocks, so none
// is held whole.
Status ReverseByLines(RunContext& run, const std::string& path, LineEnds ends) {
  std::unique_ptr<BackwardScan> scan;
  Status s = BackwardScan::Open(run.fs, path, &scan);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), LineForm::kAnsi, ends.written);
  std::uint64_t end = scan->size();
  std::uint64_t lf = BackwardScan::kNone;
  if (end > 0) s = scan->FindLast("\n", 1, 0, end, &lf);
  // A last line without LF is written as it is, CR and all.
  if (s.ok() && end > 0 && lf != end - 1) {
    const std::uint64_t start = lf == BackwardScan::kNone ? 0 : lf + 1;
    s = CopyOut(*scan, start, end, writer);
    if (s.ok()) s = writer.WriteBlankLines(1);
    end = start;
  }
  // Here `end` is 0 or just past an LF.
  while (end > 0 && s.ok()) {
    s = scan->FindLast("\n", 1, 0, end - 1, &lf);
    if (!s.ok()) break;
    const std::uint64_t start = lf == BackwardScan::kNone ? 0 : lf + 1;
    std::uint64_t stop = end - 1;
    char before_lf = 0;
    if (!ends.cr_is_text() && stop > start) s = scan->ByteAt(stop - 1, &before_lf);
    if (before_lf == '\r') --stop;
    if (s.ok()) s = CopyOut(*scan, start, stop, writer);
    if (s.ok()) s = writer.WriteBlankLines(1);
    end = start;
  }
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  return work->ReplaceTarget(path);
}

// The line ends of a whole text as its bytes, found from the end backwards
// as a PieceReader finds them forwards: CR LF in a CR LF file; in an LF file
// every LF, with the CR before it when that CR is no text.
class SeparatorsFromTheEnd {
 public:
  SeparatorsFromTheEnd(BackwardScan& scan, Charset charset, LineEnds ends, std::uint64_t begin)
      : scan_(scan),
        unit_(charset == Charset::Unicode || charset == Charset::UnicodeBigEndian ? 2 : 1),
        begin_(begin),
        sought_(EncodeToBytes(charset, ends.lf_ends_line() ? u"\n" : u"\r\n")),
        cr_(ends.lf_ends_line() && !ends.cr_is_text() ? EncodeToBytes(charset, u"\r") : "") {}

  // The last line end wholly before `before`: where it starts and how many
  // bytes it takes, or *at kNone.
  Status FindLast(std::uint64_t before, std::uint64_t* at, std::uint64_t* size) {
    *size = sought_.size();
    Status s = scan_.FindLast(sought_, unit_, begin_, before, at);
    if (!s.ok() || *at == BackwardScan::kNone || cr_.empty() || *at < begin_ + unit_) return s;
    std::string unit(unit_, '\0');
    for (std::size_t i = 0; i < unit_ && s.ok(); ++i) s = scan_.ByteAt(*at - unit_ + i, &unit[i]);
    if (s.ok() && unit == cr_) {
      *at -= unit_;
      *size += unit_;
    }
    return s;
  }

 private:
  BackwardScan& scan_;
  std::size_t unit_;
  std::uint64_t begin_;
  std::string sought_;
  std::string cr_;  // the unit a line end takes in front of its LF; empty if none
};

// The whole-text path: the pieces, last first, the written line end between
// them and after the last when the text ended with one, as rewriting the
// reversed pieces of a PieceReader gives them. Each piece's bytes are its
// text (core/text_pieces.h), so they are copied, never decoded; the pieces
// are found from the end. An odd last byte of a UTF-16 file stays last.
Status ReverseWholeText(RunContext& run, const std::string& path, TextEncodingKind kind,
                        LineEnds ends) {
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
  SeparatorsFromTheEnd separators(*scan, charset, ends, begin);
  const std::string written = EncodeToBytes(charset, LineEndText(ends.written));

  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  PieceWriter writer(work->TakeWriter(), work->path(), kind, ends.written);
  std::uint64_t at = BackwardScan::kNone;
  std::uint64_t size = 0;
  s = separators.FindLast(end, &at, &size);
  // A final line end ends the last line: it follows what becomes the last
  // line, and no empty line comes first.
  const bool ended = s.ok() && at != BackwardScan::kNone && at + size == end;
  if (ended) {
    end = at;
    s = separators.FindLast(end, &at, &size);
  }
  while (s.ok()) {
    const std::uint64_t start = at == BackwardScan::kNone ? begin : at + size;
    s = CopyOut(*scan, start, end, writer);
    if (at == BackwardScan::kNone) break;
    if (s.ok()) s = writer.WriteBytes(written);
    end = at;
    if (s.ok()) s = separators.FindLast(end, &at, &size);
  }
  if (s.ok() && ended) s = writer.WriteBytes(written);
  if (s.ok() && odd) s = CopyOut(*scan, scan->size() - 1, scan->size(), writer);
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  run.host.ProcessEvents();
  return work->ReplaceTarget(path);
}

constexpr TextPaths kReversePaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kWholeText,
    .utf16_be = TextPath::kLeaveAlone,
};

}  // namespace

OperationResult RunReverse(RunContext& run) {
  return ForEachListedFile(run, {}, [&run](const std::string& path, std::size_t) -> FileStep {
    return TakeTextPath(
        run, path, kReversePaths,
        [&](TextEncodingKind, LineEnds ends) { return ReverseByLines(run, path, ends); },
        [&](TextEncodingKind kind, LineEnds ends) {
          return ReverseWholeText(run, path, kind, ends);
        });
  });
}

// The option button, its panel and what the run reads.
KELVARO_OPERATION(reverse) = {
    .id = 12,
    .cli_name = "reverse",
    .caption = u"文件按行逆转（倒置）",
    .rewrites_listed_files = true,
    .run = RunReverse,
};

}  // namespace kelvaro
