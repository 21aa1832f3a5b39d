// Content statistics: lines and characters of every listed file, written
// into a report, an HTML table or plain text, that is opened after the
// completion message. No listed file is changed.
//
// UTF-8 files are counted over their whole decoded text (its line ends are
// the lines: CR LF pairs, or every LF in an LF file; line breaks count as
// characters); every other file line by line, in code page 936, UTF-16LE or
// UTF-16BE (a file of no text kind as code page 936). Both are counted on
// the bytes, without decoding what needs none (core/char_count.h), to the
// same numbers. A file is counted as it is, whatever line ends the run would
// write. The report is code page 936
// text; what that code page cannot hold is a numeric character reference in
// HTML and "?" in text. It is written through a work file and takes its place
// only when complete.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/char_count.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/path_helpers.h"
#include "core/same_file.h"
#include "core/stream_block.h"
#include "core/text_encoding.h"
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

namespace kelvaro {

namespace {

constexpr int kItems = 5;

constexpr std::array<std::u16string_view, kItems> kHeadings = {
    u"<th>行数</th>", u"<th>字数</th>", u"<th>字符数</th>", u"<th>非空白字数</th>",
    u"<th>非空白字符数</th>"};
constexpr std::array<std::u16string_view, kItems> kLabels = {u"行", u"字", u"字符", u"非空白字",
                                                             u"非空白字符"};

constexpr std::u16string_view kCellEnd = u"</td>";

constexpr std::u16string_view kHtmlHead =
    u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
    u"</head><body><h2>统计结果：</h2><table border=\"1\"><tr><th>文件</th>";

std::string CheckBoxName(int i) { return "ChkCount(" + std::to_string(i) + ")"; }

struct Counts {
  std::uint64_t lines = 0;
  std::uint64_t characters = 0;
  std::uint64_t non_blank = 0;

  std::uint64_t Item(int i) const {
    switch (i) {
      case 0:
        return lines;
      case 1:
        return characters;
      case 2:
        return 2 * characters;
      case 3:
        return non_blank;
      default:
        return 2 * non_blank;
    }
  }
};

// The file's bytes after its mark, counted in blocks; a sequence or a CR LF
// pair cut between two blocks counts as a whole.
Status TallyFile(RunContext& run, const std::string& path, Charset charset, TextTally* tally) {
  std::unique_ptr<SequentialFile> file;
  Status s = run.fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  const std::size_t block = StreamBlockBytes();
  AlignedBuffer buffer(block + CharCounter::kMostLeft);
  CharCounter counter(charset);
  const std::string_view mark = CharsetMark(charset);
  std::size_t left = 0;
  bool at_start = true;
  for (;;) {
    std::size_t got = 0;
    s = file->Read(block, buffer.data() + left, &got);
    if (!s.ok()) return s;
    std::string_view bytes(buffer.data(), left + got);
    if (at_start) {
      // A read may stop inside the mark.
      if (got != 0 && bytes.size() < mark.size() && mark.starts_with(bytes)) {
        left = bytes.size();
        continue;
      }
      if (bytes.starts_with(mark)) bytes.remove_prefix(mark.size());
      at_start = false;
    }
    const bool last = got == 0;
    const std::size_t counted = counter.Add(bytes, last);
    if (last) break;
    left = bytes.size() - counted;
    std::memmove(buffer.data(), bytes.data() + counted, left);
  }
  *tally = counter.tally();
  return Status::OK();
}

// Appends `text` in code page 936; a character it cannot hold becomes a
// numeric character reference (HTML) or "?".
void AppendReportBytes(std::u16string_view text, bool html, std::string* bytes) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 1;
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      width = 2;
    }
    const std::u16string_view unit = text.substr(i, width);
    i += width;
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
      continue;
    }
    const std::size_t before = bytes->size();
    EncodeText(Charset::Gb2312, unit, bytes);
    const bool lost = bytes->size() == before + 1 && (*bytes)[before] == '?';
    if (!lost) continue;
    bytes->resize(before);
    if (!html) {
      bytes->push_back('?');
      continue;
    }
    // A lone surrogate (an undecodable byte of a file name) is no character.
    const char32_t shown = (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
    *bytes += "&#" + std::to_string(shown) + ";";
  }
}

std::u16string EscapedForHtml(std::u16string_view text) {
  std::u16string escaped;
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        escaped += u"&amp;";
        break;
      case u'<':
        escaped += u"&lt;";
        break;
      case u'>':
        escaped += u"&gt;";
        break;
      case u'"':
        escaped += u"&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void AppendDecimal(std::uint64_t value, std::u16string* text) {
  for (char c : std::to_string(value)) text->push_back(static_cast<char16_t>(c));
}

bool IsHtmlReport(const std::string& path) {
  std::string extension = ExtensionPart(path);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return extension == ".html" || extension == ".htm";
}

// Whether the report would be written over a file of the list, by its own
// name or another name of it.
bool NamesListedFile(const std::string& report, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (IsSameFile(report, file)) return true;
  }
  return false;
}

class Report {
 public:
  Report(WritableFile* file, bool html) : file_(file), html_(html) {}

  // Writes `text` as one line of the report.
  Status WriteLine(std::u16string_view text) {
    std::string bytes;
    AppendReportBytes(text, html_, &bytes);
    bytes += "\r\n";
    return file_->Append(bytes);
  }

 private:
  WritableFile* file_;
  bool html_;
};

void EnableCheckBoxes(RunContext& run, bool enabled) {
  for (int i = 0; i < kItems; ++i) run.settings.SetEnabled(CheckBoxName(i), enabled);
}

// A missing file has nothing to count and gets no row; an empty or binary one
// is counted as code page 936 lines.
constexpr TextPaths kCountPaths = kUtf8WholeOthersByLinesEveryFile;

Status CountFile(RunContext& run, const std::string& path, Counts* counts, bool* counted) {
  *counted = false;
  PathChoice choice;
  Status chosen = ChooseTextPath(run, path, kCountPaths, &choice);
  if (!chosen.ok()) return chosen;
  if (choice.path == TextPath::kLeaveAlone) return Status::OK();
  const LineEnd file_end = choice.ends.file;
  const bool whole = choice.path == TextPath::kWholeText;
  TextTally tally;
  Status s = TallyFile(
      run, path, whole ? Charset::Utf8 : CharsetForForm(LineFormForKind(choice.kind)), &tally);
  if (!s.ok()) return s;
  if (whole) {
    // Every unit is a character, the line ends' too; in an LF file every LF
    // ends a line, in a CR LF file only a CR LF pair.
    counts->lines = file_end == LineEnd::kLf ? tally.lfs : tally.cr_lfs;
    counts->characters = tally.units;
  } else {
    // The line stream ends a line at every LF and drops it, with the CR
    // before it in a CR LF file; a last line without terminator counts.
    counts->lines = tally.lfs + (tally.open_line ? 1 : 0);
    counts->characters = tally.units - tally.lfs - (file_end == LineEnd::kCrLf ? tally.cr_lfs : 0);
  }
  counts->non_blank = counts->characters - tally.blanks;
  *counted = s.ok();
  return s;
}

// The selected items of a row, in index order: "<td>n</td>" each, or a TAB,
// the number and the item's label.
void AppendCells(const Counts& counts, const std::array<bool, kItems>& selected, bool html,
                 std::u16string* row) {
  for (int i = 0; i < kItems; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (!selected[at]) continue;
    *row += html ? u"<td>" : u"\t";
    AppendDecimal(counts.Item(i), row);
    *row += html ? kCellEnd : kLabels[at];
  }
}

// *stopped tells that the user stopped the run before a file; the report is
// then not put in place.
Status WriteReport(RunContext& run, const std::string& report_path, bool html,
                   const std::array<bool, kItems>& selected, bool* stopped) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return AsFailureOf(s, report_path);
  std::unique_ptr<WritableFile> file = work->TakeWriter();
  Report report(file.get(), html);

  Counts totals;
  std::u16string pending;
  if (html) {
    pending = kHtmlHead;
    for (int i = 0; i < kItems; ++i) {
      if (selected[static_cast<std::size_t>(i)]) pending += kHeadings[static_cast<std::size_t>(i)];
    }
    pending += u"</tr>";
  } else {
    pending = u"统计结果：\r\n";
  }
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (!ContinueWithFile(run, i)) {
      *stopped = true;
      return Status::OK();
    }
    const std::string& path = run.files[i];
    bool take = false;
    s = TakeListedFile(run, path, &take);
    if (!s.ok()) return s;
    if (!take) continue;
    Counts counts;
    bool counted = false;
    s = CountFile(run, path, &counts, &counted);
    if (!s.ok()) return AsFailureOf(s, path);
    if (!counted) continue;
    totals.lines += counts.lines;
    totals.characters += counts.characters;
    totals.non_blank += counts.non_blank;

    const std::u16string shown_path = Utf8ToText(path);
    pending += html ? u"<tr><td>" + EscapedForHtml(shown_path) + u"</td>" : shown_path;
    AppendCells(counts, selected, html, &pending);
    if (html) pending += u"</tr>";
    s = report.WriteLine(pending);
    if (!s.ok()) return AsFailureOf(s, report_path);
    pending.clear();
    run.host.ProcessEvents();
  }

  pending += html ? u"<tr><td>合计</td>" : u"\r\n合计：";
  AppendCells(totals, selected, html, &pending);
  if (html) pending += u"</tr></table></body></html>";
  s = report.WriteLine(pending);
  Status closed = file->Close();
  if (s.ok()) s = closed;
  if (s.ok()) s = work->ReplaceTarget(report_path);
  return AsFailureOf(s, report_path);
}

}  // namespace

OperationResult RunCount(RunContext& run) {
  const std::u16string report_text = run.settings.Text("txtCount");
  if (report_text.find_first_not_of(u' ') == std::u16string::npos) {
    run.host.ShowMessage(u"请输入统计结果保存文件名称？", MessageIcon::kQuestion);
    run.host.OpenPicker("CmdCountOutFile");
    return OperationResult::kRefused;
  }
  std::array<bool, kItems> selected{};
  bool any = false;
  for (int i = 0; i < kItems; ++i) {
    selected[static_cast<std::size_t>(i)] = run.settings.Checked(CheckBoxName(i));
    any = any || selected[static_cast<std::size_t>(i)];
  }
  if (!any) {
    run.host.ShowMessage(u"请选择要统计的项目！", MessageIcon::kInformation);
    return OperationResult::kRefused;
  }
  const std::string report_path = TextToUtf8(report_text);
  if (RefuseOutputThatIsNotAFile(run, report_path, "txtCount")) return OperationResult::kRefused;
  if (NamesListedFile(report_path, run.files)) {
    run.host.ShowMessage(u"统计结果保存文件不能是待统计的文件，请另选文件名！",
                         MessageIcon::kInformation);
    run.host.SetFocus("txtCount");
    return OperationResult::kRefused;
  }

  // A report that could not be put in place would be found out only after
  // every file was counted.
  const std::string folder = FolderPart(report_path);
  if (!folder.empty() && !run.fs->FolderExists(folder)) {
    return ReportFailure(run, Status::FromErrno("打开", report_path, ENOENT));
  }

  run.completion_message = u"统计完成！";
  const bool html = IsHtmlReport(report_path);
  run.host.SetBusy(true);
  EnableCheckBoxes(run, false);
  bool stopped = false;
  Status s = WriteReport(run, report_path, html, selected, &stopped);
  EnableCheckBoxes(run, true);
  if (!s.ok()) return ReportFailure(run, s);
  if (stopped) return StopRunWithoutOutput(run);
  run.host.SetBusy(false);
  return OperationResult::kCompleted;
}

void OpenCountReport(RunContext& run) {
  // The completion message is modal: the box still names the report just
  // written.
  const std::string report_path = TextToUtf8(run.settings.Text("txtCount"));
  run.host.OpenReport(report_path, IsHtmlReport(report_path));
}

// The option button, its panel and what the run reads.
namespace {

constexpr ControlSpec kCountControls[] = {
    control::CheckBoxes("ChkCount", 5),
    control::Text("txtCount"),
};

}  // namespace

KELVARO_OPERATION(count) = {
    .id = 10,
    .cli_name = "count",
    .caption = u"内容统计",
    .rewrites_listed_files = false,
    .run = RunCount,
    .after_completion = OpenCountReport,
    .controls = kCountControls,
};

}  // namespace kelvaro
