// Common lines: the lines that occur in every listed file, once each, in the
// order of their first occurrence in the last file read, written in code page
// 936 to the file named in txtIntersectOutput, each ended with the line end of
// the first file read (core/line_end.h). The listed files are only read.
//
// Only two sets are alive: the lines common to the files so far, and those of
// the file being read that are among them, within the memory budget and
// beyond it in the temp folder (core/distinct_lines.h). A line is kept by its
// digest and its place, and decoded again from the last file read when it is
// written. Reading stops at the first file that leaves nothing in common.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/codec.h"
#include "core/distinct_lines.h"
#include "core/file_system.h"
#include "core/line_digest.h"
#include "core/line_end.h"
#include "core/line_parts.h"
#include "core/line_stream.h"
#include "core/long_lines.h"
#include "core/place_reader.h"
#include "core/status.h"
#include "core/text_encoding.h"
#include "core/text_pieces.h"
#include "core/work_file.h"
#include "operations/control_declarations.h"
#include "operations/failure_naming.h"
#include "operations/file_checks.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/skipped_files.h"
#include "operations/text_paths.h"
#include "operations/trim_spaces.h"

namespace kelvaro {
namespace {

constexpr std::u16string_view kNoOutputMessage = u"筛选公共行的结果输出到什么文件还没有指定！";

// UTF-8 kinds are read as a whole text cut at its line ends (a final one ends
// the last line), the others line by line, each file by its own line end; a
// big-endian file is read as such, not as little-endian. A file that vanished
// since it was listed takes no part; an empty or binary one does, read as
// code page 936.
constexpr TextPaths kCommonLinesPaths = kUtf8WholeOthersByLinesEveryFile;

// The file the result's order comes from: its lines are read from it again
// to be written.
struct LastFile {
  std::string path;
  Charset charset = Charset::Gb2312;
  std::uint64_t size = 0;
};

// Calls take(line) or take_long(line) for every line of the file, in order,
// by the path chosen for it.
template <typename Take, typename TakeLong>
Status ForEachLine(FileSystem* fs, const std::string& path, const PathChoice& choice, Take take,
                   TakeLong take_long) {
  if (choice.path == TextPath::kWholeText) {
    std::unique_ptr<PieceReader> reader;
    Status s = PieceReader::Open(fs, path, CharsetForKind(choice.kind), &reader, choice.ends);
    if (!s.ok()) return s;
    return ForEachPieceOrLong(*reader, take, take_long);
  }
  const LineForm form = LineFormForKind(choice.kind);
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(fs, path, form, choice.ends, &reader);
  if (!s.ok()) return s;
  return ForEachLineOrLong(*reader, CharsetForForm(form), take, take_long);
}

// Each line is decoded again from its bytes in `from` and encoded into the
// output as it comes.
Status WriteLines(FileSystem* fs, CommonLines& lines, const LastFile& from, LineEnd end,
                  const std::string& output) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), LineForm::kAnsi, end);
  std::unique_ptr<SequentialFile> source;
  std::string scratch;
  PlaceReader places(
      [&](std::uint64_t offset, std::uint64_t bytes, const PlaceReader::Put& put) {
        Status read;
        if (!source) read = fs->NewSequentialFile(from.path, &source);
        if (!read.ok()) return read;
        return CopyFileRange(source.get(), from.path, offset, bytes, &scratch, put);
      },
      from.size);
  PartDecoder decoder(from.charset);
  const PlaceReader::Put decode = [&](std::string_view bytes) {
    return writer.Write(decoder.Decode(bytes, false));
  };
  s = lines.ForEach([&](std::uint64_t offset, std::uint64_t bytes) {
    Status read = places.Copy(offset, bytes, decode);
    if (!read.ok()) return read;
    return writer.WriteLine(decoder.Decode({}, true));
  });
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  return work->ReplaceTarget(output);
}

}  // namespace

OperationResult RunCommonLines(RunContext& run) {
  const std::u16string output_text = run.settings.Text("txtIntersectOutput");
  if (TrimSpaces(output_text).empty()) {
    run.host.ShowMessage(kNoOutputMessage, MessageIcon::kInformation);
    run.host.OpenPicker("CmdIntersectOutput");
    return OperationResult::kRefused;
  }
  const std::string output = TextToUtf8(output_text);
  if (RefuseOutputThatIsNotAFile(run, output, "txtIntersectOutput")) {
    return OperationResult::kRefused;
  }

  CommonLines common(run.fs);
  LastFile last;
  // That of the first file read; a run that reads none writes no line.
  std::optional<LineEnd> output_end;
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (!ContinueWithFile(run, i)) return StopRunWithoutOutput(run);
    const std::string& path = run.files[i];
    bool take = false;
    Status chosen = TakeListedFile(run, path, &take);
    if (!take && chosen.ok()) continue;
    PathChoice choice;
    if (chosen.ok()) chosen = ChooseTextPath(run, path, kCommonLinesPaths, &choice);
    if (!chosen.ok()) return ReportFailure(run, AsFailureOf(chosen, path));
    if (choice.path == TextPath::kLeaveAlone) continue;
    if (!output_end) output_end = choice.ends.written;
    std::uint64_t size = 0;
    if (!run.fs->GetFileSize(path, &size).ok()) size = 0;
    Status s = common.BeginFile(size);
    if (s.ok()) {
      s = ForEachLine(
          run.fs, path, choice,
          [&](std::u16string_view line, std::uint64_t offset, std::uint64_t bytes) {
            return common.Take(DigestLine(line), offset, bytes);
          },
          [&](const LongLine& line) { return common.TakeLong(line); });
    }
    if (s.ok()) s = common.EndFile();
    last = {path,
            choice.path == TextPath::kWholeText ? CharsetForKind(choice.kind)
                                                : CharsetForForm(LineFormForKind(choice.kind)),
            size};
    if (!s.ok()) return ReportFailure(run, AsFailureOf(s, path));
    if (common.Count() == 0) break;
  }

  Status s = WriteLines(run.fs, common, last, output_end.value_or(LineEnd::kCrLf), output);
  if (!s.ok()) return ReportFailure(run, AsFailureOf(s, output));
  return OperationResult::kCompleted;
}

// The option button, its panel and what the run reads.
namespace {

constexpr ControlSpec kCommonLinesControls[] = {
    control::Text("txtIntersectOutput"),
};

}  // namespace

KELVARO_OPERATION(common) = {
    .id = 11,
    .cli_name = "common",
    .caption = u"筛选公共行",
    .rewrites_listed_files = false,
    .run = RunCommonLines,
    .controls = kCommonLinesControls,
};

}  // namespace kelvaro
