/*
 * Drives the column-deleting operation over small temporary files and compares the bytes,
 * messages, focus and box contents it leaves. A test fills the settings under their control names,
 * starts a run through the fixture, then reads the files back. Settings persist for the length of
 * a test, so a table loop must set whatever an earlier row may have changed. The tests go from the
 * line rules, through refusals that must leave the file alone, to the encodings, unpaired
 * surrogates and write faults.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/settings_values.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::FakeHost;
using testing::Gbk;
using testing::Le;
using testing::OperationTest;
using testing::ShownMessage;
using testing::TempDir;

// These are the indices inside the option names: Mode(kTrailing) checks "OptDelColumnMode(4)".
// Changing a value selects a different rule, not just a different label.
constexpr int kRange = 0, kAfterMarker = 1, kBothEnds = 2, kLeading = 3, kTrailing = 4;

class DeleteColumnsTest : public OperationTest {
 protected:
  // The defaults are valid by themselves: range mode, columns 1 to 3. The failure test at the end
  // sets no boxes and relies on this; "abcd" would become "d", so a fault there has a real change
  // to interrupt.
  DeleteColumnsTest() : OperationTest(9, {RunDeleteColumns}) {
    settings.SetText("txtColumn1", u"1");
    settings.SetText("txtColumn2", u"3");
    Mode(kRange);
  }

  // Checks one option and clears none. Tables that switch modes, such as the refusals going from
  // marker to range, count on the settings to unselect the previous option.
  void Mode(int mode) {
    settings.SetChecked("OptDelColumnMode(" + std::to_string(mode) + ")", true);
  }
  // Selects range mode as well, because the two column boxes have no effect in the other modes.
  void Columns(std::u16string_view first, std::u16string_view last) {
    Mode(kRange);
    settings.SetText("txtColumn1", first);
    settings.SetText("txtColumn2", last);
  }
};

// ---------------------------------------------------------------------------
// The five line rules, over code page 936 lines.

TEST_F(DeleteColumnsTest, LineRules) {
  struct Case {
    const char* name;
    int mode;
    std::u16string first, last, marker;
    std::u16string line, result;
  };
  // Columns count from 1 and both ends are included: 3 to 5 of "abcdefg" drops c, d and e, and 5
  // to 3 does the same. A range is cut off at the line's end, so 6 to 20 drops only f and g, while
  // 8 to 9 drops nothing. Boxes that a row's mode does not read stay blank.
  const Case cases[] = {
      {"columns 3 to 5", kRange, u"3", u"5", u"", u"abcdefg", u"abfg"},
      {"boxes in either order", kRange, u"5", u"3", u"", u"abcdefg", u"abfg"},
      {"one column", kRange, u"4", u"4", u"", u"abcdefg", u"abcefg"},
      {"starting beyond the line", kRange, u"8", u"9", u"", u"abcdefg", u"abcdefg"},
      {"starting inside, ending beyond", kRange, u"6", u"20", u"", u"abcdefg", u"abcde"},
      {"the last column", kRange, u"7", u"7", u"", u"abcdefg", u"abcdef"},
      {"a Chinese character is one column", kRange, u"1", u"1", u"", u"中文ab", u"文ab"},
      {"cut after the first marker", kAfterMarker, u"", u"", u"=", u"a=b=c", u"a="},
      {"a longer marker", kAfterMarker, u"", u"", u"=>", u"a=>b=>c", u"a=>"},
      {"no marker: unchanged", kAfterMarker, u"", u"", u"=", u"abc", u"abc"},
      {"the marker is case-sensitive", kAfterMarker, u"", u"", u"X", u"axb", u"axb"},
      {"a marker of spaces", kAfterMarker, u"", u"", u" ", u"a b c", u"a "},
      {"both ends", kBothEnds, u"", u"", u"", u"  a b ", u"a b"},
      {"a TAB is no space", kBothEnds, u"", u"", u"", u"\ta ", u"\ta"},
      {"a full-width space is no space", kBothEnds, u"", u"", u"", u"　a", u"　a"},
      {"only spaces, both ends", kBothEnds, u"", u"", u"", u"   ", u""},
      {"leading", kLeading, u"", u"", u"", u"  a b ", u"a b "},
      {"only spaces, leading", kLeading, u"", u"", u"", u"   ", u""},
      {"trailing", kTrailing, u"", u"", u"", u"  a b ", u"  a b"},
      {"only spaces, trailing", kTrailing, u"", u"", u"", u"   ", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mode(c.mode);
    settings.SetText("txtColumn1", c.first);
    settings.SetText("txtColumn2", c.last);
    settings.SetText("txtDelColumnFlag", c.marker);
    // The line appears twice, once ended and once as an unended last line, so the rule must hold
    // in both places. The result always ends in CR LF, even where the rule changes nothing: "abc"
    // twice gains a final break.
    ExpectFileBecomes(Gbk(c.line + u"\r\n" + c.line), Gbk(c.result + u"\r\n" + c.result + u"\r\n"));
  }
}

// ---------------------------------------------------------------------------
// Validation, in its order, before any file is touched.

TEST_F(DeleteColumnsTest, EachBadValueIsRefusedWithItsMessage) {
  // Either blank box gives this same message, so only the focus shows which one was refused.
  const std::u16string kFirst = u"请输入要删除的起始字符列序号！";
  const std::u16string kFromOne = u"字符列序号从1开始！";
  const std::u16string kInvalid(kInvalidNumberMessage);
  struct Case {
    const char* name;
    int mode;
    std::u16string first, last, marker;
    std::u16string message;
    std::string focus;
    // A 0 is cleared from its box, while blank, oversized and non-numeric entries stay as typed.
    // With 0 in both, checking stops at the first box, so the second still holds its 0.
    std::u16string first_after, last_after;  // the boxes after the refusal
  };
  const Case cases[] = {
      {"no marker", kAfterMarker, u"1", u"3", u"", u"请输入要删除的列的位置特征字符串！",
       "txtDelColumnFlag", u"1", u"3"},
      {"blank first column", kRange, u"  ", u"3", u"", kFirst, "txtColumn1", u"  ", u"3"},
      {"blank last column: the first column's message", kRange, u"1", u"", u"", kFirst,
       "txtColumn2", u"1", u""},
      {"both blank: the first box first", kRange, u"", u"", u"", kFirst, "txtColumn1", u"", u""},
      {"first column 0 is cleared", kRange, u"0", u"3", u"", kFromOne, "txtColumn1", u"", u"3"},
      {"last column 0 is cleared", kRange, u"1", u"0", u"", kFromOne, "txtColumn2", u"1", u""},
      {"both 0: the first box first", kRange, u"0", u"0", u"", kFromOne, "txtColumn1", u"", u"0"},
      {"beyond 32 bits", kRange, u"1", u"99999999999", u"", kInvalid, "txtColumn2", u"1",
       u"99999999999"},
      {"not a number", kRange, u"x", u"3", u"", kInvalid, "txtColumn1", u"x", u"3"},
  };
  // One file serves all rows, since a refused run must not write to it; a row that did would show
  // in the content check.
  const std::string a = dir.WriteFile("a.txt", "abcdef\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host per row keeps earlier messages and focus out of the exact comparisons below.
    host = FakeHost();
    Mode(c.mode);
    settings.SetText("txtColumn1", c.first);
    settings.SetText("txtColumn2", c.last);
    settings.SetText("txtDelColumnFlag", c.marker);
    EXPECT_EQ(Run({a}), RunOutcome::kRefused);
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{c.message, MessageIcon::kInformation}}));
    EXPECT_EQ(host.focus, c.focus);
    EXPECT_EQ(settings.Text("txtColumn1"), c.first_after);
    EXPECT_EQ(settings.Text("txtColumn2"), c.last_after);
    EXPECT_EQ(TempDir::ReadFile(a), "abcdef\r\n");
    EXPECT_FALSE(host.busy);
  }
}

// The 0 would be refused in range mode and the empty marker in marker mode; trimming trailing
// spaces reads neither.
TEST_F(DeleteColumnsTest, OnlyTheSelectedModesBoxesAreChecked) {
  settings.SetText("txtColumn1", u"0");
  settings.SetText("txtDelColumnFlag", u"");
  Mode(kTrailing);
  const std::string a = dir.WriteFile("a.txt", "a  \r\n");
  EXPECT_EQ(Run({a}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(a), "a\r\n");
}

// The fixture checks only option 0, so clearing it leaves no mode. The run still completes, and
// the missing final break shows that the file was not rewritten line by line.
TEST_F(DeleteColumnsTest, NoModeSelectedChangesNoFile) {
  settings.SetChecked("OptDelColumnMode(0)", false);
  const std::string a = dir.WriteFile("a.txt", "abcdef");
  EXPECT_EQ(Run({a}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(a), "abcdef");
}

// ---------------------------------------------------------------------------
// The encoding each routine uses.

TEST_F(DeleteColumnsTest, EachRoutineReadsAndWritesItsEncodings) {
  struct Case {
    const char* name;
    int mode;
    std::string before, after;
  };
  // ANSI and UTF-16 rows gain a final CR LF, while UTF-8 rows keep the ending they had. Literals
  // are split after an escape when a hex digit follows, because "\xA9bc" would be read as one
  // escape.
  const Case cases[] = {
      {"range, ansi", kRange, Gbk(u"中文abc\r\nxyz"), Gbk(u"文abc\r\nyz\r\n")},
      {"range, utf-16le", kRange, Le(u"中文abc"), Le(u"文abc\r\n")},
      {"range, utf-16be keeps its byte order", kRange, Be(u"中文abc"), Be(u"文abc\r\n")},
      // The range routine writes UTF-16LE, but an empty file has no text to
      // rewrite and gains no mark.
      {"range, empty stays empty", kRange, "", ""},
      {"range, utf-8 keeps its ending", kRange,
       "\xC3\xA9"
       "bc\r\nxyz\r\n",
       "bc\r\nyz\r\n"},
      {"range, utf-8 without final break", kRange,
       "\xC3\xA9"
       "bc\r\nxyz",
       "bc\r\nyz"},
      {"range, utf-8 lone LF is text in a CR LF file", kRange, "\xC3\xA9\r\nb\nc", "\r\n\nc"},
      {"range, utf-8 with mark", kRange,
       "\xEF\xBB\xBF"
       "abc",
       "\xEF\xBB\xBF"
       "bc"},
      {"range, binary left alone", kRange, "a\0b"s, "a\0b"s},
      {"spaces, ansi", kLeading, Gbk(u" 中\r\n b"), Gbk(u"中\r\nb\r\n")},
      {"spaces, utf-16le", kLeading, Le(u" 中"), Le(u"中\r\n")},
      {"spaces, utf-16be keeps its byte order", kLeading, Be(u" 中"), Be(u"中\r\n")},
      {"spaces, empty stays empty", kLeading, "", ""},
      {"spaces, utf-8", kLeading, " \xC3\xA9\r\n b\r\n", "\xC3\xA9\r\nb\r\n"},
      {"marker, utf-16le", kAfterMarker, Le(u"a=b"), Le(u"a=\r\n")},
      {"marker, binary left alone", kAfterMarker, "a=\0b"s, "a=\0b"s},
  };
  // Range rows therefore drop exactly one column. Only the mode changes inside the loop, so these
  // values serve every row.
  settings.SetText("txtColumn1", u"1");
  settings.SetText("txtColumn2", u"1");
  settings.SetText("txtDelColumnFlag", u"=");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mode(c.mode);
    const std::string path = dir.WriteFile("a.txt", c.before);
    // The second path does not exist: the outcome must report it, yet the first file is still
    // processed. The check after the loop makes sure no run created it.
    ASSERT_EQ(Run({path, dir.path() + "missing.txt"}), RunOutcome::kMissingFiles);
    EXPECT_EQ(TempDir::ReadFile(path), c.after);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "missing.txt"));
  EXPECT_TRUE(WorkFolderEmpty());
}

// A lone surrogate in a UTF-16 file is one code unit, so one column: a range
// takes it whole or leaves it whole, and the columns after it count on from
// it. Cut in half, it would shift every unit after it by a byte.
TEST_F(DeleteColumnsTest, ALoneSurrogateOfAUtf16FileIsOneColumn) {
  struct Case {
    const char* first;
    const char* last;
    std::u16string line, after;
  };
  const Case cases[] = {
      {"2", "2",
       u"a\xD800"
       u"bc\xDC00"
       u"d",
       u"abc\xDC00"
       u"d"},
      {"3", "3",
       u"a\xD800"
       u"bc\xDC00"
       u"d",
       u"a\xD800"
       u"c\xDC00"
       u"d"},
      {"2", "4",
       u"a\xD800"
       u"bc\xDC00"
       u"d",
       u"a\xDC00"
       u"d"},
      {"5", "5",
       u"a\xD800"
       u"bc\xDC00"
       u"d",
       u"a\xD800"
       u"bcd"},
      {"6", "9",
       u"a\xD800"
       u"bc\xDC00"
       u"d",
       u"a\xD800"
       u"bc\xDC00"},
      {"1", "1",
       u"a\xD800"
       u"bc\xDC00"
       u"d",
       u"\xD800"
       u"bc\xDC00"
       u"d"},
      {"2", "2",
       u"\xDC00\xD800"
       u"x",
       u"\xDC00"
       u"x"},
      {"1", "2",
       u"\xDC00\xD800"
       u"x",
       u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ".." + c.last + " of " + TextToUtf8(c.line));
    Columns(Utf8ToText(c.first), Utf8ToText(c.last));
    const std::string le = dir.WriteFile("le.txt", Le(c.line));
    const std::string be = dir.WriteFile("be.txt", Be(c.line));
    // Both byte orders go through one run with the same text, so they must lose the same code
    // units and each keep its own order.
    ASSERT_EQ(Run({le, be}), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadFile(le), Le(c.after + u"\r\n"));
    EXPECT_EQ(TempDir::ReadFile(be), Be(c.after + u"\r\n"));
  }
}

// ---------------------------------------------------------------------------
// Failures lose nothing.

TEST_F(DeleteColumnsTest, FailuresStopTheRunAndLeaveTheFileAsItWas) {
  // An Ansi file takes the line stream, a UTF-8 one the whole-text path.
  ExpectWriteAndCopyFaultsLoseNothing({"abcd\r\n",
                                       "\xC3\xA9"
                                       "abc\r\n"},
                                      "abcd\r\n");
}

}  // namespace
}  // namespace kelvaro
