// Replacement within lines: every occurrence of a text, or only its n-th
// occurrence in the whole file, is replaced by another text.
//
// UTF-8 files take the whole-text path (cut at CR LF, the ending kept as it
// was); code page 936 and UTF-16 files, each in its own byte order, the
// line-stream path (every line ended with CR LF). Files without a text kind
// (empty, missing or binary) are left alone.
// A line longer than a part is rewritten as its parts come, never held whole.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/case_fold.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/part_rewrite.h"
#include "core/text_encoding.h"
#include "operations/control_declarations.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/keyword_count.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/settings_values.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace {

constexpr std::int32_t kAll = -1;

// n from CmbReplaceN: kAll for "所有", else its number. A box that holds no
// number from 0 up refuses the run (message shown, focus in the box).
std::optional<std::int32_t> ReadOccurrence(RunContext& run) {
  if (run.settings.Text("CmbReplaceN") == u"所有") return kAll;
  std::optional<std::int32_t> n = ReadInt32OrRefuse(run, "CmbReplaceN");
  if (n && *n < 0) {
    run.host.ShowMessage(kInvalidNumberMessage, MessageIcon::kInformation);
    run.host.SetFocus("CmbReplaceN");
    n.reset();
  }
  return n;
}

// The replacement of one file, a transform of its lines (core/part_rewrite.h);
// the occurrence counter runs over all its lines.
class Replacer {
 public:
  Replacer(std::int32_t n, std::u16string_view old_text, std::u16string new_text, bool ignore_case)
      : n_(n), new_text_(std::move(new_text)), ignore_case_(ignore_case) {
    if (ignore_case_) {
      FoldCaseInto(old_text, &old_text_);
    } else {
      old_text_.assign(old_text);
    }
  }

  // The processed line; a view of `line` itself when nothing changed.
  std::u16string_view Whole(std::u16string_view line) {
    if (old_text_.empty() || n_ == 0 || (n_ != kAll && counter_ > n_)) return line;
    std::u16string_view haystack = line;
    if (ignore_case_) {
      FoldCaseInto(line, &folded_);
      haystack = folded_;
    }
    return n_ == kAll ? ReplaceAll(line, haystack) : ReplaceNth(line, haystack);
  }

  // The same for a line given as the texts of its parts, in order
  // (core/line_parts.h: no part cuts a surrogate pair), written through
  // put(std::u16string_view) as they come. Only the last keyword length - 1
  // units, where an occurrence may start that the next part completes, wait
  // for it; case is folded part by part, which is folding the line.
  template <typename Put>
  Status Start(Put&) {
    held_.clear();
    held_folded_.clear();
    return Status::OK();
  }
  template <typename Put>
  Status Take(std::u16string_view text, bool last, Put& put) {
    if (old_text_.empty() || n_ == 0 || (n_ != kAll && counter_ > n_)) return put(text);
    joined_.assign(held_);
    joined_.append(text);
    const std::u16string_view line(joined_);
    std::u16string_view haystack = line;
    if (ignore_case_) {
      FoldCaseInto(text, &folded_);
      held_folded_.append(folded_);
      haystack = held_folded_;
    }
    std::size_t from = 0;  // what is before it has been written
    Status s;
    if (n_ == kAll) {
      for (std::size_t at = haystack.find(old_text_); s.ok() && at != std::u16string_view::npos;
           at = haystack.find(old_text_, from)) {
        s = put(line.substr(from, at - from));
        if (s.ok()) s = put(new_text_);
        from = at + old_text_.size();
      }
    } else {
      for (std::size_t at = haystack.find(old_text_); at != std::u16string_view::npos;
           at = haystack.find(old_text_, at + 1)) {
        if (++counter_ < n_) continue;
        ++counter_;  // nothing more is replaced in this file
        s = put(line.substr(0, at));
        if (s.ok()) s = put(new_text_);
        if (s.ok()) s = put(line.substr(at + old_text_.size()));
        held_.clear();
        held_folded_.clear();
        return s;
      }
    }
    if (!s.ok()) return s;
    const std::size_t wait = last ? 0 : std::min(line.size() - from, old_text_.size() - 1);
    const std::size_t held_at = line.size() - wait;
    s = put(line.substr(from, held_at - from));
    held_.assign(line.substr(held_at));
    if (ignore_case_) held_folded_.erase(0, held_at);
    return s;
  }

 private:
  // Left to right, each search resuming behind the replaced occurrence.
  std::u16string_view ReplaceAll(std::u16string_view line, std::u16string_view haystack) {
    std::size_t at = haystack.find(old_text_);
    if (at == std::u16string_view::npos) return line;
    result_.clear();
    std::size_t from = 0;
    for (; at != std::u16string_view::npos; at = haystack.find(old_text_, from)) {
      result_.append(line.substr(from, at - from));
      result_.append(new_text_);
      from = at + old_text_.size();
    }
    result_.append(line.substr(from));
    return result_;
  }

  // Each search starts one character after the previous occurrence, so
  // overlapping occurrences count.
  std::u16string_view ReplaceNth(std::u16string_view line, std::u16string_view haystack) {
    std::size_t at = haystack.find(old_text_);
    if (at == std::u16string_view::npos) return line;
    ++counter_;
    while (counter_ < n_) {
      const std::size_t next = haystack.find(old_text_, at + 1);
      if (next == std::u16string_view::npos) return line;
      at = next;
      ++counter_;
    }
    ++counter_;  // nothing more is replaced in this file
    result_.assign(line.substr(0, at));
    result_.append(new_text_);
    result_.append(line.substr(at + old_text_.size()));
    return result_;
  }

  std::int32_t n_;
  std::u16string old_text_;  // folded when ignoring case
  std::u16string new_text_;
  bool ignore_case_;
  std::int64_t counter_ = 0;
  std::u16string folded_;
  std::u16string result_;
  std::u16string held_;         // a part's last units, which the next may complete
  std::u16string held_folded_;  // their folding, then that of the part taken
  std::u16string joined_;
};

constexpr TextPaths kReplacePaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLines,
};

Status ReplaceInLines(RunContext& run, const std::string& path, std::int32_t n) {
  Replacer replacer(n, run.settings.Text("txtReplaceOld"), run.settings.Text("txtReplaceNew"),
                    run.settings.Checked("chkReplaceCompare"));
  return TakeTextPath(
      run.fs, path, kReplacePaths,
      [&](TextEncodingKind kind) {
        return RewriteLinesInParts(run.fs, path, LineFormForKind(kind), replacer);
      },
      [&](TextEncodingKind kind) {
        return RewritePiecesInParts(run.fs, path, kind, replacer,
                                    [&run] { run.host.ProcessEvents(); });
      });
}

}  // namespace

OperationResult RunReplace(RunContext& run) {
  if (!ReadOccurrence(run)) return OperationResult::kRefused;
  return ForEachListedFile(run, {}, [&run](const std::string& path, std::size_t) -> FileStep {
    // The panel is read again for every file.
    const std::optional<std::int32_t> n = ReadOccurrence(run);
    if (!n) return FileStep::Refused();
    return ReplaceInLines(run, path, *n);
  });
}

// The option button, its panel and what the run reads.
namespace {

// The combo box's list holds only "所有"; it is read by its text.
constexpr ControlSpec kReplaceControls[] = {
    control::Text("CmbReplaceN", u"", control::Saved(StoredAs::kText, "")),
    control::Text("txtReplaceOld", u"", control::Saved(StoredAs::kText, "")),
    control::Text("txtReplaceNew", u"", control::Saved(StoredAs::kText, "")),
    control::Check("chkReplaceCompare", control::Saved(StoredAs::kCheck, "0")),
};

}  // namespace

KELVARO_OPERATION(replace) = {
    .id = 8,
    .cli_name = "replace",
    .caption = u"行内容替换",
    .rewrites_listed_files = true,
    .run = RunReplace,
    .controls = kReplaceControls,
};

}  // namespace kelvaro
