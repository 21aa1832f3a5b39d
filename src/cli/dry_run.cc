/*
 * Turns the preview of a run into text on a stream, as a diff or as a summary table. The diff goes
 * out file by file while the lines are compared, so a failure leaves the output of the earlier
 * files already written. The summary counts every file first, because its columns need the largest
 * values, and writes nothing when a count fails. A rewritten file without a difference is left out
 * of both, while a file created or removed empty is still reported.
 */
#include "cli/dry_run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/file_system.h"
#include "core/line_diff.h"
#include "history/run_preview.h"

namespace kelvaro::cli {
namespace {

constexpr std::size_t kStatGraphWidth = 40;

std::string ShownPath(const std::string& path, const std::string& current_folder) {
  if (current_folder.empty()) return path;
  std::string folder = current_folder;
  // The slash keeps the match to whole folder names: with "/home/u", "/home/u/a.txt" becomes
  // "a.txt" but "/home/user/a.txt" stays in full. The folder "/" already ends in one and gets no
  // second.
  if (folder.back() != '/') folder += '/';
  return path.starts_with(folder) ? path.substr(folder.size()) : path;
}

// The patch's name of a side: "a/x.txt" below the current folder, the full
// path elsewhere, /dev/null for a side that is not there.
std::string SideName(char side, const std::string& shown, bool present) {
  if (!present) return "/dev/null";
  if (!shown.empty() && shown.front() == '/') return shown;
  return std::string(1, side) + "/" + shown;
}

Status WriteStat(const std::vector<PreviewedFile>& files, FileSystem* fs,
                 const DryRunOptions& options, std::ostream& out) {
  struct Row {
    std::string name;
    std::uint64_t insertions, deletions;
  };
  std::vector<Row> rows;
  for (const PreviewedFile& file : files) {
    ChangeCounts c;
    Status s = CountPreviewedChanges(fs, file, &c);
    if (!s.ok()) return s;
    if (c == ChangeCounts{} && file.change == PreviewedFile::Change::kRewritten) continue;
    // A changed line counts on both sides, as a diff shows it once with "-" and once with "+": 3
    // changed, 2 added and 1 removed give 5 insertions and 4 deletions.
    rows.push_back(
        {ShownPath(file.path, options.current_folder), c.changed + c.added, c.changed + c.removed});
  }
  std::size_t name_width = 0, number_width = 1;
  std::uint64_t most = 0, insertions = 0, deletions = 0;
  for (const Row& row : rows) {
    name_width = std::max(name_width, row.name.size());
    number_width = std::max(number_width, std::to_string(row.insertions + row.deletions).size());
    most = std::max(most, row.insertions + row.deletions);
    insertions += row.insertions;
    deletions += row.deletions;
  }
  for (const Row& row : rows) {
    const std::uint64_t total = row.insertions + row.deletions;
    std::uint64_t plus = row.insertions, minus = row.deletions;
    // Multiplying before dividing keeps the integer share from dropping to 0 too early. With most
    // = 200, 150 insertions give 150 * 40 / 200 = 30 marks, and 3 give 0, raised to 1. Up to 40
    // changes, one mark stands for one line.
    if (most > kStatGraphWidth) {
      // Scaled as git scales: a change that is there shows at least one mark.
      plus = row.insertions == 0
                 ? 0
                 : std::max<std::uint64_t>(1, row.insertions * kStatGraphWidth / most);
      minus = row.deletions == 0
                  ? 0
                  : std::max<std::uint64_t>(1, row.deletions * kStatGraphWidth / most);
    }
    const std::string number = std::to_string(total);
    out << " " << row.name << std::string(name_width - row.name.size(), ' ') << " | "
        << std::string(number_width - number.size(), ' ') << number << " " << std::string(plus, '+')
        << std::string(minus, '-') << "\n";
  }
  out << " " << rows.size() << (rows.size() == 1 ? " file changed" : " files changed");
  // A side with no changes is left out unless both are 0; then both are printed, so the total line
  // names at least one count.
  if (insertions > 0 || deletions == 0) {
    out << ", " << insertions << (insertions == 1 ? " insertion(+)" : " insertions(+)");
  }
  if (deletions > 0 || insertions == 0) {
    out << ", " << deletions << (deletions == 1 ? " deletion(-)" : " deletions(-)");
  }
  out << "\n";
  return Status::OK();
}

}  // namespace

std::string_view EncodingName(TextEncodingKind kind) {
  switch (kind) {
    case TextEncodingKind::Ansi:
      return "GBK (code page 936)";
    case TextEncodingKind::Utf8:
      return "UTF-8";
    case TextEncodingKind::Utf8Bom:
      return "UTF-8 with BOM";
    case TextEncodingKind::Utf16Le:
      return "UTF-16LE";
    case TextEncodingKind::Utf16Be:
      return "UTF-16BE";
    case TextEncodingKind::None:
      break;
  }
  return "not text";
}

Status WriteDryRun(RunPreview& preview, FileSystem* fs, const DryRunOptions& options,
                   std::ostream& out) {
  const std::vector<PreviewedFile> files = preview.Files();
  if (options.stat) return WriteStat(files, fs, options, out);
  const bool text = options.form == DryRunForm::kText;
  for (const PreviewedFile& file : files) {
    const std::string shown = ShownPath(file.path, options.current_folder);
    if (text && file.change == PreviewedFile::Change::kCreated) {
      out << "new file " << shown << " (" << file.size_after << " bytes, "
          << EncodingName(file.kind) << ")\n";
      continue;
    }
    std::unique_ptr<LineSource> old_lines, new_lines;
    Status s = OpenPreviewedLines(fs, file, text, &old_lines, &new_lines);
    if (!s.ok()) return s;
    bool header_written = false;
    // The header waits for the first bytes of the diff, so a file without differences prints none.
    // The lambda holds references to this iteration's variables, so the sink that calls it must
    // not outlive the iteration.
    const auto write = [&](std::string_view bytes) {
      if (!header_written) {
        header_written = true;
        // Before the "---" line, where patch and git apply skip what they
        // do not know.
        out << "Kelvaro-Encoding: " << shown << ": " << EncodingName(file.kind) << "\n";
        out << "--- " << SideName('a', shown, file.change != PreviewedFile::Change::kCreated)
            << "\n";
        out << "+++ " << SideName('b', shown, file.change != PreviewedFile::Change::kRemoved)
            << "\n";
      }
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    UnifiedSink sink(fs, write);
    s = DiffLines(*old_lines, *new_lines, sink);
    // Finish() is called even after a failed comparison, but the comparison's error is the one
    // returned first. Bytes that Finish() passes to `write` still count for the header_written
    // test below.
    Status finished = sink.Finish();
    if (!s.ok()) return s;
    if (!finished.ok()) return finished;
    if (!header_written && file.change != PreviewedFile::Change::kRewritten) {
      // An empty file made or removed has no lines for a hunk.
      out << (file.change == PreviewedFile::Change::kCreated ? "new empty file "
                                                             : "removed empty file ")
          << shown << "\n";
    }
  }
  return Status::OK();
}

}  // namespace kelvaro::cli
