// File merging: the listed files, in list order, joined into the one file
// named in txtUniteFile, each followed by TxtUniteBlankLines blank lines.
//
// When every file is Ansi the result is Ansi, copied line by line (every line
// ends with the merged file's line end, then B empty lines). Otherwise it is
// UTF-8 with its mark, each file converted from its own encoding with its
// text unchanged and followed by B + 1 line breaks; a file above
// kTextPathLimit is appended as its raw bytes instead.
//
// The merged file ends its lines as the first text file merged does (CR LF
// when the user asked for it everywhere), so merging a folder of Linux files
// gives a Linux file. A later file with the other line end comes in by lines
// with the merged file's line end, and as text or raw bytes unchanged: those
// ways promise the file's text as it is. Only where the user asked for CR LF
// everywhere does an LF file's text come in with CR LF.
//
// The merged file is built complete before it is put at the output (a new
// output written once where it goes, under no name until it is whole), so a
// failed or stopped run leaves the output as it was. Every source is
// streamed: nothing holds a whole file.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/aligned_buffer.h"
#include "core/byte_search.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/crlf_bytes.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/new_output.h"
#include "core/same_file.h"
#include "core/status.h"
#include "core/stream_block.h"
#include "core/text_encoding.h"
#include "core/utf8_conversion.h"
#include "operations/control_declarations.h"
#include "operations/failure_naming.h"
#include "operations/file_checks.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/settings_values.h"
#include "operations/skipped_files.h"
#include "operations/trim_spaces.h"

namespace kelvaro {
namespace {

constexpr std::u16string_view kNoOutputMessage = u"请输入合并后的新文件名称？";
constexpr std::u16string_view kOutputIsListedMessage = u"合并后的新文件不能是待合并的文件：";

// A file of at most this many bytes is converted; a larger one is appended
// unconverted, in its own encoding and with its mark.
constexpr std::uint64_t kTextPathLimit = 209715200;
constexpr std::size_t kRawBlockBytes = 10485760;

// The merged file as it is being written, with the count of bytes so far.
class MergedFile {
 public:
  // Its line breaks are `end`, in UTF-8.
  MergedFile(WritableFile* file, LineEnd end)
      : file_(file), line_break_(end == LineEnd::kLf ? "\n" : "\r\n") {}

  Status Append(std::string_view bytes) {
    written_ += bytes.size();
    return file_->Append(bytes);
  }
  Status AppendLineBreaks(std::int64_t n) {
    std::string breaks;
    for (std::int64_t i = 0; i < n; ++i) {
      breaks += line_break_;
      if (breaks.size() >= kIoBufferSize || i + 1 == n) {
        Status s = Append(breaks);
        if (!s.ok()) return s;
        breaks.clear();
      }
    }
    return Status::OK();
  }
  bool empty() const { return written_ == 0; }

 private:
  WritableFile* file_;
  std::string_view line_break_;
  std::uint64_t written_ = 0;
};

// Appends the source's bytes unchanged.
Status AppendRaw(FileSystem* fs, const std::string& path, MergedFile* out) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  AlignedBuffer buffer(kRawBlockBytes);
  for (;;) {
    std::size_t got = 0;
    s = ReadFull(file.get(), buffer.size(), buffer.data(), &got);
    if (!s.ok()) return s;
    if (got == 0) return Status::OK();
    s = out->Append(std::string_view(buffer.data(), got));
    if (!s.ok()) return s;
  }
}

// Appends the source's text, read through `charset`, as UTF-8; a mark of the
// charset at its start is not text. UTF-8 decodes and encodes back to the same
// bytes whatever they are, so a UTF-8 source is copied as it is; the others
// are converted straight into UTF-8, block by block. With `crlf`, the text of
// an LF file, its line ends are made CR LF on the way.
Status AppendAsUtf8(FileSystem* fs, const std::string& path, Charset charset, bool crlf,
                    MergedFile* out) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  AlignedBuffer buffer(StreamBlockBytes());
  Utf8Converter converter(charset);
  AlignedBuffer converted(Utf8Converter::MaxOutput(buffer.size()));
  CrLfBytes crlf_bytes(LineForm::kUtf8);
  std::string widened;
  bool at_start = true;
  for (;;) {
    std::size_t got = 0;
    s = ReadFull(file.get(), buffer.size(), buffer.data(), &got);
    if (!s.ok()) return s;
    std::string_view block(buffer.data(), got);
    if (at_start) {
      // Blocks hold at least 4 bytes, so a mark is whole in the first.
      at_start = false;
      if (block.starts_with(CharsetMark(charset))) block.remove_prefix(CharsetMark(charset).size());
    }
    const bool last = got < buffer.size();
    std::string_view text = block;
    if (charset != Charset::Utf8) {
      // The converter holds an unfinished sequence back for the next block,
      // so a pair of units or bytes cut by a block edge is converted whole.
      text = std::string_view(converted.data(), converter.ConvertTo(block, last, converted.data()));
    }
    if (crlf) {
      widened.clear();
      crlf_bytes.Append(text, &widened);
      text = widened;
    }
    s = out->Append(text);
    if (!s.ok() || last) return s;
  }
}

// The line end of a source that is found, in the charset it is merged in;
// CR LF for one that cannot be read now (merging it fails and names it).
LineEnd SourceLineEnd(FileSystem* fs, const std::string& source, TextEncodingKind kind) {
  LineEnd end = LineEnd::kCrLf;
  if (!DetectLineEnd(fs, source, CharsetForForm(LineFormForKind(kind)), &end).ok()) {
    return LineEnd::kCrLf;
  }
  return end;
}

// How the source's lines are read into a merged file that ends them with
// `merged`: cut by the source's own line end, and a CR before an LF kept as
// text only when both are LF files, so that a CR LF source's lines come out
// ending with the merged file's LF alone. Into a CR LF file every source's
// CR before an LF goes with the line end, so its line end need not be found.
LineEnds SourceLineEnds(FileSystem* fs, const std::string& source, LineEnd merged) {
  if (merged == LineEnd::kCrLf) return {};
  const LineEnd end = SourceLineEnd(fs, source, TextEncodingKind::Ansi);
  return {.file = end, .written = end == LineEnd::kLf ? merged : LineEnd::kCrLf};
}

// Whether the source's lines, read with `ends` into a merged file that ends
// them with `merged`, come out as the source's own bytes but for the line
// ends AppendLinesAsBytes puts in: into a CR LF file every LF comes out with
// one CR before it, and an LF source into an LF file keeps every byte.
bool LinesAreBytes(const LineEnds& ends, LineEnd merged) {
  return merged == LineEnd::kCrLf || ends.cr_is_text();
}

// Whether `block` holds an LF without a CR just before it; `after_cr` tells
// whether the byte before the block was a CR.
bool HasLoneLf(std::string_view block, bool after_cr) {
  const char* const begin = block.data();
  const char* const end = begin + block.size();
  const std::uint64_t paired = CountCrLf(begin, end) + (after_cr && block.starts_with('\n'));
  return CountLineFeeds(begin, end) != paired;
}

// The source's lines as MergeByLines's line path writes them, taken as
// blocks of bytes where LinesAreBytes: the blocks go to the merged file as
// they are, but for a CR put before a lone LF in a CR LF file, and the last
// line gets its line end when the file has none.
Status AppendLinesAsBytes(FileSystem* fs, const std::string& source, LineEnd merged,
                          AlignedBuffer* buffer, LineWriter* writer) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(source, &file);
  if (!s.ok()) return s;
  CrLfBytes crlf(LineForm::kAnsi);
  std::string widened;
  char last = '\n';
  for (;;) {
    std::size_t got = 0;
    s = ReadFull(file.get(), buffer->size(), buffer->data(), &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    std::string_view block(buffer->data(), got);
    if (merged == LineEnd::kCrLf && HasLoneLf(block, last == '\r')) {
      widened.clear();
      crlf.Append(block, &widened);
      s = writer->WriteBytes(widened);
    } else {
      crlf.Passed(block);
      s = writer->WriteBytes(block);
    }
    if (!s.ok()) return s;
    last = block.back();
  }
  if (last != '\n') return writer->WriteLineBytes({});
  return Status::OK();
}

// The line path on the lines' bytes (see core/line_stream.h), taken in parts
// so that a line of any length passes through a block. The writer
// closes the merged file. *stopped tells that the user stopped the run before
// a source; the merged file is then incomplete.
Status MergeByLines(RunContext& run, std::unique_ptr<WritableFile> file, const std::string& path,
                    std::int64_t blank_lines, LineEnd merged, bool* stopped) {
  LineWriter writer(std::move(file), path, LineForm::kAnsi, merged);
  AlignedBuffer buffer(StreamBlockBytes());
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (!ContinueWithFile(run, i)) {
      *stopped = true;
      return Status::OK();
    }
    const std::string& source = run.files[i];
    bool take = false;
    Status s = TakeListedFile(run, source, &take);
    if (!s.ok()) return s;
    if (!take) continue;
    const LineEnds ends = SourceLineEnds(run.fs, source, merged);
    if (LinesAreBytes(ends, merged)) {
      s = AppendLinesAsBytes(run.fs, source, merged, &buffer, &writer);
      if (s.ok()) s = writer.WriteBlankLines(static_cast<std::size_t>(blank_lines));
      if (!s.ok()) return s;
      continue;
    }
    std::unique_ptr<LineReader> reader;
    s = LineReader::Open(run.fs, source, LineForm::kAnsi, &reader, StreamBlockBytes(), ends);
    if (!s.ok()) return s;
    std::string_view part;
    bool line_ends = false;
    while (reader->ReadLinePart(&part, &line_ends)) {
      s = line_ends ? writer.WriteLineBytes(part) : writer.WriteBytes(part);
      if (!s.ok()) return s;
    }
    if (!reader->status().ok()) return reader->status();
    s = writer.WriteBlankLines(static_cast<std::size_t>(blank_lines));
    if (!s.ok()) return s;
  }
  return writer.Close();
}

Status MergeAsUtf8(RunContext& run, WritableFile* file, std::int64_t blank_lines, LineEnd merged,
                   bool* stopped) {
  MergedFile out(file, merged);
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (!ContinueWithFile(run, i)) {
      *stopped = true;
      return Status::OK();
    }
    const std::string& source = run.files[i];
    bool take = false;
    Status s = TakeListedFile(run, source, &take);
    if (!s.ok()) return s;
    if (!take) continue;
    const TextEncodingKind kind = DetectRewritableEncoding(source, run.fs);
    if (IsVanished(run.fs, source, kind)) {
      run.skipped.Add(source, kMissingReason);
      continue;
    }
    std::uint64_t size = 0;
    s = run.fs->GetFileSize(source, &size);
    if (!s.ok()) return s;
    if (size <= kTextPathLimit) {
      if (out.empty()) s = out.Append(CharsetMark(Charset::Utf8));
      // Only a text file has line ends of its own to make CR LF.
      const bool crlf = run.host.CrLfEverywhere() && kind != TextEncodingKind::None &&
                        SourceLineEnd(run.fs, source, kind) == LineEnd::kLf;
      // In the charset of its line form: a file without a kind of its own, an
      // empty or a binary one, is read as code page 936.
      if (s.ok()) {
        s = AppendAsUtf8(run.fs, source, CharsetForForm(LineFormForKind(kind)), crlf, &out);
      }
    } else {
      s = AppendRaw(run.fs, source, &out);
    }
    if (s.ok()) s = out.AppendLineBreaks(blank_lines + 1);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// TxtUniteBlankLines, refused like any number box when it holds no number,
// empty included, or a negative one.
std::optional<std::int64_t> ReadBlankLines(RunContext& run) {
  constexpr std::string_view kBox = "TxtUniteBlankLines";
  std::optional<std::int32_t> value = ReadInt32OrRefuse(run, kBox);
  if (!value) return std::nullopt;
  if (*value < 0) {
    run.host.ShowMessage(kInvalidNumberMessage, MessageIcon::kInformation);
    run.host.SetFocus(kBox);
    return std::nullopt;
  }
  return *value;
}

}  // namespace

OperationResult RunMerge(RunContext& run) {
  const std::u16string output_text = run.settings.Text("txtUniteFile");
  if (TrimSpaces(output_text).empty()) {
    run.host.ShowMessage(kNoOutputMessage, MessageIcon::kQuestion);
    run.host.OpenPicker("CmdUniteOutFile");
    return OperationResult::kRefused;
  }
  const std::optional<std::int64_t> blank_lines = ReadBlankLines(run);
  if (!blank_lines) return OperationResult::kRefused;
  // Used exactly as typed.
  const std::string output = TextToUtf8(output_text);
  if (RefuseOutputThatIsNotAFile(run, output, "txtUniteFile")) return OperationResult::kRefused;
  for (const std::string& source : run.files) {
    if (IsSameFile(output, source)) {
      std::u16string message(kOutputIsListedMessage);
      message += u"\r\n";
      message += Utf8ToText(source);
      run.host.ShowMessage(message, MessageIcon::kInformation);
      run.host.SetFocus("txtUniteFile");
      return OperationResult::kRefused;
    }
  }

  run.host.SetBusy(true);
  // Whether every file is Ansi, and the line end of the first text file: a
  // leading empty or binary file has none to give.
  bool all_ansi = true;
  bool found_text = run.host.CrLfEverywhere();
  LineEnd merged = LineEnd::kCrLf;
  for (const std::string& source : run.files) {
    const TextEncodingKind kind = DetectTextEncoding(source, run.fs);
    if (IsVanished(run.fs, source, kind)) continue;
    if (!found_text && kind != TextEncodingKind::None) {
      found_text = true;
      merged = SourceLineEnd(run.fs, source, kind);
    }
    if (kind != TextEncodingKind::Ansi) all_ansi = false;
    if (!all_ansi && found_text) break;
  }

  std::unique_ptr<NewOutput> work;
  bool stopped = false;
  Status s = NewOutput::Create(run.fs, output, &work);
  if (s.ok()) {
    std::unique_ptr<WritableFile> file = work->TakeWriter();
    if (all_ansi) {
      s = MergeByLines(run, std::move(file), work->path(), *blank_lines, merged, &stopped);
    } else {
      s = MergeAsUtf8(run, file.get(), *blank_lines, merged, &stopped);
      if (s.ok() && !stopped) s = file->Close();
    }
  }
  // What was written goes with `work`: the old output stays as it was.
  if (s.ok() && stopped) return StopRunWithoutOutput(run);
  if (s.ok()) s = work->Finish(output);
  if (!s.ok()) {
    // A source that could not be read is named as it is; anything else went
    // wrong on the way to the output.
    const bool source = std::find(run.files.begin(), run.files.end(), s.path()) != run.files.end();
    return ReportFailure(run, source ? s : AsFailureOf(s, output));
  }
  run.host.SetBusy(false);
  return OperationResult::kCompleted;
}

// The option button, its panel and what the run reads.
namespace {

constexpr ControlSpec kMergeControls[] = {
    control::Text("txtUniteFile"),
    control::Text("TxtUniteBlankLines", u"0"),
};

}  // namespace

KELVARO_OPERATION(merge) = {
    .id = 1,
    .cli_name = "merge",
    .caption = u"文本文件合并",
    .rewrites_listed_files = false,
    .run = RunMerge,
    .controls = kMergeControls,
};

}  // namespace kelvaro
