// Line sorting: each file's lines are loaded into the work database and
// written back in the order of its ordered query.
//
// A file is read in its own encoding (a file without a kind of its own, an
// empty one, as code page 936), its lines cut as the line streams cut them (at
// CR LF or LF), and written back in the same encoding and mark, every line
// ended with CR LF. The sorted lines go to a work file that replaces the
// source only when all of them are written. A binary file is left alone.

#include <cstdint>
#include <memory>
#include <string>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/work_file.h"
#include "operations/control_declarations.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/text_paths.h"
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

std::u16string Quoted(std::u16string_view label, const std::string& path) {
  std::u16string caption(label);
  caption += u"“";
  caption += Utf8ToText(path);
  caption += u"”";
  return caption;
}

// *odd_byte receives the odd last byte of a UTF-16 file, which no line holds.
Status LoadLines(RunContext& run, WorkDatabase* db, const std::string& path, TextEncodingKind kind,
                 std::string* odd_byte) {
  std::unique_ptr<WorkAppender> rows;
  Status s = db->OpenAppend(kSelectLines, &rows);
  if (!s.ok()) return s;
  run.host.SetCaption("lblDistinct", Quoted(u"加载文件", path));
  std::unique_ptr<LineReader> lines;
  s = LineReader::Open(run.fs, path, LineFormForKind(kind), &lines);
  if (!s.ok()) return s;
  std::u16string line;
  while (lines->ReadLine(&line)) {
    rows->SetLine(line);
    s = rows->Save();
    if (!s.ok()) return s;
  }
  s = lines->status();
  if (!s.ok()) return s;
  odd_byte->assign(lines->odd_byte());
  return rows->Close();
}

// The odd last byte of a UTF-16 file goes after the last line, so that every
// unit before it stays whole.
Status WriteSortedLines(RunContext& run, WorkDatabase* db, const std::string& path,
                        TextEncodingKind kind, std::string_view odd_byte) {
  run.host.SetCaption("lblDistinct", Quoted(u"重写文件", path));
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  // Only a UTF-8 file without its mark stays without.
  LineWriter out(work->TakeWriter(), work->path(), LineFormForKind(kind),
                 /*write_mark=*/kind != TextEncodingKind::Utf8);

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

Status SortFile(RunContext& run, WorkDatabase* db, const std::string& path) {
  const PathChoice choice = ChooseTextPath(run.fs, path, kSortPaths);
  if (choice.path == TextPath::kLeaveAlone) return Status::OK();
  const TextEncodingKind kind = choice.kind;
  Status s = db->Execute(kDeleteLines);
  if (!s.ok()) return s;
  std::string odd_byte;
  s = LoadLines(run, db, path, kind, &odd_byte);
  if (!s.ok()) return s;
  s = WriteSortedLines(run, db, path, kind, odd_byte);
  if (!s.ok()) return s;
  return db->Execute(kDeleteLines);
}

}  // namespace

OperationResult RunSort(RunContext& run) {
  std::unique_ptr<WorkDatabase> db;
  FileLoop loop;
  loop.before_first = [&] { return OpenRunWorkDatabase(run.fs, &db); };
  loop.before_ending = [&](OperationResult) {
    db.reset();
    run.host.SetCaption("lblDistinct", u"");
  };
  return ForEachListedFile(run, loop, [&](const std::string& path, std::size_t) -> FileStep {
    return SortFile(run, db.get(), path);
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
