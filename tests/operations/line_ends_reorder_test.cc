// Reverse, dedupe, sort and common lines keep each file's line ends: an LF
// file comes back with LF, its CR before an LF staying text; a CR LF file as
// it always did; and on the whole-text path the final line end ends the last
// line, so that no empty line is moved, kept or found common because of it.
// 甲 jia, 乙 yi and 丙 bing sort 丙 甲 乙.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.h"
#include "operations/line_end_table.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/small_budget.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using testing::EncodedFile;
using testing::ExpectLineEnds;
using testing::KindPaths;
using testing::LineEndCase;
using testing::OperationRun;
using testing::SmallBudget;
using testing::Taken;
using testing::TempDir;

TEST(ReorderLineEnds, Reverse) {
  // A big-endian file is left alone.
  constexpr KindPaths kPaths = {Taken::kLines, Taken::kWholeText, Taken::kWholeText,
                                Taken::kWholeText, Taken::kLeftAlone};
  const LineEndCase cases[] = {
      {"crlf_final", u"甲\r\n乙\r\n", u"乙\r\n甲\r\n"},
      {"crlf_no_final", u"甲\r\n乙", u"乙\r\n甲\r\n", u"乙\r\n甲"},
      {"lf_final", u"甲\n乙\n", u"乙\n甲\n"},
      {"lf_no_final", u"甲\n乙", u"乙\n甲\n", u"乙\n甲"},
      {"lf_first_cr_is_text", u"甲\n乙\r\n丙\n", u"丙\n乙\r\n甲\n"},
      // The whole text is cut at CR LF only.
      {"crlf_first_lone_lf", u"甲\r\n乙\n丙\r\n", u"丙\r\n乙\r\n甲\r\n", u"乙\n丙\r\n甲\r\n"},
      {"crlf_empty_line_at_end", u"甲\r\n乙\r\n\r\n", u"\r\n乙\r\n甲\r\n"},
      {"lf_empty_line_at_end", u"甲\n\n", u"\n甲\n"},
      {"one_line", u"甲", u"甲\r\n", u"甲"},
      {"crlf_everywhere_on_lf", u"甲\n乙\r\n丙", u"丙\r\n乙\r\n甲\r\n", u"丙\r\n乙\r\n甲", true},
      {"crlf_everywhere_on_crlf", u"甲\r\n乙\r\n", u"乙\r\n甲\r\n", std::nullopt, true},
  };
  OperationRun run{12, {RunReverse}};
  ExpectLineEnds(run, kPaths, cases);
}

TEST(ReorderLineEnds, Dedupe) {
  constexpr KindPaths kPaths = {Taken::kLines, Taken::kWholeText, Taken::kWholeText, Taken::kLines,
                                Taken::kLeftAlone};
  const LineEndCase cases[] = {
      {"crlf_final", u"甲\r\n乙\r\n甲\r\n", u"甲\r\n乙\r\n"},
      {"crlf_no_final", u"甲\r\n乙\r\n甲", u"甲\r\n乙\r\n", u"甲\r\n乙"},
      {"lf_final", u"甲\n乙\n甲\n", u"甲\n乙\n"},
      {"lf_no_final", u"甲\n乙\n乙", u"甲\n乙\n", u"甲\n乙"},
      {"lf_first_cr_is_text", u"甲\n乙\r\n乙\n", u"甲\n乙\r\n乙\n"},
      {"crlf_first_lone_lf", u"甲\r\n乙\n甲\r\n乙\r\n", u"甲\r\n乙\r\n", u"甲\r\n乙\n甲\r\n乙\r\n"},
      // The empty line is a line of the file, kept once, and the final line
      // end stays after it.
      {"crlf_empty_line_at_end", u"甲\r\n\r\n乙\r\n\r\n", u"甲\r\n\r\n乙\r\n"},
      {"lf_empty_line_only_at_end", u"甲\n甲\n\n", u"甲\n\n"},
      {"crlf_everywhere_on_lf", u"甲\n乙\r\n乙\n甲", u"甲\r\n乙\r\n", u"甲\r\n乙", true},
  };
  OperationRun run{4, {RunDedupe}};
  ExpectLineEnds(run, kPaths, cases);
}

TEST(ReorderLineEnds, Sort) {
  constexpr KindPaths kPaths = {Taken::kLines, Taken::kLines, Taken::kLines, Taken::kLines,
                                Taken::kLines};
  const LineEndCase cases[] = {
      {"crlf_final", u"乙\r\n甲\r\n", u"甲\r\n乙\r\n"},
      {"crlf_no_final", u"乙\r\n甲", u"甲\r\n乙\r\n"},
      {"lf_final", u"乙\n甲\n", u"甲\n乙\n"},
      {"lf_no_final", u"乙\n丙\n甲", u"丙\n甲\n乙\n"},
      {"lf_first_cr_is_text", u"乙\n甲\r\n丙\n", u"丙\n甲\r\n乙\n"},
      {"crlf_first_lone_lf", u"乙\r\n甲\n丙\r\n", u"丙\r\n甲\r\n乙\r\n"},
      {"lf_empty_line_at_end", u"乙\n甲\n\n", u"\n甲\n乙\n"},
      {"crlf_everywhere_on_lf", u"乙\n甲\r\n丙", u"丙\r\n甲\r\n乙\r\n", std::nullopt, true},
  };
  OperationRun run{5, {RunSort}};
  run.settings.SetChecked("OptOrder(0)", true);
  ExpectLineEnds(run, kPaths, cases);
}

// Common lines writes code page 936 whatever it reads, so the output of two
// files of one kind is compared with its own bytes here.
TEST(ReorderLineEnds, CommonLinesTakeTheFirstFilesLineEnd) {
  struct Case {
    const char* name;
    std::u16string first;
    std::u16string second;
    std::u16string after_lines;
    std::optional<std::u16string> after_whole = std::nullopt;
    bool crlf_everywhere = false;
  } cases[] = {
      {"crlf_then_lf", u"甲\r\n乙\r\n丙\r\n", u"丙\n甲\n", u"丙\r\n甲\r\n"},
      {"lf_then_crlf", u"甲\n乙\n丙\n", u"丙\r\n甲\r\n", u"丙\n甲\n"},
      // Both end with a line end, and no empty line is common.
      {"both_final", u"甲\r\n乙\r\n", u"乙\r\n甲\r\n", u"乙\r\n甲\r\n"},
      {"no_final", u"甲\r\n乙", u"乙\r\n甲", u"乙\r\n甲\r\n"},
      {"real_empty_line", u"甲\r\n\r\n", u"\r\n甲\r\n", u"\r\n甲\r\n"},
      // 乙 CR is a line of the first file, not 乙.
      {"lf_first_cr_is_text", u"甲\n乙\r\n", u"乙\n甲\n", u"甲\n"},
      {"crlf_first_lone_lf", u"甲\r\n乙\n丙\r\n", u"丙\r\n乙\n丙\r\n甲\r\n", u"丙\r\n乙\r\n甲\r\n",
       u"乙\n丙\r\n甲\r\n"},
      {"crlf_everywhere_on_lf", u"甲\n乙\r\n", u"乙\n甲\n", u"乙\r\n甲\r\n", std::nullopt, true},
  };
  constexpr KindPaths kPaths = testing::kUtf8WholeOthersLines;
  for (const bool spilled : {false, true}) {
    for (const TextEncodingKind kind : testing::kTextKinds) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + testing::KindName(kind) +
                     (spilled ? " spilled" : ""));
        std::optional<SmallBudget> budget;
        if (spilled) budget.emplace(1);
        OperationRun run{11, {RunCommonLines}};
        const std::string output = run.dir.path() + "common.txt";
        run.settings.SetText("txtIntersectOutput", Utf8ToText(output));
        run.host.crlf_everywhere = c.crlf_everywhere;
        const std::string first = run.dir.WriteFile("1.txt", EncodedFile(kind, c.first));
        const std::string second = run.dir.WriteFile("2.txt", EncodedFile(kind, c.second));
        ASSERT_EQ(run.Run({first, second}), RunOutcome::kCompleted);
        const std::u16string& after =
            kPaths.Of(kind) == Taken::kWholeText && c.after_whole ? *c.after_whole : c.after_lines;
        EXPECT_EQ(TempDir::ReadFile(output), testing::Gbk(after));
      }
    }
  }
}

// Beyond the budget, the distinct lines and the sort's runs go to the temp
// folder; the lines come back with the file's line end all the same, and
// the final one only where the file had it.
TEST(ReorderLineEnds, SpilledLinesKeepTheFilesLineEnd) {
  std::u16string lines;
  std::u16string distinct;
  for (int i = 0; i < 6000; ++i) {
    const std::u16string line = u"甲" + Utf8ToText(std::to_string(i % 4000));
    lines += line + u"\n";
    if (i < 4000) distinct += line + u"\n";
  }
  std::u16string sorted;
  {
    std::vector<std::string> numbers;
    for (int i = 0; i < 6000; ++i) numbers.push_back(std::to_string(i % 4000));
    std::sort(numbers.begin(), numbers.end());
    for (const std::string& n : numbers) sorted += u"甲" + Utf8ToText(n) + u"\n";
  }
  struct Case {
    const char* name;
    int index;
    OperationEntry entry;
    TextEncodingKind kind;
    std::u16string before;
    std::u16string after;
  } cases[] = {
      {"dedupe_lines", 4, {RunDedupe}, TextEncodingKind::Ansi, lines, distinct},
      {"dedupe_whole_text_final", 4, {RunDedupe}, TextEncodingKind::Utf8, lines, distinct},
      {"dedupe_whole_text_no_final",
       4,
       {RunDedupe},
       TextEncodingKind::Utf8Bom,
       lines.substr(0, lines.size() - 1),
       distinct.substr(0, distinct.size() - 1)},
      {"sort_lines",
       5,
       {RunSort},
       TextEncodingKind::Utf16Le,
       lines.substr(0, lines.size() - 1),
       sorted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallBudget budget;
    OperationRun run{c.index, c.entry};
    run.settings.SetChecked("OptOrder(0)", true);
    const std::string path = run.dir.WriteFile("f.txt", EncodedFile(c.kind, c.before));
    ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
    EXPECT_TRUE(TempDir::ReadFile(path) == EncodedFile(c.kind, c.after));
    EXPECT_TRUE(run.WorkFolderEmpty());
  }

  SmallBudget budget;
  OperationRun common{11, {RunCommonLines}};
  const std::string output = common.dir.path() + "common.txt";
  common.settings.SetText("txtIntersectOutput", Utf8ToText(output));
  const std::string source =
      common.dir.WriteFile("f.txt", EncodedFile(TextEncodingKind::Utf8, lines));
  ASSERT_EQ(common.Run({source, source}), RunOutcome::kCompleted);
  EXPECT_TRUE(TempDir::ReadFile(output) == testing::Gbk(distinct));
}

}  // namespace
}  // namespace kelvaro
