// Line search: lists the lines in which a keyword occurs exactly N times.
// Files are only read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "operations/host.h"
#include "operations/keyword_count.h"
#include "operations/operation_settings.h"
#include "operations/operations.h"
#include "operations/settings_values.h"

namespace kelvaro {

namespace {

struct Search {
  KeywordCounter counter;
  std::int32_t n;
  std::u16string result;  // the text of txtSearchResult
  std::int64_t matches = 0;
};

template <typename Integer>
void AppendDecimal(Integer value, std::u16string* text) {
  for (char c : std::to_string(value)) *text += static_cast<char16_t>(c);
}

void TestLine(Search& search, std::u16string_view path, std::uint64_t number,
              std::u16string_view line) {
  if (!search.counter.Matches(line, search.n, kExactly)) return;
  search.result += u"文件：";
  search.result += path;
  search.result += u" 第";
  AppendDecimal(number, &search.result);
  search.result += u"行找到：";
  search.result += line;
  search.result += u"\r\n";
  ++search.matches;
}

Status SearchFile(RunContext& run, const std::string& path, Search& search) {
  const TextEncodingKind kind = DetectTextEncoding(path, run.fs);
  // The detector says None for a missing file too; that one is skipped.
  if (kind == TextEncodingKind::None && !run.fs->FileExists(path)) return Status::OK();
  const std::u16string shown_path = Utf8ToText(path);

  if (kind == TextEncodingKind::Ansi || kind == TextEncodingKind::Utf16Le) {
    std::unique_ptr<LineReader> reader;
    Status s = LineReader::Open(
        run.fs, path, kind == TextEncodingKind::Ansi ? LineForm::kAnsi : LineForm::kUnicode,
        &reader);
    if (!s.ok()) return s;
    std::u16string line;
    std::uint64_t number = 0;
    while (reader->ReadLine(&line)) TestLine(search, shown_path, ++number, line);
    return reader->status();
  }

  // Every other kind is read whole through its own charset (a UTF-16BE file
  // as big-endian) and cut at every CR LF.
  std::u16string text;
  Status s = ReadAllText(run.fs, path, kind, &text);
  if (!s.ok()) return s;
  // The pieces of SplitLines, as views: a final CR LF gives a last, empty
  // piece; an empty text gives none.
  const std::u16string_view view(text);
  std::uint64_t number = 0;
  for (std::size_t start = 0; !view.empty();) {
    const std::size_t cr = view.find(u"\r\n", start);
    const std::size_t end = cr == std::u16string_view::npos ? view.size() : cr;
    TestLine(search, shown_path, ++number, view.substr(start, end - start));
    if (cr == std::u16string_view::npos) break;
    start = end + 2;
  }
  return Status::OK();
}

}  // namespace

OperationResult RunFind(RunContext& run) {
  run.completion_message = u"查找完成！";
  const std::u16string keyword = run.settings.Text("txtSearchKey");
  if (keyword.empty()) {
    run.host.ShowMessage(u"请输入要查询的内容！", MessageIcon::kInformation);
    run.host.SetFocus("txtSearchKey");
    return OperationResult::kRefused;
  }
  const std::optional<std::int32_t> n = ReadInt32OrRefuse(run, "txtSearchCount");
  if (!n) return OperationResult::kRefused;
  // A line without the keyword is never listed: N counts from 1.
  if (*n < 1) return OperationResult::kRefused;

  run.host.SetBusy(true);
  Search search{KeywordCounter(keyword, run.settings.Checked("ChkTxtCompare")), *n,
                u"查找结果：\r\n"};
  run.settings.SetText("txtSearchResult", search.result);
  for (const std::string& path : run.files) {
    Status s = SearchFile(run, path, search);
    if (!s.ok()) {
      run.settings.SetText("txtSearchResult", search.result);
      return ReportFailure(run, s);
    }
  }
  run.settings.SetText("txtSearchResult", search.result);

  run.completion_message = u"查找完成！\r\n共找到匹配行：";
  AppendDecimal(search.matches, &run.completion_message);
  run.host.SetBusy(false);
  return OperationResult::kCompleted;
}

}  // namespace kelvaro
