// Replacement within lines: every occurrence of a text, or only its n-th
// occurrence in the whole file, is replaced by another text.
//
// UTF-8 files take the whole-text path (cut at the file's line ends, the
// ending kept as it was); code page 936 and UTF-16 files, each in its own
// byte order, the line-stream path (every line ended with the file's line
// end). A line that holds no occurrence goes back as its bytes, a CR that is
// text of a line in an LF file included. Files without a text kind
// (empty, missing or binary) are left alone.
// A line longer than a part is rewritten as its parts come, never held whole.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/case_fold.h"
#include "core/codec.h"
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
// the occurrence counter runs over all its lines. On the decoded text
// (char16_t), or on UTF-8 bytes (char) for a case-sensitive replacement of
// texts without surrogates: in UTF-8 such a text occurs in a line's bytes
// exactly where it occurs in the line's text (a well-formed sequence decodes
// to its character wherever it starts, an ill-formed byte to an escape that
// no such text holds), and a search resuming one byte after an occurrence
// finds what one resuming a character after it finds.
template <typename Unit>
class Replacer {
 public:
  using View = std::basic_string_view<Unit>;
  using Text = std::basic_string<Unit>;

  // `ignore_case` only on text.
  Replacer(std::int32_t n, View old_text, Text new_text, bool ignore_case)
      : n_(n), new_text_(std::move(new_text)), ignore_case_(ignore_case) {
    if constexpr (std::is_same_v<Unit, char16_t>) {
      if (ignore_case_) {
        FoldCaseInto(old_text, &old_text_);
        return;
      }
    }
    old_text_.assign(old_text);
  }

  // The processed line; a view of `line` itself when nothing changed.
  View Whole(View line) {
    if (old_text_.empty() || n_ == 0 || (n_ != kAll && counter_ > n_)) return line;
    View haystack = line;
    if constexpr (std::is_same_v<Unit, char16_t>) {
      if (ignore_case_) {
        FoldCaseInto(line, &folded_);
        haystack = folded_;
      }
    }
    return n_ == kAll ? ReplaceAll(line, haystack) : ReplaceNth(line, haystack);
  }

  // The same for a line given as the texts of its parts, in order
  // (core/line_parts.h: no part cuts a surrogate pair), written through
  // put(View) as they come. Only the last keyword length - 1
  // units, where an occurrence may start that the next part completes, wait
  // for it; case is folded part by part, which is folding the line.
  template <typename Put>
  Status Start(Put&) {
    held_.clear();
    held_folded_.clear();
    return Status::OK();
  }
  template <typename Put>
  Status Take(View text, bool last, Put& put) {
    if (old_text_.empty() || n_ == 0 || (n_ != kAll && counter_ > n_)) return put(text);
    joined_.assign(held_);
    joined_.append(text);
    const View line(joined_);
    View haystack = line;
    if constexpr (std::is_same_v<Unit, char16_t>) {
      if (ignore_case_) {
        FoldCaseInto(text, &folded_);
        held_folded_.append(folded_);
        haystack = held_folded_;
      }
    }
    std::size_t from = 0;  // what is before it has been written
    Status s;
    if (n_ == kAll) {
      for (std::size_t at = haystack.find(old_text_); s.ok() && at != View::npos;
           at = haystack.find(old_text_, from)) {
        s = put(line.substr(from, at - from));
        if (s.ok()) s = put(new_text_);
        from = at + old_text_.size();
      }
    } else {
      for (std::size_t at = haystack.find(old_text_); at != View::npos;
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
  View ReplaceAll(View line, View haystack) {
    std::size_t at = haystack.find(old_text_);
    if (at == View::npos) return line;
    result_.clear();
    std::size_t from = 0;
    for (; at != View::npos; at = haystack.find(old_text_, from)) {
      result_.append(line.substr(from, at - from));
      result_.append(new_text_);
      from = at + old_text_.size();
    }
    result_.append(line.substr(from));
    return result_;
  }

  // Each search starts one character after the previous occurrence, so
  // overlapping occurrences count.
  View ReplaceNth(View line, View haystack) {
    std::size_t at = haystack.find(old_text_);
    if (at == View::npos) return line;
    ++counter_;
    while (counter_ < n_) {
      const std::size_t next = haystack.find(old_text_, at + 1);
      if (next == View::npos) return line;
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
  Text old_text_;  // folded when ignoring case
  Text new_text_;
  bool ignore_case_;
  std::int64_t counter_ = 0;
  Text folded_;
  Text result_;
  Text held_;         // a part's last units, which the next may complete
  Text held_folded_;  // their folding, then that of the part taken
  Text joined_;
};

constexpr TextPaths kReplacePaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLines,
};

Status ReplaceInLines(RunContext& run, const std::string& path, std::int32_t n) {
  const std::u16string old_text = run.settings.Text("txtReplaceOld");
  const std::u16string new_text = run.settings.Text("txtReplaceNew");
  const bool ignore_case = run.settings.Checked("chkReplaceCompare");
  Replacer<char16_t> replacer(n, old_text, new_text, ignore_case);
  const auto before_replace = [&run] { run.host.ProcessEvents(); };
  return TakeTextPath(
      run, path, kReplacePaths,
      [&](TextEncodingKind kind, LineEnds ends) {
        return RewriteLinesInParts(run.fs, path, LineFormForKind(kind), ends, replacer);
      },
      [&](TextEncodingKind kind, LineEnds ends) {
        const bool utf8 = kind == TextEncodingKind::Utf8 || kind == TextEncodingKind::Utf8Bom;
        if (utf8 && !ignore_case && !HasSurrogate(old_text) && !HasSurrogate(new_text)) {
          Replacer<char> on_bytes(n, TextToUtf8(old_text), TextToUtf8(new_text), false);
          return RewritePiecesInParts<char>(run.fs, path, kind, ends, on_bytes, before_replace);
        }
        return RewritePiecesInParts(run.fs, path, kind, ends, replacer, before_replace);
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
