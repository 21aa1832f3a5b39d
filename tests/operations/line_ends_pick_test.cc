// What the operations that pick lines make of a file's line ends: the line
// deletion in each of its modes rewrites a file with its own line end (LF or
// CR LF, CR LF everywhere when the user asks for it), and a kept last line
// keeps the line end that ended the text; find and count see the lines the
// file's own line end cuts, and no line after a final line end.
//
// In every table the mixed rows are the ones a single rule gets wrong: an
// LF file holding a CR LF line (its CR is text of the line) and a CR LF file
// holding a lone LF (a line end on the line stream, text on the whole text).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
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
using testing::FakeHost;
using testing::Gbk;
using testing::KindName;
using testing::KindPaths;
using testing::LineEndCase;
using testing::OperationRun;
using testing::SmallBudget;
using testing::Taken;
using testing::TempDir;
using testing::Widen;

// Ansi by lines, every other kind as a whole text: the keyword, empty-line,
// blank-character and length modes.
constexpr KindPaths kAnsiLinesOthersWhole = {Taken::kLines, Taken::kWholeText, Taken::kWholeText,
                                             Taken::kWholeText, Taken::kWholeText};
// The last-lines and listed-lines modes read every kind as a whole text.
constexpr KindPaths kEveryKindWhole = {Taken::kWholeText, Taken::kWholeText, Taken::kWholeText,
                                       Taken::kWholeText, Taken::kWholeText};

class DeleteLinesLineEnds : public ::testing::Test {
 protected:
  DeleteLinesLineEnds() {
    run.settings.SetOptionGroup({"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine",
                                 "OptDelNullLine", "OptDelLineByLength", "OptDelLast",
                                 "OptDelLineInFile"});
  }
  OperationRun run{2, {RunDeleteLines}};
};

TEST_F(DeleteLinesLineEnds, EmptyLines) {
  run.settings.SetChecked("OptDelEmptyLine", true);
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\n\r\nb\r\n", u"中\r\nb\r\n"},
      {"crlf_open", u"中\r\n\r\nb", u"中\r\nb\r\n", u"中\r\nb"},
      {"lf_final", u"中\n\nb\n", u"中\nb\n"},
      {"lf_open", u"中\n\nb", u"中\nb\n", u"中\nb"},
      {"lf_then_crlf", u"中\n\r\n\nb\r\n", u"中\n\r\nb\r\n"},
      {"crlf_then_lf", u"中\r\n\n\r\nb", u"中\r\nb\r\n", u"中\r\n\n\r\nb"},
      {"empty_last_line", u"中\r\nb\r\n\r\n", u"中\r\nb\r\n"},
      {"only_empty_lines", u"\r\n\r\n中\r\n\r\n", u"中\r\n"},
      {"crlf_everywhere_lf_final", u"中\n\nb\r\n", u"中\r\nb\r\n", std::nullopt, true},
      {"crlf_everywhere_lf_open", u"中\n\r\n\nb", u"中\r\nb\r\n", u"中\r\nb", true},
  };
  ExpectLineEnds(run, kAnsiLinesOthersWhole, cases);
}

TEST_F(DeleteLinesLineEnds, BlankCharacterLines) {
  run.settings.SetChecked("OptDelNullLine", true);
  run.settings.SetChecked("ChkSpecialChar(1)", true);
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\n  \r\nb\r\n", u"中\r\nb\r\n"},
      {"crlf_open", u"中\r\nb\r\n ", u"中\r\nb\r\n", u"中\r\nb"},
      {"lf_final", u"中\n \nb\n", u"中\nb\n"},
      {"lf_open", u"中\n \nb", u"中\nb\n", u"中\nb"},
      // The CR is text of the line, and no blank.
      {"lf_then_crlf", u"中\n \r\nb\n", u"中\n \r\nb\n"},
      {"crlf_then_lf", u"中\r\n \n \r\nb", u"中\r\nb\r\n", u"中\r\n \n \r\nb"},
      {"empty_last_line", u"中\r\nb\r\n\r\n", u"中\r\nb\r\n"},
      // Written with CR LF, the CR goes with the line end: the line is blank.
      {"crlf_everywhere_lf", u"中\n \r\nb\n", u"中\r\nb\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kAnsiLinesOthersWhole, cases);
}

TEST_F(DeleteLinesLineEnds, KeywordCount) {
  // Lines in which x occurs more than 0 times.
  run.settings.SetChecked("OptDelLineByStr", true);
  run.settings.SetText("txtDelKey", u"x");
  run.settings.SetSelectedIndex("CmbDelCondition", 0);
  run.settings.SetText("TxtDelLineKeyCount", u"0");
  run.settings.SetSelectedIndex("CmbDelTxtCompare", 1);
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\nx\r\nc\r\n", u"中\r\nc\r\n"},
      {"crlf_open", u"中\r\nc\r\nx", u"中\r\nc\r\n", u"中\r\nc"},
      {"lf_final", u"中\nx\nc\nx\n", u"中\nc\n"},
      {"lf_open", u"中\nx\nc", u"中\nc\n", u"中\nc"},
      {"lf_then_crlf", u"中\nx\r\nc\r\n", u"中\nc\r\n"},
      {"crlf_then_lf", u"中\r\nx\nc\r\n", u"中\r\nc\r\n", u"中\r\n"},
      {"empty_last_line", u"中\r\nx\r\n\r\n", u"中\r\n\r\n"},
      {"crlf_everywhere_lf", u"中\nx\nc\r\n", u"中\r\nc\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kAnsiLinesOthersWhole, cases);
}

TEST_F(DeleteLinesLineEnds, Length) {
  // Lines of exactly two characters.
  run.settings.SetChecked("OptDelLineByLength", true);
  run.settings.SetSelectedIndex("CmbDelLineByLength", 0);
  run.settings.SetText("txtDelLinebyLength", u"2");
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\nab\r\nc\r\n", u"中\r\nc\r\n"},
      {"crlf_open", u"中\r\nab\r\nc", u"中\r\nc\r\n", u"中\r\nc"},
      {"lf_final", u"中\nab\nc\nab\n", u"中\nc\n"},
      {"lf_open", u"中\nc\nab", u"中\nc\n", u"中\nc"},
      // b and its CR are two characters.
      {"lf_then_crlf", u"中\nb\r\nc", u"中\nc\n", u"中\nc"},
      {"crlf_then_lf", u"中\r\na\nbc\r\n", u"中\r\na\r\n", u"中\r\na\nbc\r\n"},
      {"empty_last_line", u"中\r\nab\r\n\r\n", u"中\r\n\r\n"},
      {"crlf_everywhere_lf", u"中\nb\r\nab\n", u"中\r\nb\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kAnsiLinesOthersWhole, cases);
}

// Ansi by lines; every other kind cut on its bytes, which keeps the line
// end before the cut, so a cut that takes an unended last line leaves the
// line before it ended.
constexpr KindPaths kAnsiLinesOthersCut = kAnsiLinesOthersWhole;

TEST_F(DeleteLinesLineEnds, RangeOfTheSecondLine) {
  run.settings.SetChecked("OptDelLine", true);
  run.settings.SetText("txtDelLinesStart", u"2");
  run.settings.SetText("txtDelLinesEnd", u"2");
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\nb\r\nc\r\n", u"中\r\nc\r\n"},
      {"crlf_open", u"中\r\nb\r\nc", u"中\r\nc\r\n", u"中\r\nc"},
      {"lf_final", u"中\nb\nc\n", u"中\nc\n"},
      {"lf_open", u"中\nb\nc", u"中\nc\n", u"中\nc"},
      {"lf_then_crlf", u"中\nb\r\nc", u"中\nc\n", u"中\nc"},
      // The cut counts every LF as the line stream does.
      {"crlf_then_lf", u"中\r\nb\nc", u"中\r\nc\r\n", u"中\r\nc"},
      {"last_line_unended", u"中\r\nb", u"中\r\n"},
      {"crlf_everywhere_lf_final", u"中\nb\r\nc\n", u"中\r\nc\r\n", std::nullopt, true},
      {"crlf_everywhere_lf_open", u"中\nb\nc", u"中\r\nc\r\n", u"中\r\nc", true},
      {"crlf_everywhere_last_line_unended", u"中\nb", u"中\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kAnsiLinesOthersCut, cases);
}

TEST_F(DeleteLinesLineEnds, RangeOfTheThirdLine) {
  run.settings.SetChecked("OptDelLine", true);
  run.settings.SetText("txtDelLinesStart", u"3");
  run.settings.SetText("txtDelLinesEnd", u"3");
  const LineEndCase cases[] = {
      {"empty_last_line", u"中\r\nb\r\n\r\n", u"中\r\nb\r\n"},
      {"no_third_line_lf", u"中\nb\n", u"中\nb\n"},
      {"no_third_line_unended", u"中\nb", u"中\nb\n", u"中\nb"},
      // Nothing is cut, yet the file is written with CR LF.
      {"crlf_everywhere_no_third_line", u"中\nb", u"中\r\nb\r\n", u"中\r\nb", true},
  };
  ExpectLineEnds(run, kAnsiLinesOthersCut, cases);
}

TEST_F(DeleteLinesLineEnds, LastLine) {
  run.settings.SetChecked("OptDelLast", true);
  run.settings.SetText("txtDelLastLine", u"1");
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\nb\r\n", u"中\r\n"},
      {"crlf_open", u"中\r\nb", u"中"},
      {"lf_final", u"中\nb\n", u"中\n"},
      {"lf_open", u"中\nb", u"中"},
      {"lf_then_crlf", u"中\nb\r\nc\n", u"中\nb\r\n"},
      {"crlf_then_lf", u"中\r\nb\nc\r\n", u"中\r\n"},
      {"empty_last_line", u"中\r\nb\r\n\r\n", u"中\r\nb\r\n"},
      {"one_line", u"中\n", u""},
      {"crlf_everywhere_lf_final", u"中\nb\r\nc\n", u"中\r\nb\r\n", std::nullopt, true},
      {"crlf_everywhere_lf_open", u"中\nb\r\nc", u"中\r\nb", std::nullopt, true},
  };
  ExpectLineEnds(run, kEveryKindWhole, cases);
}

TEST_F(DeleteLinesLineEnds, LastThreeLines) {
  run.settings.SetChecked("OptDelLast", true);
  run.settings.SetText("txtDelLastLine", u"3");
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\na\r\nb\r\nc\r\n", u"中\r\n"},
      {"lf_open", u"中\na\nb\nc", u"中"},
      {"fewer_lines", u"中\nb\n", u""},
      {"crlf_everywhere_lf_final", u"中\n\r\na\nb\nc\n", u"中\r\n\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kEveryKindWhole, cases);
}

TEST_F(DeleteLinesLineEnds, ListedLines) {
  // The list ends with its line end: it lists x, not the empty line too.
  const std::string list = run.dir.WriteFile("list.lst", "x\r\n");
  run.settings.SetChecked("OptDelLineInFile", true);
  run.settings.SetText("txtDelLineInFile", Widen(list));
  const LineEndCase cases[] = {
      {"crlf_final", u"中\r\nx\r\n\r\nc\r\n", u"中\r\n\r\nc\r\n"},
      {"crlf_open", u"中\r\nc\r\nx", u"中\r\nc"},
      {"lf_final", u"中\nx\nc\n", u"中\nc\n"},
      {"lf_open", u"中\nx\nc", u"中\nc"},
      {"lf_then_crlf", u"中\nx\r\nx\n", u"中\nx\r\n"},
      {"crlf_then_lf", u"中\r\nx\nx\r\nx", u"中\r\nx\nx"},
      {"empty_last_line", u"中\r\nx\r\n\r\n", u"中\r\n\r\n"},
      {"crlf_everywhere_lf", u"中\nx\r\nc\n", u"中\r\nc\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kEveryKindWhole, cases);
}

// Find and count write no file of the list: their tables give the lines
// each path sees, per row.
struct SeenLine {
  int number;
  std::u16string text;
};

struct SearchCase {
  const char* name;
  std::u16string before;
  std::vector<SeenLine> lines;
  std::optional<std::vector<SeenLine>> whole = std::nullopt;
  bool crlf_everywhere = false;
};

// Ansi and UTF-16LE by lines, the other kinds as a whole text.
constexpr KindPaths kFindPaths = {Taken::kLines, Taken::kWholeText, Taken::kWholeText,
                                  Taken::kLines, Taken::kWholeText};

TEST(FindLineEnds, ListsTheLinesTheFilesOwnLineEndsCut) {
  // Lines in which x occurs once.
  const SearchCase cases[] = {
      {"crlf_final", u"中\r\nx\r\nax\r\n", {{2, u"x"}, {3, u"ax"}}},
      {"crlf_open", u"中\r\nx\r\nax", {{2, u"x"}, {3, u"ax"}}},
      {"lf_final", u"中\nx\nax\n", {{2, u"x"}, {3, u"ax"}}},
      {"lf_open", u"中\nx\nax", {{2, u"x"}, {3, u"ax"}}},
      {"lf_then_crlf", u"中\nx\r\nax\n", {{2, u"x\r"}, {3, u"ax"}}},
      {"crlf_then_lf", u"中\r\nx\nax\r\nbx", {{2, u"x"}, {3, u"ax"}, {4, u"bx"}}, {{{3, u"bx"}}}},
      {"empty_last_line", u"中\r\n\r\nx\r\n\r\n", {{3, u"x"}}},
      // A search writes nothing: the file is read as it is.
      {"crlf_everywhere_lf", u"中\nx\r\n", {{2, u"x\r"}}, std::nullopt, true},
  };
  for (const bool spilled : {false, true}) {
    for (const TextEncodingKind kind : testing::kTextKinds) {
      for (const SearchCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + KindName(kind) + (spilled ? " spilled" : ""));
        std::optional<SmallBudget> budget;
        if (spilled) budget.emplace(1);
        OperationRun run{3, {RunFind}};
        run.host.crlf_everywhere = c.crlf_everywhere;
        run.settings.SetText("txtSearchKey", u"x");
        run.settings.SetText("txtSearchCount", u"1");
        const std::string path =
            run.dir.WriteFile(std::string(c.name) + ".txt", EncodedFile(kind, c.before));
        ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
        const std::vector<SeenLine>& seen =
            kFindPaths.Of(kind) == Taken::kWholeText && c.whole ? *c.whole : c.lines;
        std::u16string expected = u"查找结果：\r\n";
        for (const SeenLine& line : seen) {
          expected += u"文件：" + Widen(path) + u" 第" + Widen(std::to_string(line.number)) +
                      u"行找到：" + line.text + u"\r\n";
        }
        EXPECT_EQ(run.settings.Text("txtSearchResult"), expected);
      }
    }
  }
}

struct CountCase {
  const char* name;
  std::u16string before;
  // Lines and characters on the line stream, then on the whole text.
  std::pair<int, int> lines;
  std::pair<int, int> whole;
  bool crlf_everywhere = false;
};

// UTF-8 with or without its mark as a whole text, the others by lines.
constexpr KindPaths kCountPaths = testing::kUtf8WholeOthersLines;

// The line stream counts the lines it reads and their characters; the whole
// text counts its line ends as lines and every character, its line ends'
// too.
TEST(CountLineEnds, CountsTheLinesTheFilesOwnLineEndsCut) {
  const CountCase cases[] = {
      {"crlf_final", u"中\r\nab\r\n", {2, 3}, {2, 7}},
      {"crlf_open", u"中\r\nab", {2, 3}, {1, 5}},
      {"lf_final", u"中\nab\n", {2, 3}, {2, 5}},
      {"lf_open", u"中\nab", {2, 3}, {1, 4}},
      // The CR is a character of the line ab.
      {"lf_then_crlf", u"中\nab\r\nc", {3, 5}, {2, 7}},
      {"crlf_then_lf", u"中\r\nab\nc", {3, 4}, {1, 7}},
      {"empty_last_line", u"中\r\nab\r\n\r\n", {3, 3}, {3, 9}},
      // A count writes no listed file: the file is read as it is.
      {"crlf_everywhere_lf", u"中\nab\r\n", {2, 4}, {2, 6}, true},
  };
  for (const bool spilled : {false, true}) {
    for (const TextEncodingKind kind : testing::kTextKinds) {
      for (const CountCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + KindName(kind) + (spilled ? " spilled" : ""));
        std::optional<SmallBudget> budget;
        if (spilled) budget.emplace(1);
        OperationRun run{10, {RunCount, OpenCountReport}};
        run.host.crlf_everywhere = c.crlf_everywhere;
        const std::string report = run.dir.path() + "report.txt";
        run.settings.SetText("txtCount", Widen(report));
        run.settings.SetChecked("ChkCount(0)", true);
        run.settings.SetChecked("ChkCount(1)", true);
        const std::string path =
            run.dir.WriteFile(std::string(c.name) + ".txt", EncodedFile(kind, c.before));
        ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
        const auto [lines, characters] =
            kCountPaths.Of(kind) == Taken::kWholeText ? c.whole : c.lines;
        const std::u16string cells = u"\t" + Widen(std::to_string(lines)) + u"行\t" +
                                     Widen(std::to_string(characters)) + u"字";
        // The report keeps CR LF, whatever the files hold.
        EXPECT_EQ(TempDir::ReadFile(report), Gbk(u"统计结果：\r\n" + Widen(path) + cells +
                                                 u"\r\n\r\n合计：" + cells + u"\r\n"));
      }
    }
  }
}

}  // namespace
}  // namespace kelvaro
