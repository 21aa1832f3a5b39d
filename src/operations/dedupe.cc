// Duplicate line removal: every file rewritten with each distinct line once,
// at the place of its first occurrence. Lines compare exactly.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_set.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/work_file.h"
#include "operations/delete_lines.h"
#include "operations/file_loop.h"
#include "operations/host.h"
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

// The line-stream path (Ansi, Utf16Le): a line ends at CR LF or LF, and every
// kept line is written with CR LF, through a work file; the odd last byte of a
// UTF-16 file follows last.
Status DedupeLines(RunContext& run, const std::string& path, std::size_t row, LineForm form) {
  LineSet seen;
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
        seen.Add(lines[i], hashes[i]);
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
  seen.ForEach([&](std::u16string_view key) {
    if (!s.ok()) return;
    batch += key;
    batch += u"\r\n";
    if (++in_batch == kLinesPerWrite) {
      s = writer.Write(batch);
      batch.clear();
      in_batch = 0;
      run.host.ProcessEvents();
    }
  });
  if (s.ok()) s = writer.Write(batch);
  if (s.ok()) s = writer.WriteBytes(odd_byte);
  if (!s.ok()) return s;
  s = writer.Close();
  if (!s.ok()) return s;
  return work->ReplaceTarget(path);
}

// The whole-text path (Utf8, Utf8Bom): pieces between CR LF, filtered as the
// line deletion filters them. A final CR LF gives an empty last piece, which
// is dropped like any other repeat. The pieces are read in blocks and each is
// handed to the set, which keeps its own copy of what it needs.
Status DedupeText(RunContext& run, const std::string& path, TextEncodingKind kind) {
  LineSet seen;
  return delete_lines::RewriteWholeText(
      run, path, kind, [&seen](std::u16string_view line) { return seen.Add(line); });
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

}  // namespace kelvaro
