// Line sorting: each file's lines put in the order of their sort keys
// (sort_keys.h) by a LineSorter, in memory or through runs in the work-file
// folder (external_sort.h), and written back in that order.
//
// A file is read in its own encoding (a file without a kind of its own, an
// empty one, as code page 936), its lines cut as the line streams cut them by
// the file's line end (core/line_end.h), and written back in the same
// encoding and mark, every line ended with the file's line end (CR LF when
// the user asked for it everywhere). The sorted lines go to a work file that
// replaces the source only when all of them are written. A binary file is
// left alone.
//
// Nothing is kept between files or runs, so there is no place of a work
// database to choose any more: KELVARO_SORT_DATABASE is not read.

#include <cstdint>
#include <memory>
#include <string>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/work_file.h"
#include "operations/control_declarations.h"
#include "operations/external_sort.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace {

std::u16string Quoted(std::u16string_view label, const std::string& path) {
  std::u16string caption(label);
  caption += u"“";
  caption += Utf8ToText(path);
  caption += u"”";
  return caption;
}

// *odd_byte receives the odd last byte of a UTF-16 file, which no line holds.
Status LoadLines(RunContext& run, LineSorter* sorter, const std::string& path, LineForm form,
                 LineEnds ends, std::string* odd_byte) {
  run.host.SetCaption("lblDistinct", Quoted(u"加载文件", path));
  std::unique_ptr<LineReader> lines;
  Status s = LineReader::Open(run.fs, path, form, ends, &lines);
  if (!s.ok()) return s;
  std::string_view line;
  while (lines->ReadLineBytes(&line)) {
    s = sorter->Add(line);
    if (!s.ok()) return s;
  }
  s = lines->status();
  if (!s.ok()) return s;
  odd_byte->assign(lines->odd_byte());
  return Status::OK();
}

// The odd last byte of a UTF-16 file goes after the last line, so that every
// unit before it stays whole.
Status WriteSortedLines(RunContext& run, LineSorter* sorter, const std::string& path,
                        TextEncodingKind kind, LineEnd written, std::string_view odd_byte) {
  run.host.SetCaption("lblDistinct", Quoted(u"重写文件", path));
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  // Only a UTF-8 file without its mark stays without.
  LineWriter out(work->TakeWriter(), work->path(), LineFormForKind(kind),
                 /*write_mark=*/kind != TextEncodingKind::Utf8, written);
  s = sorter->Finish([&](std::string_view line) { return out.WriteLineBytes(line); });
  if (!s.ok()) return s;
  s = out.WriteBytes(odd_byte);
  if (!s.ok()) return s;
  s = out.Close();
  if (!s.ok()) return s;
  return work->ReplaceTarget(path);
}

// Missing or binary: nothing to sort. Only an empty file goes on, as code
// page 936 text with no lines.
constexpr TextPaths kSortPaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kLines,
    .utf8_bom = TextPath::kLines,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLines,
    .none = TextPath::kLines,
    .none_files = NoneFiles::kEmpty,
};

Status SortFile(RunContext& run, const std::string& path) {
  PathChoice choice;
  Status chosen = ChooseTextPath(run, path, kSortPaths, &choice);
  if (!chosen.ok()) return chosen;
  if (choice.path == TextPath::kLeaveAlone) return Status::OK();
  const TextEncodingKind kind = choice.kind;
  const LineForm form = LineFormForKind(kind);
  LineSortOptions options;
  options.descending = run.settings.Checked("OptOrder(1)");
  options.fs = run.fs;
  // Unknown, the size only makes the estimate of the runs' room smaller.
  if (!run.fs->GetFileSize(path, &options.file_size).ok()) options.file_size = 0;
  LineSorter sorter(CharsetForForm(form), options);
  std::string odd_byte;
  Status s = LoadLines(run, &sorter, path, form, choice.ends, &odd_byte);
  if (!s.ok()) return s;
  return WriteSortedLines(run, &sorter, path, kind, choice.ends.written, odd_byte);
}

}  // namespace

OperationResult RunSort(RunContext& run) {
  FileLoop loop;
  loop.before_ending = [&](OperationResult) { run.host.SetCaption("lblDistinct", u""); };
  return ForEachListedFile(run, loop, [&](const std::string& path, std::size_t) -> FileStep {
    return SortFile(run, path);
  });
}

// The option button, its panel and what the run reads.
namespace {

constexpr OptionMember kOptOrder[] = {{0, "OptOrder(0)"}, {1, "OptOrder(1)"}};
// Not kept between starts: ascending at every start.
constexpr ControlSpec kSortControls[] = {
    control::Options("OptOrder", kOptOrder, 0),
};

}  // namespace

KELVARO_OPERATION(sort) = {
    .id = 5,
    .cli_name = "sort",
    .caption = u"行排序",
    .rewrites_listed_files = true,
    .run = RunSort,
    .controls = kSortControls,
};

}  // namespace kelvaro
