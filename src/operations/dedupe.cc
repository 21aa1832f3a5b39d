// Duplicate line removal: every file rewritten with each distinct line once,
// at the place of its first occurrence. Lines compare exactly. The distinct
// lines are kept within the memory budget and beyond it in the temp folder
// (core/distinct_lines.h).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/codec.h"
#include "core/distinct_lines.h"
#include "core/file_system.h"
#include "core/line_stream.h"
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

// The pieces joined with CR LF, then the odd tail, in the kind's encoding
// and mark, over the file: what the line deletion's whole-text rewrite
// writes for the same kept pieces.
Status WriteDistinctPieces(RunContext& run, const std::string& path, TextEncodingKind kind,
                           DistinctLines& pieces, std::u16string_view odd_tail) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), LineFormForKind(kind),
                    kind != TextEncodingKind::Utf8);
  bool first = true;
  s = pieces.ForEach([&](std::u16string_view piece) {
    if (!first) {
      Status written = writer.Write(u"\r\n");
      if (!written.ok()) return written;
    }
    first = false;
    return writer.Write(piece);
  });
  if (s.ok()) s = writer.Write(odd_tail);
  if (!s.ok()) return s;
  s = writer.Close();
  if (!s.ok()) return s;
  run.host.ProcessEvents();
  return work->ReplaceTarget(path);
}

// The line-stream path (Ansi, Utf16Le): a line ends at CR LF or LF, and every
// kept line is written with CR LF, through a work file; the odd last byte of a
// UTF-16 file follows last.
Status DedupeLines(RunContext& run, const std::string& path, std::size_t row, LineForm form) {
  DistinctLines seen(run.fs, InputSize(run, path));
  std::string odd_byte;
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
        hashes[got] = LineSet::Hash(lines[got]);
        seen.Prefetch(hashes[got]);
      }
      for (std::size_t i = 0; i < got; ++i) {
        Status s = seen.Add(lines[i], hashes[i]);
        if (!s.ok()) return s;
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
    odd_byte.assign(reader->odd_byte());
  }

  ShowCaption(run, Quoted(u"保存文件“", path));
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), form);
  std::u16string batch;
  std::size_t in_batch = 0;
  s = seen.ForEach([&](std::u16string_view key) {
    batch += key;
    batch += u"\r\n";
    if (++in_batch < kLinesPerWrite) return Status::OK();
    Status written = writer.Write(batch);
    batch.clear();
    in_batch = 0;
    run.host.ProcessEvents();
    return written;
  });
  if (s.ok()) s = writer.Write(batch);
  if (s.ok()) s = writer.WriteBytes(odd_byte);
  if (!s.ok()) return s;
  s = writer.Close();
  if (!s.ok()) return s;
  return work->ReplaceTarget(path);
}

// The whole-text path (Utf8, Utf8Bom): pieces between CR LF, read in blocks.
// A final CR LF gives an empty last piece, which is dropped like any other
// repeat. The distinct pieces are written joined with CR LF, in the file's
// encoding and with its mark, through a work file; the window gets its
// events once, before the work file goes over the file.
Status DedupeText(RunContext& run, const std::string& path, TextEncodingKind kind) {
  DistinctLines seen(run.fs, InputSize(run, path));
  std::unique_ptr<PieceReader> reader;
  Status s = PieceReader::Open(run.fs, path, CharsetForKind(kind), &reader);
  if (!s.ok()) return s;
  std::u16string piece;
  while (s.ok() && reader->Next(&piece)) s = seen.Add(piece);
  if (s.ok()) s = reader->status();
  if (!s.ok()) return s;
  return WriteDistinctPieces(run, path, kind, seen, reader->odd_tail());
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
            run.fs, path, kDedupePaths,
            [&](TextEncodingKind kind) {
              return DedupeLines(run, path, row + 1, LineFormForKind(kind));
            },
            [&](TextEncodingKind kind) { return DedupeText(run, path, kind); });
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
