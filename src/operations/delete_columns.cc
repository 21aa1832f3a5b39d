// Column deletion: a range of character columns, the text after a marker,
// or the spaces at the start, the end or both ends of every line are removed.
//
// UTF-8 files take the whole-text path (cut at CR LF, the ending kept as it
// was); every other text file the line-stream path, each routine with its
// own encoding for the files that are not UTF-8 (see LineFormFor). A binary
// file is left alone.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_rewrite.h"
#include "core/line_stream.h"
#include "core/piece_rewrite.h"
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
// page 936 only for files found to be ANSI and UTF-16LE otherwise (an empty
// file too); the other routines UTF-16LE only for UTF-16LE files and code
// page 936 otherwise. A UTF-16BE file keeps its own byte order in both.
LineForm LineFormFor(ColumnMode mode, TextEncodingKind kind) {
  if (kind == TextEncodingKind::Utf16Be) return LineForm::kUnicodeBigEndian;
  if (mode == ColumnMode::kRange) {
    return kind == TextEncodingKind::Ansi ? LineForm::kAnsi : LineForm::kUnicode;
  }
  return kind == TextEncodingKind::Utf16Le ? LineForm::kUnicode : LineForm::kAnsi;
}

Status DeleteInLines(RunContext& run, const ColumnRule& rule, const std::string& path,
                     LineForm form) {
  const bool wide = form == LineForm::kUnicode || form == LineForm::kUnicodeBigEndian;
  const char16_t unit_escape = wide ? EscapeBase(CharsetForForm(form)) : 0;
  std::u16string scratch;
  return RewriteLines(run.fs, path, form, [&](const std::u16string& line, LineWriter& out) {
    return out.WriteLine(Apply(rule, line, unit_escape, &scratch));
  });
}

Status DeleteInText(RunContext& run, const ColumnRule& rule, const std::string& path,
                    TextEncodingKind kind) {
  std::u16string piece;
  std::u16string scratch;
  return RewritePieces(
      run.fs, path, kind,
      [&](PieceReader& in, PieceWriter& out) {
        std::string_view bytes;
        while (in.Next(&piece, &bytes)) {
          const std::u16string_view result = Apply(rule, piece, 0, &scratch);
          Status s = out.StartPiece();
          // A piece that stays whole goes back as the bytes it came from.
          if (s.ok()) {
            s = result.data() == piece.data() && result.size() == piece.size()
                    ? out.WriteBytes(bytes)
                    : out.Write(result);
          }
          if (!s.ok()) return s;
        }
        return Status::OK();
      },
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
        run.fs, path, kDeleteColumnsPaths,
        [&](TextEncodingKind kind) {
          return DeleteInLines(run, *rule, path, LineFormFor(rule->mode, kind));
        },
        [&](TextEncodingKind kind) { return DeleteInText(run, *rule, path, kind); });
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
