// Reverse line order: every listed file rewritten in place with its last line
// first. Ansi files take the line path (every written line ends with CR LF);
// Utf8, Utf8Bom and Utf16Le the whole-text path (CR LF only between lines, so a
// final CR LF turns into an empty first line). Other kinds are left alone.
// Both read the file from its end in blocks.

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
// stream cuts them: LF ends a line, a CR just before it goes with it. The
// lines are found from the end backwards, so they need no list, and each is
// copied out in blocks, so none is held whole.
Status ReverseByLines(RunContext& run, const std::string& path) {
  std::unique_ptr<BackwardScan> scan;
  Status s = BackwardScan::Open(run.fs, path, &scan);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), LineForm::kAnsi);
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
    if (stop > start) s = scan->ByteAt(stop - 1, &before_lf);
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

// The whole-text path: the CR LF separated pieces, last first, CR LF between
// them, as joining the reversed pieces of SplitLines gives them. Each piece's
// bytes are its text (core/text_pieces.h), so they are copied, never decoded;
// the pieces are found from the end. An odd last byte of a UTF-16 file stays
// last.
Status ReverseWholeText(RunContext& run, const std::string& path, TextEncodingKind kind) {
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
  const std::string separator = EncodeToBytes(charset, u"\r\n");
  const std::size_t alignment = wide ? 2 : 1;

  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  PieceWriter writer(work->TakeWriter(), work->path(), kind);
  while (s.ok()) {
    std::uint64_t at = BackwardScan::kNone;
    s = scan->FindLast(separator, alignment, begin, end, &at);
    if (!s.ok()) break;
    const std::uint64_t start = at == BackwardScan::kNone ? begin : at + separator.size();
    s = CopyOut(*scan, start, end, writer);
    if (at == BackwardScan::kNone) break;
    if (s.ok()) s = writer.WriteBytes(separator);
    end = at;
  }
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
        run, path, kReversePaths, [&](TextEncodingKind) { return ReverseByLines(run, path); },
        [&](TextEncodingKind kind) { return ReverseWholeText(run, path, kind); });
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
