// The line ends of every kind of file through the operations that rewrite a
// file's lines where they stand: decorate, replace, delete columns and
// insert. All four take UTF-8 files as a whole text and the other kinds line
// by line, so a case gives the line-stream result and, where it differs, the
// whole-text one.
//
// Every table runs the same kinds of file: CR LF and LF, each with and
// without a final line end; a file whose first line end is an LF and which
// holds a CR LF later (the CR stays text of its line), and the other way
// round (a lone LF ends a line only on the line stream); an empty last
// line; and an LF file rewritten for a user who asked for CR LF everywhere.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/line_parts.h"
#include "operations/line_end_table.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using testing::BasicOperationRun;
using testing::ExpectLineEnds;
using testing::FakeSettings;
using testing::kUtf8WholeOthersLines;
using testing::LineEndCase;

TEST(LineEndsRewriteTest, DecorateAddsNothingPastTheLastLine) {
  BasicOperationRun<> run(6, {RunDecorate});
  run.settings.SetChecked("OptLineHeader(0)", true);
  run.settings.SetText("txtLineHead", u"<");
  run.settings.SetText("txtLineTail", u">");
  const LineEndCase cases[] = {
      {"crlf ended", u"中a\r\nb\r\n", u"<中a>\r\n<b>\r\n"},
      {"crlf unended", u"中a\r\nb", u"<中a>\r\n<b>\r\n", u"<中a>\r\n<b>"},
      {"lf ended", u"中a\nb\n", u"<中a>\n<b>\n"},
      {"lf unended", u"中a\nb", u"<中a>\n<b>\n", u"<中a>\n<b>"},
      {"lf first, then a CR LF", u"中a\nb\r\nc", u"<中a>\n<b\r>\n<c>\n", u"<中a>\n<b\r>\n<c>"},
      {"crlf first, then a lone LF", u"中a\r\nb\nc\r\n", u"<中a>\r\n<b>\r\n<c>\r\n",
       u"<中a>\r\n<b\nc>\r\n"},
      {"an empty last line", u"中a\r\n\r\n", u"<中a>\r\n<>\r\n"},
      {"an empty last line, lf", u"中a\n\n", u"<中a>\n<>\n"},
      {"crlf everywhere, lf file", u"中a\nb\r\nc", u"<中a>\r\n<b>\r\n<c>\r\n",
       u"<中a>\r\n<b>\r\n<c>", true},
  };
  ExpectLineEnds(run, kUtf8WholeOthersLines, cases);
}

TEST(LineEndsRewriteTest, DecorateNumbersOnlyTheLinesThereAre) {
  BasicOperationRun<> run(6, {RunDecorate});
  run.settings.SetChecked("OptLineHeader(1)", true);
  run.settings.SetSelectedIndex("CmbLineHeader", 1);
  const LineEndCase cases[] = {
      {"crlf ended", u"中\r\nb\r\n", u"1 中\r\n2 b\r\n"},
      {"lf ended", u"中\nb\n", u"1 中\n2 b\n"},
      {"an empty last line", u"中\r\n\r\n", u"1 中\r\n2 \r\n"},
  };
  ExpectLineEnds(run, kUtf8WholeOthersLines, cases);
}

TEST(LineEndsRewriteTest, ReplaceLeavesUntouchedLinesAsTheyWere) {
  BasicOperationRun<> run(8, {RunReplace});
  run.settings.SetText("CmbReplaceN", u"所有");
  run.settings.SetText("txtReplaceOld", u"b");
  run.settings.SetText("txtReplaceNew", u"X");
  const LineEndCase cases[] = {
      {"crlf ended", u"中a\r\nb\r\n", u"中a\r\nX\r\n"},
      {"crlf unended", u"中a\r\nb", u"中a\r\nX\r\n", u"中a\r\nX"},
      {"lf ended", u"中a\nb\n", u"中a\nX\n"},
      {"lf unended", u"中a\nb", u"中a\nX\n", u"中a\nX"},
      {"lf first, then CR LFs", u"中a\nb\r\nc\r\n", u"中a\nX\r\nc\r\n"},
      {"crlf first, then a lone LF", u"中a\r\nb\nb\r\n", u"中a\r\nX\r\nX\r\n", u"中a\r\nX\nX\r\n"},
      {"an empty last line", u"b\r\n中\r\n\r\n", u"X\r\n中\r\n\r\n"},
      {"crlf everywhere, lf file", u"中a\nb\r\nc", u"中a\r\nX\r\nc\r\n", u"中a\r\nX\r\nc", true},
  };
  ExpectLineEnds(run, kUtf8WholeOthersLines, cases);
}

// In an LF file the CR before an LF is the line's text, so it can be
// replaced; in a CR LF file it is the line end's.
TEST(LineEndsRewriteTest, ReplaceFindsTheCrThatIsText) {
  BasicOperationRun<> run(8, {RunReplace});
  run.settings.SetText("CmbReplaceN", u"所有");
  run.settings.SetText("txtReplaceOld", u"\r");
  run.settings.SetText("txtReplaceNew", u"R");
  const LineEndCase cases[] = {
      {"lf file", u"中\nb\r\n", u"中\nbR\n"},
      {"crlf file", u"中\r\nb\r\n", u"中\r\nb\r\n"},
  };
  ExpectLineEnds(run, kUtf8WholeOthersLines, cases);
}

TEST(LineEndsRewriteTest, DeleteColumnsLeavesUntouchedLinesAsTheyWere) {
  BasicOperationRun<> run(9, {RunDeleteColumns});
  run.settings.SetChecked("OptDelColumnMode(0)", true);
  run.settings.SetText("txtColumn1", u"1");
  run.settings.SetText("txtColumn2", u"1");
  const LineEndCase cases[] = {
      {"crlf ended", u"中a\r\nbc\r\n", u"a\r\nc\r\n"},
      {"crlf unended", u"中a\r\nbc", u"a\r\nc\r\n", u"a\r\nc"},
      {"lf ended", u"中a\nbc\n", u"a\nc\n"},
      {"lf unended", u"中a\nbc", u"a\nc\n", u"a\nc"},
      // The CR is a column of the line's text.
      {"lf first, then a CR LF", u"中a\nb\r\n", u"a\n\r\n"},
      {"crlf first, then a lone LF", u"中a\r\nb\nc\r\n", u"a\r\n\r\n\r\n", u"a\r\n\nc\r\n"},
      {"an empty last line", u"中a\r\n\r\n", u"a\r\n\r\n"},
      {"crlf everywhere, lf file", u"中a\nbc\r\n", u"a\r\nc\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kUtf8WholeOthersLines, cases);
}

// Trailing spaces end a line before its line end; in an LF file a CR before
// the LF is text, which no space follows.
TEST(LineEndsRewriteTest, DeleteColumnsTrimsSpacesBeforeTheLineEnd) {
  BasicOperationRun<> run(9, {RunDeleteColumns});
  run.settings.SetChecked("OptDelColumnMode(4)", true);
  const LineEndCase cases[] = {
      {"crlf", u"中 \r\nb  ", u"中\r\nb\r\n", u"中\r\nb"},
      {"lf", u"中 \nb \r\n", u"中\nb \r\n"},
      {"crlf everywhere, lf file", u"中 \nb \r\n", u"中\r\nb\r\n", std::nullopt, true},
  };
  ExpectLineEnds(run, kUtf8WholeOthersLines, cases);
}

// A line longer than a part is rewritten as its parts come; the CR that is
// text of an LF file's line may be the last unit of its last part, and stays
// text there too.
TEST(LineEndsRewriteTest, LongLinesKeepTheCrThatIsText) {
  struct Operation {
    const char* name;
    int index;
    OperationEntry entry;
    std::function<void(FakeSettings&)> set;
    std::u16string lf_after, crlf_everywhere_after;
  };
  const std::u16string a = u"中" + std::u16string(16, u'a');
  const std::u16string b = std::u16string(16, u'b') + u" ";
  const Operation operations[] = {
      {"decorate",
       6,
       {RunDecorate},
       [](FakeSettings& s) {
         s.SetChecked("OptLineHeader(0)", true);
         s.SetText("txtLineHead", u"<");
         s.SetText("txtLineTail", u">");
       },
       u"<" + a + u">\n<" + b + u"\r>\n",
       u"<" + a + u">\r\n<" + b + u">\r\n"},
      {"replace",
       8,
       {RunReplace},
       [](FakeSettings& s) {
         s.SetText("CmbReplaceN", u"所有");
         s.SetText("txtReplaceOld", u"\r");
         s.SetText("txtReplaceNew", u"R");
       },
       a + u"\n" + b + u"R\n",
       a + u"\r\n" + b + u"\r\n"},
      {"delete trailing spaces",
       9,
       {RunDeleteColumns},
       [](FakeSettings& s) { s.SetChecked("OptDelColumnMode(4)", true); },
       a + u"\n" + b + u"\r\n",
       a + u"\r\n" + std::u16string(16, u'b') + u"\r\n"},
  };
  struct SmallParts {
    SmallParts() { SetLinePartSizeForTesting(8); }
    ~SmallParts() { SetLinePartSizeForTesting(0); }
  } small_parts;
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    BasicOperationRun<> run(op.index, op.entry);
    op.set(run.settings);
    const std::u16string before = a + u"\n" + b + u"\r\n";
    const LineEndCase cases[] = {
        {"lf", before, op.lf_after},
        {"crlf everywhere", before, op.crlf_everywhere_after, std::nullopt, true},
    };
    ExpectLineEnds(run, kUtf8WholeOthersLines, cases);
  }
}

constexpr int kInsertStart = 0, kInsertAfterLine = 1, kInsertEnd = 2;

class InsertLineEnds {
 public:
  InsertLineEnds() { run.settings.SetText("txtAppendLine", u"0"); }

  // The content file holds `content` as UTF-8.
  void Content(std::u16string_view content) {
    const std::string bytes = EncodeToBytes(Charset::Utf8, content);
    run.settings.SetText("txtAppendFile", Utf8ToText(run.dir.WriteFile("content.txt", bytes)));
  }
  void Position(int option, std::u16string_view line = u"0") {
    run.settings.SetChecked("OptInsert(" + std::to_string(option) + ")", true);
    run.settings.SetText("txtAppendLine", line);
  }

  BasicOperationRun<> run{7, {RunInsert}};
};

TEST(LineEndsRewriteTest, InsertGivesTheContentTheFilesLineEnd) {
  InsertLineEnds insert;
  insert.Content(u"内\r\n");
  insert.Position(kInsertAfterLine, u"1");
  const LineEndCase cases[] = {
      {"crlf ended", u"中a\r\nb\r\n", u"中a\r\n内\r\nb\r\n"},
      {"crlf unended", u"中a\r\nb", u"中a\r\n内\r\nb\r\n", u"中a\r\n内\r\nb"},
      {"lf ended", u"中a\nb\n", u"中a\n内\nb\n"},
      {"lf unended", u"中a\nb", u"中a\n内\nb\n", u"中a\n内\nb"},
      {"lf first, then a CR LF", u"中a\nb\r\n", u"中a\n内\nb\r\n"},
      {"crlf first, then a lone LF", u"中a\r\nb\nc", u"中a\r\n内\r\nb\r\nc\r\n",
       u"中a\r\n内\r\nb\nc"},
      {"an empty last line", u"中a\r\n\r\n", u"中a\r\n内\r\n\r\n"},
      {"crlf everywhere, lf file", u"中a\nb", u"中a\r\n内\r\nb\r\n", u"中a\r\n内\r\nb", true},
  };
  ExpectLineEnds(insert.run, kUtf8WholeOthersLines, cases);
}

// An LF content file: its lines take the CR LF of a CR LF file, a CR it
// already had before an LF included, and stay as they are in an LF file.
TEST(LineEndsRewriteTest, InsertOfAnLfContentFile) {
  InsertLineEnds insert;
  insert.Content(u"内\nc\r\n");
  insert.Position(kInsertAfterLine, u"1");
  const LineEndCase cases[] = {
      {"crlf file", u"中a\r\nb\r\n", u"中a\r\n内\r\nc\r\nb\r\n"},
      {"lf file", u"中a\nb\n", u"中a\n内\nc\r\nb\n"},
      {"crlf everywhere, lf file", u"中a\nb\n", u"中a\r\n内\r\nc\r\nb\r\n", std::nullopt, true},
  };
  ExpectLineEnds(insert.run, kUtf8WholeOthersLines, cases);
}

// A final line end ends the last line: after the last line, beyond it and at
// the end, the content starts the line after it, with no empty line between.
TEST(LineEndsRewriteTest, InsertSeesNoEmptyLineAfterAFinalLineEnd) {
  struct Position {
    const char* name;
    int option;
    std::u16string line;
    std::vector<LineEndCase> cases;
  };
  const Position positions[] = {
      {"after the last line",
       kInsertAfterLine,
       u"2",
       {
           {"crlf ended", u"中a\r\nb\r\n", u"中a\r\nb\r\n内"},
           {"crlf unended", u"中a\r\nb", u"中a\r\nb\r\n内"},
           {"lf ended", u"中a\nb\n", u"中a\nb\n内"},
           {"lf unended", u"中a\nb", u"中a\nb\n内"},
           {"an empty last line", u"中a\r\n\r\n", u"中a\r\n\r\n内"},
           {"crlf first, then a lone LF", u"中a\r\nb\nc", u"中a\r\nb\r\n内c\r\n",
            u"中a\r\nb\nc\r\n内"},
           {"crlf everywhere, lf file", u"中a\nb\n", u"中a\r\nb\r\n内", std::nullopt, true},
       }},
      {"beyond the last line",
       kInsertAfterLine,
       u"4",
       {
           {"crlf ended", u"中a\r\nb\r\n", u"中a\r\nb\r\n\r\n\r\n内"},
           {"crlf unended", u"中a\r\nb", u"中a\r\nb\r\n\r\n\r\n内"},
           {"lf ended", u"中a\nb\n", u"中a\nb\n\n\n内"},
           {"lf unended", u"中a\nb", u"中a\nb\n\n\n内"},
       }},
      {"at the end",
       kInsertEnd,
       u"0",
       {
           {"crlf ended", u"中a\r\nb\r\n", u"中a\r\nb\r\n内"},
           {"crlf unended", u"中a\r\nb", u"中a\r\nb内"},
           {"lf ended", u"中a\nb\n", u"中a\nb\n内"},
           {"lf unended", u"中a\nb", u"中a\nb内"},
           {"lf first, then a CR LF", u"中a\nb\r\n", u"中a\nb\r\n内"},
           {"crlf first, then a lone LF", u"中a\r\nb\nc", u"中a\r\nb\nc内"},
           {"an empty last line", u"中a\r\n\r\n", u"中a\r\n\r\n内"},
           {"crlf everywhere, lf file ended", u"中a\nb\r\n", u"中a\r\nb\r\n内", std::nullopt, true},
           {"crlf everywhere, lf file unended", u"中a\nb", u"中a\r\nb内", std::nullopt, true},
       }},
      {"at the start",
       kInsertStart,
       u"0",
       {
           {"crlf ended", u"中a\r\nb\r\n", u"内中a\r\nb\r\n"},
           {"crlf unended", u"中a\r\nb", u"内中a\r\nb\r\n", u"内中a\r\nb"},
           {"lf ended", u"中a\nb\n", u"内中a\nb\n"},
       }},
  };
  for (const Position& p : positions) {
    SCOPED_TRACE(p.name);
    InsertLineEnds insert;
    insert.Content(u"内");
    insert.Position(p.option, p.line);
    ExpectLineEnds(insert.run, kUtf8WholeOthersLines, p.cases);
  }
}

}  // namespace
}  // namespace kelvaro
