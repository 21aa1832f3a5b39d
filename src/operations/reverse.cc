// Reverse line order: every listed file rewritten in place with its last line
// first. Ansi files take the line path (every written line ends with CR LF);
// Utf8, Utf8Bom and Utf16Le the whole-text path (CR LF only between lines, so a
// final CR LF turns into an empty first line). Other kinds are left alone.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/status.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "core/work_file.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/text_paths.h"

namespace kelvaro {
namespace {

// The bytes of a line ended by LF, without the LF and a CR just before it.
std::string_view WithoutLineEnd(std::string_view terminated) {
  if (!terminated.empty() && terminated.back() == '\r') terminated.remove_suffix(1);
  return terminated;
}

// The line path on the lines' bytes (see core/line_stream.h), cut as the line
// stream cuts them. The file is held once and its lines are found from the
// end backwards, so they need no list.
Status ReverseByLines(RunContext& run, const std::string& path) {
  std::string bytes;
  Status s = ReadFileToString(run.fs, path, &bytes);
  if (!s.ok()) return s;

  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), LineForm::kAnsi);
  const char* data = bytes.data();
  std::size_t end = bytes.size();
  // A last line without LF is written as it is, CR and all.
  if (end > 0 && data[end - 1] != '\n') {
    const void* lf = ::memrchr(data, '\n', end);
    const std::size_t start = lf ? static_cast<const char*>(lf) - data + 1 : 0;
    s = writer.WriteLineBytes(std::string_view(data + start, end - start));
    end = start;
  }
  // Here `end` is 0 or just past an LF.
  while (end > 0 && s.ok()) {
    const void* lf = end > 1 ? ::memrchr(data, '\n', end - 1) : nullptr;
    const std::size_t start = lf ? static_cast<const char*>(lf) - data + 1 : 0;
    s = writer.WriteLineBytes(WithoutLineEnd(std::string_view(data + start, end - 1 - start)));
    end = start;
  }
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  return work->ReplaceTarget(path);
}

// Mirrors the order of the CR LF separated lines of `text` in place, giving
// what joining the reversed lines of SplitLines(text) gives, without a second
// copy of the text: reversing everything reverses the order of the lines and
// each line's characters (a separator reads LF CR); reversing each line back
// and turning the separators round restores them. Surrogate pairs and UTF-8
// sequences are reversed twice, so they come out whole.
template <typename String>
void ReverseLinesInPlace(String* text) {
  using Char = typename String::value_type;
  const Char reversed_separator[] = {Char('\n'), Char('\r')};
  std::reverse(text->begin(), text->end());
  std::size_t start = 0;
  for (;;) {
    const std::size_t separator = text->find(reversed_separator, start, 2);
    const std::size_t end = separator == String::npos ? text->size() : separator;
    std::reverse(text->begin() + static_cast<std::ptrdiff_t>(start),
                 text->begin() + static_cast<std::ptrdiff_t>(end));
    if (separator == String::npos) return;
    (*text)[separator] = Char('\r');
    (*text)[separator + 1] = Char('\n');
    start = separator + 2;
  }
}

// UTF-8 decodes and encodes back to the very same bytes, whatever they are
// (core/codec.h), and a CR LF is never part of a sequence, so the lines of a
// UTF-8 file are reversed on its bytes: no text twice the file's size. The
// text of a UTF-16 file is no larger than its bytes; an odd last byte stays
// last.
Status ReverseWholeText(RunContext& run, const std::string& path, TextEncodingKind kind) {
  const auto before_replace = [&run] { run.host.ProcessEvents(); };
  if (kind == TextEncodingKind::Utf16Le) {
    std::u16string text;
    std::u16string odd_tail;
    Status s = ReadAllText(run.fs, path, kind, &text, &odd_tail);
    if (!s.ok()) return s;
    ReverseLinesInPlace(&text);
    text += odd_tail;
    return ReplaceFileText(run.fs, path, text, kind, before_replace);
  }

  std::string bytes;
  Status s = ReadFileToString(run.fs, path, &bytes);
  if (!s.ok()) return s;
  const std::string_view mark = CharsetMark(Charset::Utf8);
  if (std::string_view(bytes).starts_with(mark)) bytes.erase(0, mark.size());
  ReverseLinesInPlace(&bytes);

  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> file = work->TakeWriter();
  if (kind == TextEncodingKind::Utf8Bom) s = file->Append(mark);
  if (s.ok()) s = file->Append(bytes);
  Status closed = file->Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  before_replace();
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
        run.fs, path, kReversePaths, [&](TextEncodingKind) { return ReverseByLines(run, path); },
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
