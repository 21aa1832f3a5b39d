// Column deletion: a range of character columns, the text after a marker,
// or the spaces at the start, the end or both ends of every line are removed.
//
// UTF-8 files take the whole-text path (cut at the file's line ends, the
// ending kept as it was); every other text file the line-stream path (every
// line ended with the file's line end), each routine with its own encoding
// for the files that are not UTF-8 (see LineFormFor). A binary file is left
// alone.
// A line longer than a part is cut as its parts come, never held whole.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/part_rewrite.h"
#include "core/text_encoding.h"
#include "operations/control_declarations.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/settings_values.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace {

enum class ColumnMode { kRange, kAfterMarker, kBothEnds, kLeading, kTrailing };

struct ColumnRule {
  explicit ColumnRule(ColumnMode m) : mode(m) {}
  ColumnMode mode;
  std::size_t first = 0;  // kRange: columns first..last, from 1, first <= last
  std::size_t last = 0;
  std::u16string marker;  // kAfterMarker
};

std::u16string_view TrimSpaces(std::u16string_view s, bool leading, bool trailing) {
  if (leading) {
    const std::size_t at = s.find_first_not_of(u' ');
    s.remove_prefix(at == std::u16string_view::npos ? s.size() : at);
  }
  if (trailing) {
    const std::size_t at = s.find_last_not_of(u' ');
    s = s.substr(0, at == std::u16string_view::npos ? 0 : at + 1);
  }
  return s;
}

// Where in `line` the text after its first `columns` columns starts. A column
// is a code unit of the file. In a UTF-16 form a lone surrogate of the file
// comes out of the decoder as the escapes of its two bytes (core/codec.h),
// which start with `unit_escape`: they are one column, so that no range cuts
// a unit in half and shifts every unit after it. `unit_escape` is 0 in the
// other forms, where every code unit of the line is a column.
std::size_t ColumnEnd(std::u16string_view line, std::size_t columns, char16_t unit_escape) {
  if (unit_escape == 0) return std::min(columns, line.size());
  const auto escaped = [unit_escape](char16_t c) { return (c & 0xFF00) == unit_escape; };
  std::size_t at = 0;
  for (std::size_t n = 0; n < columns && at < line.size(); ++n) {
    // The escapes of a unit come in pairs, the first at an even place of
    // their run.
    at += escaped(line[at]) && at + 1 < line.size() && escaped(line[at + 1]) ? 2 : 1;
  }
  return at;
}

// The line after the rule; `scratch` holds it when it is not a piece of
// `line`.
std::u16string_view Apply(const ColumnRule& rule, std::u16string_view line, char16_t unit_escape,
                          std::u16string* scratch) {
  switch (rule.mode) {
    case ColumnMode::kRange: {
      const std::size_t begin = ColumnEnd(line, rule.first - 1, unit_escape);
      if (begin >= line.size()) return line;
      const std::size_t end = ColumnEnd(line, rule.last, unit_escape);
      if (end >= line.size()) return line.substr(0, begin);
      scratch->assign(line.substr(0, begin));
      scratch->append(line.substr(end));
      return *scratch;
    }
    case ColumnMode::kAfterMarker: {
      const std::size_t at = line.find(rule.marker);
      if (at == std::u16string_view::npos) return line;
      return line.substr(0, at + rule.marker.size());
    }
    case ColumnMode::kBothEnds:
      return TrimSpaces(line, true, true);
    case ColumnMode::kLeading:
      return TrimSpaces(line, true, false);
    case ColumnMode::kTrailing:
      return TrimSpaces(line, false, true);
  }
  return line;
}

bool BlankAfterTrimmingSpaces(std::u16string_view text) {
  return text.find_first_not_of(u' ') == std::u16string_view::npos;
}

std::optional<std::int32_t> ReadColumn(RunContext& run, std::string_view box) {
  std::optional<std::int32_t> n = ReadInt32OrRefuse(run, box);
  if (n && *n < 0) {
    run.host.ShowMessage(kInvalidNumberMessage, MessageIcon::kInformation);
    run.host.SetFocus(box);
    n.reset();
  }
  return n;
}

void RefuseZero(RunContext& run, std::string_view box) {
  run.host.ShowMessage(u"字符列序号从1开始！", MessageIcon::kInformation);
  run.settings.SetText(box, u"");
  run.host.SetFocus(box);
}

// Reads the selected mode's rule, checking only that mode's boxes. Nothing
// when no mode is selected or *refused (the message has been shown).
std::optional<ColumnRule> ReadRule(RunContext& run, bool* refused) {
  *refused = false;
  OperationSettings& settings = run.settings;
  int selected = -1;
  for (int i = 0; i < 5 && selected < 0; ++i) {
    if (settings.Checked("OptDelColumnMode(" + std::to_string(i) + ")")) selected = i;
  }
  if (selected == 1) {
    ColumnRule rule(ColumnMode::kAfterMarker);
    rule.marker = settings.Text("txtDelColumnFlag");
    if (rule.marker.empty()) {
      run.host.ShowMessage(u"请输入要删除的列的位置特征字符串！", MessageIcon::kInformation);
      run.host.SetFocus("txtDelColumnFlag");
      *refused = true;
      return std::nullopt;
    }
    return rule;
  }
  if (selected == 0) {
    *refused = true;
    for (std::string_view box : {"txtColumn1", "txtColumn2"}) {
      if (BlankAfterTrimmingSpaces(settings.Text(box))) {
        run.host.ShowMessage(u"请输入要删除的起始字符列序号！", MessageIcon::kInformation);
        run.host.SetFocus(box);
        return std::nullopt;
      }
    }
    std::int32_t columns[2];
    for (int i = 0; i < 2; ++i) {
      const std::string_view box = i == 0 ? "txtColumn1" : "txtColumn2";
      const std::optional<std::int32_t> n = ReadColumn(run, box);
      if (!n) return std::nullopt;
      if (*n == 0) {
        RefuseZero(run, box);
        return std::nullopt;
      }
      columns[i] = *n;
    }
    const std::int32_t one = columns[0], two = columns[1];
    *refused = false;
    ColumnRule rule(ColumnMode::kRange);
    // The boxes may be filled in either order.
    rule.first = static_cast<std::size_t>(std::min(one, two));
    rule.last = static_cast<std::size_t>(std::max(one, two));
    return rule;
  }
  switch (selected) {
    case 2:
      return ColumnRule(ColumnMode::kBothEnds);
    case 3:
      return ColumnRule(ColumnMode::kLeading);
    case 4:
      return ColumnRule(ColumnMode::kTrailing);
    default:
      return std::nullopt;
  }
}

// The line form for a file that is not UTF-8. The range routine reads code
// page 936 only for files found to be ANSI and UTF-16LE otherwise; the other
// routines UTF-16LE only for UTF-16LE files and code page 936 otherwise. A
// UTF-16BE file keeps its own byte order in both. An empty file (None) has no
// encoding to keep: read as code page 936, it stays empty, where UTF-16LE
// would give it a mark.
LineForm LineFormFor(ColumnMode mode, TextEncodingKind kind) {
  if (kind == TextEncodingKind::Utf16Be) return LineForm::kUnicodeBigEndian;
  if (mode == ColumnMode::kRange) {
    const bool ansi = kind == TextEncodingKind::Ansi || kind == TextEncodingKind::None;
    return ansi ? LineForm::kAnsi : LineForm::kUnicode;
  }
  return kind == TextEncodingKind::Utf16Le ? LineForm::kUnicode : LineForm::kAnsi;
}

// The rule applied to the lines of one file (a transform of
// core/part_rewrite.h): a line whole in one part as Apply gives it, one that
// comes in parts text part by text part, to the same result. Only what a
// part's edge may cut is held: an escape that may pair with the next unit,
// the marker's length less one, or a count of spaces that may end the line.
class ColumnDeletion {
 public:
  ColumnDeletion(const ColumnRule& rule, char16_t unit_escape)
      : rule_(rule), unit_escape_(unit_escape) {}

  std::u16string_view Whole(std::u16string_view line) {
    return Apply(rule_, line, unit_escape_, &scratch_);
  }

  template <typename Put>
  Status Start(Put&) {
    columns_ = 0;
    held_.clear();
    found_ = false;
    past_leading_ = false;
    spaces_ = 0;
    return Status::OK();
  }

  // Writes what the rule keeps of the next part's text through
  // put(std::u16string_view); `last` ends the line.
  template <typename Put>
  Status Take(std::u16string_view text, bool last, Put& put) {
    switch (rule_.mode) {
      case ColumnMode::kRange:
        return TakeRange(text, last, put);
      case ColumnMode::kAfterMarker:
        return TakeUpToMarker(text, last, put);
      case ColumnMode::kBothEnds:
        return TakeTrimmed(text, true, true, put);
      case ColumnMode::kLeading:
        return TakeTrimmed(text, true, false, put);
      case ColumnMode::kTrailing:
        return TakeTrimmed(text, false, true, put);
    }
    return Status::OK();
  }

 private:
  bool Escaped(char16_t c) const { return unit_escape_ != 0 && (c & 0xFF00) == unit_escape_; }

  // Columns are counted as ColumnEnd counts them, the two escapes of a unit
  // as one even when a part's edge falls between them.
  template <typename Put>
  Status TakeRange(std::u16string_view text, bool last, Put& put) {
    if (!held_.empty()) {
      joined_.assign(held_);
      joined_.append(text);
      held_.clear();
      text = joined_;
    }
    if (columns_ >= rule_.last) return put(text);
    kept_.clear();
    std::size_t at = 0;
    while (at < text.size() && columns_ < rule_.last) {
      std::size_t width = 1;
      if (Escaped(text[at])) {
        if (at + 1 == text.size() && !last) {
          held_.assign(text.substr(at));
          break;
        }
        if (at + 1 < text.size() && Escaped(text[at + 1])) width = 2;
      }
      if (columns_ + 1 < rule_.first) kept_.append(text.substr(at, width));
      at += width;
      ++columns_;
    }
    Status s = put(kept_);
    if (s.ok() && held_.empty()) s = put(text.substr(at));
    return s;
  }

  // Everything up to the end of the marker's first occurrence.
  template <typename Put>
  Status TakeUpToMarker(std::u16string_view text, bool last, Put& put) {
    if (found_) return Status::OK();
    joined_.assign(held_);
    joined_.append(text);
    held_.clear();
    const std::u16string_view searched(joined_);
    const std::size_t at = searched.find(rule_.marker);
    if (at != std::u16string_view::npos) {
      found_ = true;
      return put(searched.substr(0, at + rule_.marker.size()));
    }
    if (last) return put(searched);
    const std::size_t keep = std::min(searched.size(), rule_.marker.size() - 1);
    held_.assign(searched.substr(searched.size() - keep));
    return put(searched.substr(0, searched.size() - keep));
  }

  // Spaces at the line's start are dropped as they come; spaces that may be
  // its end are counted and written once something else follows them.
  template <typename Put>
  Status TakeTrimmed(std::u16string_view text, bool leading, bool trailing, Put& put) {
    if (leading && !past_leading_) {
      const std::size_t at = text.find_first_not_of(u' ');
      if (at == std::u16string_view::npos) return Status::OK();
      past_leading_ = true;
      text.remove_prefix(at);
    }
    if (!trailing) return put(text);
    const std::size_t end = text.find_last_not_of(u' ');
    if (end == std::u16string_view::npos) {
      spaces_ += text.size();
      return Status::OK();
    }
    static constexpr char16_t kSpaces[] =
        u"                                                                ";
    constexpr std::size_t kRun = std::size(kSpaces) - 1;
    while (spaces_ > 0) {
      const std::size_t n = std::min<std::uint64_t>(spaces_, kRun);
      Status s = put(std::u16string_view(kSpaces, n));
      if (!s.ok()) return s;
      spaces_ -= n;
    }
    spaces_ = text.size() - end - 1;
    return put(text.substr(0, end + 1));
  }

  const ColumnRule& rule_;
  char16_t unit_escape_;
  std::u16string scratch_;     // a whole line's result that is no piece of it
  std::uint64_t columns_ = 0;  // columns passed so far
  std::u16string held_;
  std::u16string joined_;
  std::u16string kept_;
  bool found_ = false;
  bool past_leading_ = false;
  std::uint64_t spaces_ = 0;  // spaces not yet written, maybe the line's end
};

Status DeleteInLines(RunContext& run, const ColumnRule& rule, const std::string& path,
                     LineForm form, LineEnds ends) {
  const bool wide = form == LineForm::kUnicode || form == LineForm::kUnicodeBigEndian;
  ColumnDeletion deletion(rule, wide ? EscapeBase(CharsetForForm(form)) : 0);
  return RewriteLinesInParts(run.fs, path, form, ends, deletion);
}

Status DeleteInText(RunContext& run, const ColumnRule& rule, const std::string& path,
                    TextEncodingKind kind, LineEnds ends) {
  ColumnDeletion deletion(rule, 0);
  return RewritePiecesInParts(run.fs, path, kind, ends, deletion,
                              [&run] { run.host.ProcessEvents(); });
}

// A missing or binary file is left alone; only an empty one goes on.
constexpr TextPaths kDeleteColumnsPaths = kUtf8WholeOthersByLines;

}  // namespace

OperationResult RunDeleteColumns(RunContext& run) {
  bool refused = false;
  ReadRule(run, &refused);
  if (refused) return OperationResult::kRefused;
  return ForEachListedFile(run, {}, [&](const std::string& path, std::size_t) -> FileStep {
    // The panel is read again for every file.
    const std::optional<ColumnRule> rule = ReadRule(run, &refused);
    if (refused) return FileStep::Refused();
    if (!rule) return Status::OK();
    return TakeTextPath(
        run, path, kDeleteColumnsPaths,
        [&](TextEncodingKind kind, LineEnds ends) {
          return DeleteInLines(run, *rule, path, LineFormFor(rule->mode, kind), ends);
        },
        [&](TextEncodingKind kind, LineEnds ends) {
          return DeleteInText(run, *rule, path, kind, ends);
        });
  });
}

// The option button, its panel and what the run reads.
namespace {

constexpr OptionMember kOptDelColumnMode[] = {
    {0, "OptDelColumnMode(0)"}, {1, "OptDelColumnMode(1)"}, {2, "OptDelColumnMode(2)"},
    {3, "OptDelColumnMode(3)"}, {4, "OptDelColumnMode(4)"},
};
constexpr ControlSpec kDeleteColumnsControls[] = {
    control::Options("OptDelColumnMode", kOptDelColumnMode, 0,
                     control::Saved(StoredAs::kCodedOption, "0")),
    control::Text("txtColumn1", u"1", control::Saved(StoredAs::kText, "1")),
    control::Text("txtColumn2", u"3", control::Saved(StoredAs::kText, "3")),
    control::Text("txtDelColumnFlag"),
};

}  // namespace

KELVARO_OPERATION(delete_columns) = {
    .id = 9,
    .cli_name = "delete-columns",
    .caption = u"删除指定列",
    .rewrites_listed_files = true,
    .run = RunDeleteColumns,
    .controls = kDeleteColumnsControls,
};

}  // namespace kelvaro
