// Duplicate line removal: every file rewritten with each distinct line once,
// at the place of its first occurrence. Lines compare exactly. The distinct
// lines are kept by their digests and places within the memory budget and
// beyond it in the temp folder (core/distinct_lines.h), and copied back from
// the file as they are written: decoding and encoding give back a line's
// bytes (core/codec.h), so its bytes are what the text would be written as.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/codec.h"
#include "core/distinct_lines.h"
#include "core/file_system.h"
#include "core/line_digest.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/long_lines.h"
#include "core/place_reader.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "core/text_pieces.h"
#include "core/work_file.h"
#include "operations/control_declarations.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace {

constexpr std::string_view kLabel = "lblDistinct";
constexpr std::u16string_view kInitialCaption = u"滤除同一文件中的重复行...";
constexpr std::uint64_t kLinesPerCaption = 10'000;
constexpr std::size_t kLinesPerWrite = 20'000;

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

// The size of the file, for the estimate of the room a spill needs; 0 when
// it cannot be told (the reading then fails on its own).
std::uint64_t InputSize(RunContext& run, const std::string& path) {
  std::uint64_t size = 0;
  if (!run.fs->GetFileSize(path, &size).ok()) return 0;
  return size;
}

// The pieces joined with the written line end, and ended with it when the
// text ended with one, then the odd tail, in the kind's encoding and mark,
// over the file: what the line deletion's whole-text rewrite writes for the
// same kept pieces. Each piece goes back as its bytes, copied from the file
// through `reader`.
Status WriteDistinctPieces(RunContext& run, const std::string& path, TextEncodingKind kind,
                           LineEnd written, std::uint64_t size, DistinctLines& pieces,
                           PieceReader& reader) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), LineFormForKind(kind),
                    kind != TextEncodingKind::Utf8, written);
  const std::u16string_view line_end = LineEndText(written);
  PlaceReader places(
      [&reader](std::uint64_t offset, std::uint64_t bytes, const PlaceReader::Put& put) {
        return reader.CopyRange(offset, bytes, put);
      },
      size);
  const PlaceReader::Put write_bytes = [&writer](std::string_view bytes) {
    return writer.WriteBytes(bytes);
  };
  bool first = true;
  s = pieces.ForEach([&](std::uint64_t offset, std::uint64_t bytes) {
    const bool separated = !first;
    first = false;
    Status put = separated ? writer.Write(line_end) : Status::OK();
    return put.ok() ? places.Copy(offset, bytes, write_bytes) : put;
  });
  if (s.ok() && !first && reader.ended_with_line_end()) s = writer.Write(line_end);
  if (s.ok()) s = writer.Write(reader.odd_tail());
  if (!s.ok()) return s;
  s = writer.Close();
  if (!s.ok()) return s;
  run.host.ProcessEvents();
  return work->ReplaceTarget(path);
}

// The line-stream path (Ansi, Utf16Le): lines cut as the file's line ends
// cut them, and every kept line ended with the written line end, through a
// work file; the odd last byte of a UTF-16 file follows last.
Status DedupeLines(RunContext& run, const std::string& path, std::size_t row, LineForm form,
                   LineEnds ends) {
  const std::uint64_t size = InputSize(run, path);
  DistinctLines seen(run.fs, size);
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(run.fs, path, form, ends, &reader);
  if (!s.ok()) return s;
  {
    std::uint64_t read = 0;
    const auto count = [&] {
      if (++read % kLinesPerCaption != 0) return;
      std::u16string caption = u"检查第 ";
      AppendDecimal(row, &caption);
      caption += u" 个文件 ";
      AppendDecimal(read, &caption);
      caption += u" 行";
      ShowCaption(run, caption);
    };
    // Lines are read a few ahead, and their slots fetched, before they are
    // added in order; a long line ends the batch it comes in.
    constexpr std::size_t kAhead = 16;
    struct Taken {
      LineDigest digest;
      std::uint64_t offset;
      std::uint64_t bytes;
    };
    std::u16string text;
    std::array<Taken, kAhead> lines;
    LineGatherer gather(CharsetForForm(form));
    std::string_view part;
    bool last = false;
    for (bool more = true; more;) {
      std::size_t got = 0;
      bool long_line = false;
      while (got < kAhead && !long_line) {
        if (!reader->ReadLinePart(&part, &last)) {
          more = false;
          break;
        }
        if (!gather.Take(part, last, reader->line_offset(), &text)) continue;
        if (gather.is_long()) {
          long_line = true;
          continue;
        }
        lines[got] = {DigestLine(text), gather.line_offset(), gather.line_bytes()};
        seen.Prefetch(lines[got].digest);
        ++got;
      }
      for (std::size_t i = 0; i < got; ++i) {
        s = seen.Add(lines[i].digest, lines[i].offset, lines[i].bytes);
        if (!s.ok()) return s;
        count();
      }
      if (long_line) {
        s = gather.status();
        if (s.ok()) s = seen.AddLong(gather.long_line());
        if (!s.ok()) return s;
        count();
      }
    }
    if (!reader->status().ok()) return reader->status();
  }

  ShowCaption(run, Quoted(u"保存文件“", path));
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), form, ends.written);
  PlaceReader places(
      [&reader](std::uint64_t offset, std::uint64_t bytes, const PlaceReader::Put& put) {
        return reader->CopyRange(offset, bytes, put);
      },
      size);
  std::size_t in_batch = 0;
  s = seen.ForEach([&](std::uint64_t offset, std::uint64_t bytes) {
    bool whole = false;
    Status written = places.Copy(offset, bytes, [&](std::string_view got) {
      // The usual line comes in one piece, and goes with its line end.
      whole = got.size() == bytes;
      return whole ? writer.WriteLineBytes(got) : writer.WriteBytes(got);
    });
    if (written.ok() && !whole) written = writer.WriteLineBytes({});
    if (written.ok() && ++in_batch == kLinesPerWrite) {
      in_batch = 0;
      run.host.ProcessEvents();
    }
    return written;
  });
  if (s.ok()) s = writer.WriteBytes(reader->odd_byte());
  if (!s.ok()) return s;
  s = writer.Close();
  if (!s.ok()) return s;
  return work->ReplaceTarget(path);
}

// The whole-text path (Utf8, Utf8Bom): pieces between line ends, read in
// blocks. A final line end ends the last piece rather than starting an empty
// one, so the result ends with a line end exactly when the file did. The
// distinct pieces are written in the file's encoding and with its mark,
// through a work file; the window gets its events once, before the work file
// goes over the file.
Status DedupeText(RunContext& run, const std::string& path, TextEncodingKind kind, LineEnds ends) {
  const std::uint64_t size = InputSize(run, path);
  DistinctLines seen(run.fs, size);
  std::unique_ptr<PieceReader> reader;
  Status s = PieceReader::Open(run.fs, path, CharsetForKind(kind), &reader, ends);
  if (!s.ok()) return s;
  s = ForEachPieceOrLong(
      *reader,
      [&](std::u16string_view piece, std::uint64_t offset, std::uint64_t bytes) {
        return seen.Add(DigestLine(piece), offset, bytes);
      },
      [&](const LongLine& piece) { return seen.AddLong(piece); });
  if (!s.ok()) return s;
  return WriteDistinctPieces(run, path, kind, ends.written, size, seen, *reader);
}

constexpr TextPaths kDedupePaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLeaveAlone,
};

void ShowInitialCaption(RunContext& run) { run.host.SetCaption(kLabel, kInitialCaption); }

}  // namespace

OperationResult RunDedupe(RunContext& run) {
  FileLoop loop;
  // A run that went through puts the caption back only once the hourglass is
  // gone.
  loop.before_ending = [&run](OperationResult ending) {
    if (ending != OperationResult::kCompleted) ShowInitialCaption(run);
  };
  const OperationResult result =
      ForEachListedFile(run, loop, [&run](const std::string& path, std::size_t row) -> FileStep {
        ShowCaption(run, Quoted(u"处理文件“", path));
        return TakeTextPath(
            run, path, kDedupePaths,
            [&](TextEncodingKind kind, LineEnds ends) {
              return DedupeLines(run, path, row + 1, LineFormForKind(kind), ends);
            },
            [&](TextEncodingKind kind, LineEnds ends) {
              return DedupeText(run, path, kind, ends);
            });
      });
  if (result == OperationResult::kCompleted) ShowInitialCaption(run);
  return result;
}

// The option button, its panel and what the run reads.
namespace {

constexpr ControlSpec kDedupeControls[] = {
    control::Label("lblDistinct", u"滤除同一文件中的重复行..."),
};

}  // namespace

KELVARO_OPERATION(dedupe) = {
    .id = 4,
    .cli_name = "dedupe",
    .caption = u"删除本文件中重复行",
    .rewrites_listed_files = true,
    .run = RunDedupe,
    .controls = kDedupeControls,
};

}  // namespace kelvaro
