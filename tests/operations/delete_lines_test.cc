/*
 * Runs the delete-lines operation against files in a temporary directory and compares the bytes
 * left on disk, along with the outcome, messages and focus. A base fixture fills a fake settings
 * panel with valid starting values; each test changes what it needs, runs the operation and reads
 * the file back. Parameterised fixtures put tables of cases through the same steps, one table per
 * sub-mode. The expected bytes tell apart three ways of rewriting: a line stream that ends each
 * kept line with a line end, a whole-text path that adds none, and a cut on raw bytes. Two tests
 * shrink internal buffer sizes and must set them back to 0, since the setting outlives the test.
 */
#include <cstddef>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/line_parts.h"
#include "core/stream_block.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/settings_values.h"
#include "support/special_files.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::FakeHost;
using testing::FakeSettings;
using testing::Fault;
using testing::Le;
using testing::OperationTest;
using testing::ShownMessage;
using testing::TempDir;

// A GBK line of three characters: 数据库.
const std::string kGbkThree = "\xCA\xFD\xBE\xDD\xBF\xE2";

class DeleteLinesTest : public OperationTest {
 protected:
  // The 2 is the same operation index that OrderTest passes to SelectOperation when it builds a
  // panel of its own.
  DeleteLinesTest() : OperationTest(2, {RunDeleteLines}) {
    // The seven options act as one exclusive group. Tests select another option without clearing
    // OptDelLine, and since the range option is tested first, they would run a range deletion if
    // selecting one option did not clear the others.
    settings.SetOptionGroup({"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine", "OptDelNullLine",
                             "OptDelLineByLength", "OptDelLast", "OptDelLineInFile"});
    // The panel at its first start.
    settings.SetChecked("OptDelLine", true);
    // Each box that has a starting value here holds a valid one, so a test needs to set only the
    // value it is about. The refusal case for an oversized range end, for instance, relies on the
    // start already being 1, and several keyword tests rely on condition 1, "exactly", and a count
    // of 1.
    settings.SetText("txtDelLinesStart", u"1");
    settings.SetText("txtDelLinesEnd", u"1");
    settings.SetText("txtDelLastLine", u"10");
    settings.SetText("TxtDelLineKeyCount", u"1");
    settings.SetSelectedIndex("CmbDelTxtCompare", 0);
    settings.SetSelectedIndex("CmbDelCondition", 1);
    settings.SetSelectedIndex("CmbDelLineByLength", 0);
  }
};

// ---------------------------------------------------------------------------
// Choice of sub-mode.

TEST_F(DeleteLinesTest, NoOptionSelectedTouchesNothingAndCompletes) {
  // Clears the one option the constructor selected, leaving none. That is not a refusal: the run
  // still reports completion with the usual message, and the empty line in the file stays.
  settings.SetChecked("OptDelLine", false);
  const std::string path = dir.WriteFile("a.txt", "a\r\n\r\nb");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "a\r\n\r\nb");
  EXPECT_EQ(host.messages, Completed());
}

// The options are tested in a fixed order and the first selected one runs:
// a settings port on which every option but some counts as selected shows
// that order.
class SelectedFrom : public FakeSettings {
 public:
  explicit SelectedFrom(std::set<std::string, std::less<>> off) : off_(std::move(off)) {}
  bool Checked(std::string_view control) const override {
    // Answers for the option buttons without asking the stored state, so several can be selected
    // at once, which the exclusive group of the normal panel would prevent. Other controls, such
    // as the ChkSpecialChar boxes, still go to the base class and keep what the test set.
    if (control.starts_with("OptDel")) return off_.count(control) == 0;
    return FakeSettings::Checked(control);
  }

 private:
  std::set<std::string, std::less<>> off_;
};

// One step down the order of options. Each case switches off one option more than the case before
// it, so the option that runs is the next in line.
struct OrderCase {
  const char* name;
  std::set<std::string, std::less<>> off;
  std::string after;
};

// The parameter interface is mixed in separately because the fixture already gets its test base
// through OperationTest. The other parameterised fixtures below do the same.
class OrderTest : public DeleteLinesTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTest, FirstSelectedOptionRuns) {
  // Replaces the fixture's panel, so none of the constructor's values apply here. Every sub-mode
  // needs usable input, because the option under test must run to the end rather than be refused
  // for an empty box.
  SelectedFrom panel(GetParam().off);
  panel.SelectOperation(2);
  panel.SetText("txtDelLinesStart", u"3");
  panel.SetText("txtDelLinesEnd", u"3");
  panel.SetText("txtDelKey", u"two");
  panel.SetText("TxtDelLineKeyCount", u"1");
  panel.SetSelectedIndex("CmbDelCondition", 1);
  panel.SetChecked("ChkSpecialChar(1)", true);
  panel.SetText("txtDelLinebyLength", u"3");
  panel.SetSelectedIndex("CmbDelLineByLength", 0);
  panel.SetText("txtDelLastLine", u"1");
  const std::string list = dir.WriteFile("list.txt", "one");
  // Widens the path one byte at a time, which gives the right text only while the path is plain
  // ASCII.
  panel.SetText("txtDelLineInFile", std::u16string(list.begin(), list.end()));
  const std::string path = dir.WriteFile("a.txt", "one\r\n\r\n \r\ntwo");
  EXPECT_EQ(RunWith(panel, host, {path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), GetParam().after);
}

// The final line end also shows which path ran. The first five options use the line stream on this
// Ansi file, so their last kept line gains a CR LF. The last two work on the whole text and leave
// the end as the text has it: deleting "two" also removes the CR LF before it, and deleting "one"
// leaves "two" unterminated.
INSTANTIATE_TEST_SUITE_P(
    Options, OrderTest,
    ::testing::Values(
        OrderCase{"RangeFirst", {}, "one\r\n\r\ntwo\r\n"},
        OrderCase{"ThenKeyword", {"OptDelLine"}, "one\r\n\r\n \r\n"},
        OrderCase{"ThenEmptyLines", {"OptDelLine", "OptDelLineByStr"}, "one\r\n \r\ntwo\r\n"},
        OrderCase{"ThenBlankCharacters",
                  {"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine"},
                  "one\r\ntwo\r\n"},
        OrderCase{"ThenLength",
                  {"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine", "OptDelNullLine"},
                  "\r\n \r\n"},
        OrderCase{"ThenLastLines",
                  {"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine", "OptDelNullLine",
                   "OptDelLineByLength"},
                  "one\r\n\r\n "},
        OrderCase{"ThenListedLines",
                  {"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine", "OptDelNullLine",
                   "OptDelLineByLength", "OptDelLast"},
                  "\r\n \r\ntwo"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Range.

struct RangeCase {
  const char* name;
  std::u16string_view start;
  std::u16string_view end;
  std::string before;
  std::string after;
};

// The boxes are filled as text, so the cases also cover how the operation reads 0 and numbers past
// the last line.
class RangeTest : public DeleteLinesTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, Cuts) {
  const RangeCase& c = GetParam();
  settings.SetText("txtDelLinesStart", c.start);
  settings.SetText("txtDelLinesEnd", c.end);
  ExpectFileBecomes(c.before, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RangeTest,
    ::testing::Values(
        // Ansi: the line stream, every kept line ends with CR LF.
        RangeCase{"AnsiMiddleLine", u"3", u"3", "1\r\n2\r\n3\r\n4\r\n5", "1\r\n2\r\n4\r\n5\r\n"},
        RangeCase{"AnsiLfFileKeepsLf", u"2", u"2", "1\n2\n3", "1\n3\n"},
        RangeCase{"AnsiLoneLineFeedEndsALineOfACrLfFile", u"2", u"2", "1\r\n2\n3", "1\r\n3\r\n"},
        RangeCase{"AnsiPastTheEnd", u"4", u"100", "1\r\n2\r\n3\r\n4\r\n5", "1\r\n2\r\n3\r\n"},
        RangeCase{"AnsiStartAfterLastLine", u"9", u"9", "1\r\n2", "1\r\n2\r\n"},
        RangeCase{"AnsiStartZeroIsOne", u"0", u"1", "1\r\n2\r\n", "2\r\n"},
        RangeCase{"AnsiEndZeroDropsNothing", u"0", u"0", "1\r\n2", "1\r\n2\r\n"},
        RangeCase{"AnsiGbkKept", u"1", u"1", "x\r\n" + kGbkThree, kGbkThree + "\r\n"},
        // Every other kind: bytes cut, never decoded.
        RangeCase{"Utf8PastTheEnd", u"4", u"100", "\xC3\xA9\r\n2\r\n3\r\n4\r\n5",
                  "\xC3\xA9\r\n2\r\n3\r\n"},
        RangeCase{"Utf8StartAfterLastLine", u"4", u"9", "\xC3\xA9\r\n2\r\n3", "\xC3\xA9\r\n2\r\n3"},
        RangeCase{"Utf8StartJustAfterFinalLineFeed", u"3", u"3", "\xC3\xA9\r\n2\r\n",
                  "\xC3\xA9\r\n2\r\n"},
        RangeCase{"Utf8UnterminatedLastLine", u"3", u"3", "\xC3\xA9\r\n2\r\n3",
                  "\xC3\xA9\r\n2\r\n"},
        RangeCase{"Utf8LoneLineFeedsStay", u"2", u"2", "\xC3\xA9\n2\n3", "\xC3\xA9\n3"},
        RangeCase{"Utf8EndZeroUntouched", u"0", u"0", "\xC3\xA9\n2", "\xC3\xA9\n2"},
        RangeCase{"Utf8BomKeepsMark", u"1", u"1",
                  "\xEF\xBB\xBF"
                  "a\r\nb",
                  "\xEF\xBB\xBF"
                  "b"},
        RangeCase{"Utf8BomWholeFile", u"1", u"5",
                  "\xEF\xBB\xBF"
                  "a\r\nb",
                  "\xEF\xBB\xBF"},
        RangeCase{"Utf16LeKeepsMark", u"1", u"2", Le(u"1\r\n2\r\n3\r\n"), Le(u"3\r\n")},
        RangeCase{"Utf16LeUnitHoldingByte0A", u"1", u"1", Le(u"\u4E0A\u0A4E\r\nb\r\nc"),
                  Le(u"b\r\nc")},
        RangeCase{"Utf16BeKeepsOrder", u"2", u"2", Be(u"a\r\n\u4E0A\r\nc"), Be(u"a\r\nc")},
        RangeCase{"Utf16BeUnitHoldingByte0A", u"1", u"1", Be(u"\u0A4E\u4E0A\nb"), Be(u"b")},
        RangeCase{"BinaryCutAsBytes", u"2", u"2", "\x00\x01\n\x02\n\x03"s, "\x00\x01\n\x03"s}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST_F(DeleteLinesTest, RangeWrittenTheWrongWayRoundIsExchangedOnThePanel) {
  settings.SetText("txtDelLinesStart", u"5");
  settings.SetText("txtDelLinesEnd", u"2");
  const std::string path = dir.WriteFile("a.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "1\r\n6\r\n");
  EXPECT_EQ(settings.Text("txtDelLinesStart"), u"2");
  EXPECT_EQ(settings.Text("txtDelLinesEnd"), u"5");
}

// An end box holding only spaces counts as empty and takes the start value, so the range becomes 2
// to 2 and the box afterwards shows 2. An empty start box is refused instead, as the
// RangeStartEmpty case shows.
TEST_F(DeleteLinesTest, EmptyEndBoxDeletesTheStartLineAndShowsIt) {
  settings.SetText("txtDelLinesStart", u"2");
  settings.SetText("txtDelLinesEnd", u"  ");
  const std::string path = dir.WriteFile("a.txt", "1\r\n2\r\n3\r\n");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "1\r\n3\r\n");
  EXPECT_EQ(settings.Text("txtDelLinesEnd"), u"2");
}

// A range deep in a file larger than one copy piece (10 MiB): the scan goes
// through many pieces, and head and tail come out byte for byte.
TEST_F(DeleteLinesTest, ByteCutAcrossScanAndCopyPieces) {
  // Each line begins with a two-byte UTF-8 character, which keeps the file off the Ansi line
  // stream and on the byte cut.
  std::string before;
  std::string after;
  for (int i = 1; i <= 800000; ++i) {
    const std::string line = "\xC3\xA9 line " + std::to_string(i) + "\n";
    before += line;
    if (i < 150000 || i > 150001) after += line;
  }
  // The 800000 lines come to 11,888,895 bytes against a piece of 10,485,760. Anyone shortening the
  // lines or the loop must stay above that limit, or the test no longer crosses a piece boundary.
  ASSERT_GT(before.size(), 10u << 20);
  const std::string path = dir.WriteFile("big.txt", before);
  settings.SetText("txtDelLinesStart", u"150000");
  settings.SetText("txtDelLinesEnd", u"150001");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings, each over 11
  // million bytes long.
  EXPECT_TRUE(TempDir::ReadFile(path) == after);
}

// ---------------------------------------------------------------------------
// Last lines.

struct LastCase {
  const char* name;
  std::u16string_view n;
  std::string before;
  std::string after;
  // The reason expected when a file is left alone. It stays empty for cases where the file is
  // processed normally.
  std::u16string_view left_because = {};
};

class LastLinesTest : public DeleteLinesTest, public ::testing::WithParamInterface<LastCase> {};

// Selecting OptDelLast is enough to leave the range option, since the group clears the one
// selected before.
TEST_P(LastLinesTest, Deletes) {
  const LastCase& c = GetParam();
  settings.SetChecked("OptDelLast", true);
  settings.SetText("txtDelLastLine", c.n);
  ExpectFileBecomes(c.before, c.after, c.left_because);
}

// The first LF decides what ends a line. In "a\r\nb\nc" it follows a CR, so CR LF is the line end,
// "b\nc" is a single line and deleting one line leaves "a". In "a\nb\r\nc\n" it stands alone, so
// LF is the line end, the second line is "b\r" and the result is "a\nb\r\n". Without a final line
// end, the line end before the deleted line goes too: "a\r\nb" becomes "a". Asking for more lines
// than there are empties the file.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LastLinesTest,
    ::testing::Values(
        // Ansi takes the whole-text path too: no CR LF is added. A final
        // CR LF ends the last line, and the last line kept keeps its own.
        LastCase{"FinalCrLfEndsTheLastLine", u"1", "a\r\nb\r\n", "a\r\n"},
        LastCase{"TwoAreEveryLine", u"2", "a\r\nb\r\n", ""},
        LastCase{"EmptyLastLine", u"1", "a\r\n\r\n", "a\r\n"},
        LastCase{"MoreThanThereAreEmptiesIt", u"3", "a\r\nb", ""},
        LastCase{"ZeroKeepsEverything", u"0", "a\r\nb", "a\r\nb"},
        LastCase{"LoneLineFeedsOfACrLfFileAreText", u"1", "a\r\nb\nc", "a"},
        LastCase{"LfFileCutAtEveryLf", u"1", "a\nb\r\nc\n", "a\nb\r\n"},
        LastCase{"GbkKept", u"1", kGbkThree + "\r\nx", kGbkThree},
        LastCase{"Utf8", u"1", "\xC3\xA9\r\nb", "\xC3\xA9"},
        LastCase{"Utf8BomKeepsMark", u"1",
                 "\xEF\xBB\xBF"
                 "a\r\nb",
                 "\xEF\xBB\xBF"
                 "a"},
        LastCase{"Utf16Le", u"1", Le(u"a\r\n\u4E0A\r\nb"), Le(u"a\r\n\u4E0A")},
        LastCase{"Utf16BeStaysBigEndian", u"1", Be(u"a\r\n\u4E0A\r\nb"), Be(u"a\r\n\u4E0A")},
        LastCase{"BinaryUntouched", u"1", "\x00\x01\r\n\x02"s, "\x00\x01\r\n\x02"s,
                 u"不是文本文件"}),
    [](const ::testing::TestParamInfo<LastCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Length.

struct LengthCase {
  const char* name;
  int test;  // CmbDelLineByLength: equal, greater, less
  std::u16string_view length;
  std::string before;
  std::string after;
};

class LengthTest : public DeleteLinesTest, public ::testing::WithParamInterface<LengthCase> {};

// The comparison is chosen by list index, so the numbers in the cases must follow the order of the
// entries in CmbDelLineByLength.
TEST_P(LengthTest, Deletes) {
  const LengthCase& c = GetParam();
  settings.SetChecked("OptDelLineByLength", true);
  settings.SetSelectedIndex("CmbDelLineByLength", c.test);
  settings.SetText("txtDelLinebyLength", c.length);
  ExpectFileBecomes(c.before, c.after);
}

// Length counts characters after decoding: the GBK line is six bytes but three characters, so
// "equal to 3" deletes it along with "abc". A CR that is not part of the line end counts as a
// character, so in the UTF-8 case "a\r" has length 2 and is deleted, while the two-byte first line
// has length 1 and stays. An empty line has length 0 and falls to "less than 1".
INSTANTIATE_TEST_SUITE_P(
    Kinds, LengthTest,
    ::testing::Values(
        LengthCase{"AnsiCharactersNotBytes", 0, u"3", "abc\r\nab\r\n" + kGbkThree, "ab\r\n"},
        LengthCase{"AnsiGreater", 1, u"2", "abc\r\nab\na", "ab\r\na\r\n"},
        LengthCase{"AnsiLessDropsEmptyLines", 2, u"1", "a\r\n\r\nb", "a\r\nb\r\n"},
        LengthCase{"Utf8LessKeepsTheFinalLineEnd", 2, u"1", "\xC3\xA9\r\n\r\nb\r\n",
                   "\xC3\xA9\r\nb\r\n"},
        LengthCase{"Utf8LoneCrCounts", 0, u"2", "\xC3\xA9\r\na\r\r\nbbb", "\xC3\xA9\r\nbbb"},
        LengthCase{"Utf16LeCharacters", 0, u"3", Le(u"\u6570\u636E\u5E93\r\nab"), Le(u"ab")},
        LengthCase{"Utf16BeCharacters", 0, u"3", Be(u"ab\r\n\u6570\u636E\u5E93"), Be(u"ab")}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Keyword count.

struct KeywordCase {
  const char* name;
  std::u16string_view keyword;
  int condition;  // CmbDelCondition: more than, exactly, fewer than
  std::u16string_view n;
  int compare;  // CmbDelTxtCompare: ignore case, match case
  std::string before;
  std::string after;
};

class KeywordTest : public DeleteLinesTest, public ::testing::WithParamInterface<KeywordCase> {};

// All five inputs are set for each case, so none depends on the starting count, condition or case
// choice of the fixture.
TEST_P(KeywordTest, Deletes) {
  const KeywordCase& c = GetParam();
  settings.SetChecked("OptDelLineByStr", true);
  settings.SetText("txtDelKey", c.keyword);
  settings.SetSelectedIndex("CmbDelCondition", c.condition);
  settings.SetText("TxtDelLineKeyCount", c.n);
  settings.SetSelectedIndex("CmbDelTxtCompare", c.compare);
  ExpectFileBecomes(c.before, c.after);
}

// Occurrences may overlap: "aa" is found in "aaa" at positions 0 and 1, which makes two, while the
// line "aa" has one and stays. "Fewer than 1" means no occurrence at all, so empty lines go as
// well. Spaces at the front of the keyword take part in the search: " a" deletes the line " a" but
// not "a". Ignoring case reaches beyond ASCII, since a small e with acute matches the capital one.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordTest,
    ::testing::Values(
        KeywordCase{"MoreThanOne", u"ab", 0, u"1", 1, "abab\r\nab\r\nxy", "ab\r\nxy\r\n"},
        KeywordCase{"ExactlyTwoOverlapping", u"aa", 1, u"2", 1, "aaa\r\naa\r\n", "aa\r\n"},
        KeywordCase{"FewerThanOneDropsEmptyLines", u"ab", 2, u"1", 1, "ab\r\n\r\nx\r\nab",
                    "ab\r\nab\r\n"},
        KeywordCase{"IgnoringCase", u"ab", 1, u"1", 0, "AB\r\nx", "x\r\n"},
        KeywordCase{"MatchingCase", u"ab", 1, u"1", 1, "AB\r\nx", "AB\r\nx\r\n"},
        KeywordCase{"InnerSpaceIsSearched", u"a b", 1, u"1", 1, "a b\r\nab", "ab\r\n"},
        KeywordCase{"LeadingSpaceIsKept", u" a", 1, u"1", 1, " a\r\na", "a\r\n"},
        KeywordCase{"Utf8WholeText", u"\u00E9", 1, u"1", 0, "\xC3\x89\r\nb\r\n", "b\r\n"},
        KeywordCase{"Utf16BeWholeText", u"x", 1, u"1", 1, Be(u"x\r\n\u4E0A"), Be(u"\u4E0A")}),
    [](const ::testing::TestParamInfo<KeywordCase>& info) { return info.param.name; });

// An empty count box is treated as 1 and filled in, whereas text that is no number is refused.
// With the fixture's "exactly" condition, the line "a" has one occurrence and goes, while "aa" has
// two and stays.
TEST_F(DeleteLinesTest, EmptyKeywordCountRunsWithOneAndShowsIt) {
  settings.SetChecked("OptDelLineByStr", true);
  settings.SetText("txtDelKey", u"a");
  settings.SetText("TxtDelLineKeyCount", u"");
  const std::string path = dir.WriteFile("f.txt", "a\r\naa\r\n");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "aa\r\n");
  EXPECT_EQ(settings.Text("TxtDelLineKeyCount"), u"1");
}

// No line can hold fewer than zero occurrences, so the run completes with its usual message
// without working on the file. The busy state never changing shows this; a run that does process a
// file through the empty-line option changes it twice.
TEST_F(DeleteLinesTest, FewerThanZeroTouchesNoFileButCompletes) {
  settings.SetChecked("OptDelLineByStr", true);
  settings.SetText("txtDelKey", u"a");
  settings.SetSelectedIndex("CmbDelCondition", 2);
  settings.SetText("TxtDelLineKeyCount", u"0");
  const std::string path = dir.WriteFile("f.txt", "a\r\nb");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "a\r\nb");
  EXPECT_EQ(host.messages, Completed());
  EXPECT_EQ(host.busy_changes, 0);
}

// The keyword, n and the case choice are read again for each file; the
// window may change them while it processes its events.
class EditingHost : public FakeHost {
 public:
  explicit EditingHost(FakeSettings* settings) : settings_(settings) {}
  // Plays a user who types a new keyword during the run. The edit goes to the same settings object
  // the operation reads from, so it takes effect at the next reading.
  void ProcessEvents() override {
    FakeHost::ProcessEvents();
    settings_->SetText("txtDelKey", u"b");
  }

 private:
  // Not owned; the settings must outlive this host.
  FakeSettings* settings_;
};

// Both files start with the same content, so only the keyword can make them differ. The first is
// searched for "a" and loses that line; by the second the host has changed the keyword to "b", so
// the line "b" goes instead. A keyword read once for the whole run would leave both files alike.
TEST_F(DeleteLinesTest, KeywordIsReadAgainForEachFile) {
  settings.SetChecked("OptDelLineByStr", true);
  settings.SetText("txtDelKey", u"a");
  settings.SetSelectedIndex("CmbDelTxtCompare", 1);
  const std::string first = dir.WriteFile("1.txt", "\xC3\xA9\r\na\r\nb");
  const std::string second = dir.WriteFile("2.txt", "\xC3\xA9\r\na\r\nb");
  EditingHost editing(&settings);
  EXPECT_EQ(RunWith(settings, editing, {first, second}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(first), "\xC3\xA9\r\nb");
  EXPECT_EQ(TempDir::ReadFile(second), "\xC3\xA9\r\na");
}

// ---------------------------------------------------------------------------
// Empty lines and blank characters.

struct BlankCase {
  const char* name;
  // The name of the option button to select, because this table covers two sub-modes:
  // OptDelEmptyLine and OptDelNullLine.
  const char* option;
  std::vector<int> ticked;  // ChkSpecialChar boxes
  std::string before;
  std::string after;
  std::u16string_view left_because = {};
};

class BlankLinesTest : public DeleteLinesTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankLinesTest, Deletes) {
  const BlankCase& c = GetParam();
  settings.SetChecked(c.option, true);
  // Builds the indexed control name, so box 1 becomes "ChkSpecialChar(1)". In the cases, box 0
  // stands for tabs and box 1 for spaces.
  for (int box : c.ticked) settings.SetChecked("ChkSpecialChar(" + std::to_string(box) + ")", true);
  ExpectFileBecomes(c.before, c.after, c.left_because);
}

// On the UTF-8 path only the file's own line end separates lines. In the LF case the pieces are
// the first character, an empty one, "\r", an empty one, "b" and an empty one; "\r" is not empty
// and stays. In the CR LF case a lone LF is likewise text and stays, whereas the Ansi line stream
// ends a line at it. With OptDelNullLine a line goes when it holds nothing but ticked characters,
// which includes the empty line: ticking only spaces keeps the tab line but drops " ", "  " and
// "".
INSTANTIATE_TEST_SUITE_P(
    Cases, BlankLinesTest,
    ::testing::Values(
        BlankCase{
            "EmptyAnsiKeepsSpaceLine", "OptDelEmptyLine", {}, "a\r\n\r\n \r\nb", "a\r\n \r\nb\r\n"},
        BlankCase{"EmptyAnsiLfFile", "OptDelEmptyLine", {}, "a\n\n\nb\n", "a\nb\n"},
        BlankCase{
            "EmptyAnsiLoneLineFeedsOfACrLfFile", "OptDelEmptyLine", {}, "a\r\n\n\nb", "a\r\nb\r\n"},
        BlankCase{"EmptyUtf8KeepsTheFinalLineEnd",
                  "OptDelEmptyLine",
                  {},
                  "\xC3\xA9\r\n\r\nb\r\n",
                  "\xC3\xA9\r\nb\r\n"},
        BlankCase{"EmptyUtf8LoneLineFeedsOfACrLfFileAreText",
                  "OptDelEmptyLine",
                  {},
                  "\xC3\xA9\r\n\n\r\n\r\nb",
                  "\xC3\xA9\r\n\n\r\nb"},
        BlankCase{"EmptyUtf8LfFile",
                  "OptDelEmptyLine",
                  {},
                  "\xC3\xA9\n\n\r\n\nb\n\n",
                  "\xC3\xA9\n\r\nb\n"},
        BlankCase{"EmptyUtf16Le", "OptDelEmptyLine", {}, Le(u"a\r\n\r\nb"), Le(u"a\r\nb")},
        BlankCase{"EmptyUtf16BeStaysBigEndian",
                  "OptDelEmptyLine",
                  {},
                  Be(u"a\r\n\r\n\u4E0A"),
                  Be(u"a\r\n\u4E0A")},
        BlankCase{"EmptyBinaryUntouched",
                  "OptDelEmptyLine",
                  {},
                  "\x00\r\n\r\nb"s,
                  "\x00\r\n\r\nb"s,
                  u"不是文本文件"},
        BlankCase{"SpacesOnly", "OptDelNullLine", {1}, " \r\n\t\r\n\r\n  \r\na", "\t\r\na\r\n"},
        BlankCase{"TabsOnly", "OptDelNullLine", {0}, " \r\n\t\t\r\na", " \r\na\r\n"},
        BlankCase{"TabsAndSpaces", "OptDelNullLine", {0, 1}, " \t \r\n\t\r\n a", " a\r\n"},
        BlankCase{"BlanksUtf8", "OptDelNullLine", {1}, "\xC3\xA9\r\n  \r\n\r\n", "\xC3\xA9\r\n"},
        // A byte that decodes to nothing keeps the blanks beside it.
        BlankCase{"BlanksBesideUndecodableBytes",
                  "OptDelNullLine",
                  {0, 1},
                  "a\r\n\x81 \r\n \r\n\xFF\t\r\n\xE4 \r\nz",
                  "a\r\n\x81 \r\n\xFF\t\r\n\xE4 \r\nz\r\n"}),
    [](const ::testing::TestParamInfo<BlankCase>& info) { return info.param.name; });

// UTF-8 files lose their empty pieces on their bytes, a block at a time:
// random texts of CR LF runs, lone CRs and LFs, at blocks that cut every
// run and pair, against the pieces cut at the file's line end (CR LF, or LF
// when the first LF has no CR before it) and joined again, with a final
// line end when the text had one and a piece is left.
TEST_F(DeleteLinesTest, EmptyUtf8PiecesDropAsTheWholeTextCutsThem) {
  settings.SetChecked("OptDelEmptyLine", true);
  // CR LF is listed twice, and once more as a pair, so that runs of line ends, the input under
  // test, are drawn often.
  const std::string tokens[] = {"\r\n", "\r\n", "\r", "\n", "a", "\xE4\xB8\xAD", "\r\n\r\n"};
  // A fixed seed, and the standard defines this generator's output exactly, so a failing text
  // comes back on the next run.
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) {
    // Draws 0 to 11 tokens. The character inserted afterwards means the text is never empty.
    std::vector<std::string> drawn(random() % 12);
    for (std::string& token : drawn) token = tokens[random() % std::size(tokens)];
    // A Chinese character somewhere makes the file UTF-8.
    drawn.insert(drawn.begin() + static_cast<std::ptrdiff_t>(random() % (drawn.size() + 1)),
                 "\xE4\xB8\xAD");
    std::string text;
    for (const std::string& token : drawn) text += token;
    const std::size_t first_lf = text.find('\n');
    // With no LF at all the line end is CR LF. An LF at position 0 has nothing before it and
    // therefore counts as lone; testing that first also keeps the index from going below zero.
    const std::string separator =
        first_lf != std::string::npos && (first_lf == 0 || text[first_lf - 1] != '\r') ? "\n"
                                                                                       : "\r\n";
    std::vector<std::string> kept;
    std::size_t from = 0;
    // Works out the expected result in the simplest way, on the whole text at once. For a Chinese
    // character followed by "\r\n\n\r\n\r\n", the pieces are the character, "\n" and an empty one
    // that is skipped. Joined again they give the character and "\r\n\n", and the final CR LF is
    // added because the text ended with one.
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos;
         from = at + separator.size()) {
      if (at > from) kept.push_back(text.substr(from, at - from));
    }
    if (from < text.size()) kept.push_back(text.substr(from));
    std::string expected;
    // An empty string can serve as the sign for "first piece" because no kept piece is empty.
    for (const std::string& piece : kept) expected += (expected.empty() ? "" : separator) + piece;
    if (!kept.empty() && text.ends_with(separator)) expected += separator;
    // Every second text carries the UTF-8 mark. It is added outside the text, so it must come back
    // unchanged and take no part in the cutting.
    const std::string mark = i % 2 ? "\xEF\xBB\xBF" : "";
    // The small sizes let block edges fall inside CR LF pairs, runs of line ends and the
    // three-byte character. The last round uses 0, the value also set once the test is done.
    for (std::size_t block : {4, 6, 8, 10, 0}) {
      // The trace prints the text with its control characters escaped, which is needed to tell CR
      // from LF in a failure.
      SCOPED_TRACE(::testing::PrintToString(text) + " block " + std::to_string(block));
      SetStreamBlockBytesForTesting(block);
      const std::string path = dir.WriteFile("u.txt", mark + text);
      ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
      EXPECT_EQ(TempDir::ReadFile(path), mark + expected);
    }
  }
  SetStreamBlockBytesForTesting(0);
}

// Selecting the option without ticking a box gives no character to look for. Unlike the refusals
// tabled further down, this one shows no message, and even the line of one space is left.
TEST_F(DeleteLinesTest, NoBlankCharacterTickedRefusesSilently) {
  settings.SetChecked("OptDelNullLine", true);
  const std::string path = dir.WriteFile("f.txt", " \r\na");
  EXPECT_EQ(Run({path}), RunOutcome::kRefused);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(TempDir::ReadFile(path), " \r\na");
}

// ---------------------------------------------------------------------------
// Lines listed in another file.

class ListedLinesTest : public DeleteLinesTest {
 protected:
  // Selects the listed-lines option together with its path, since the option is refused when its
  // list cannot be found. The path is widened byte by byte and so has to be ASCII.
  void UseList(const std::string& path) {
    settings.SetChecked("OptDelLineInFile", true);
    settings.SetText("txtDelLineInFile", std::u16string(path.begin(), path.end()));
  }
};

// The list holds "Apple" and "banana". "apple" differs in case and "Apple " has a trailing space,
// so both stay. This sub-mode also runs without touching the busy state, unlike the empty-line
// option.
TEST_F(ListedLinesTest, MatchesWholeLinesExactlyOnTheWholeTextPath) {
  UseList(dir.WriteFile("list.txt", "Apple\r\nbanana"));
  // Ansi takes the whole-text path here: the final CR LF stays with the last
  // line kept, and none is added to a file that had none.
  const std::string ansi = dir.WriteFile("a.txt", "Apple\r\napple\r\nApple \r\nbanana\r\n");
  const std::string unterminated = dir.WriteFile("b.txt", "x\r\nbanana");
  EXPECT_EQ(Run({ansi, unterminated}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(ansi), "apple\r\nApple \r\n");
  EXPECT_EQ(TempDir::ReadFile(unterminated), "x");
  EXPECT_EQ(host.busy_changes, 0);
}

// A final line end ends the list's last line; only a line of its own that is
// empty puts the empty line in the list.
TEST_F(ListedLinesTest, OnlyAnEmptyListedLineDropsEmptyLines) {
  const std::string list = dir.WriteFile("list.txt", "z\r\n");
  UseList(list);
  const std::string path = dir.WriteFile("a.txt", "a\r\n\r\nb\r\n");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "a\r\n\r\nb\r\n");

  // Replaces the list under the same path, so the second run has to read it afresh. The lines are
  // now "z" and an empty one, and the target, unchanged by the first run, loses its empty line.
  dir.WriteFile("list.txt", "z\n\n");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "a\r\nb\r\n");
}

// Lines come in parts of two bytes: a listed line still matches whole, and a
// longer line that starts with one is kept, never gathered past the longest
// listed line.
TEST_F(ListedLinesTest, LinesInPartsMatchOnlyWhole) {
  // Every line longer than two bytes now arrives in several parts. The lines are picked for near
  // misses: "Applesauce" begins with a listed line, "App" is only the beginning of one, and the
  // 5000 letters share just their first with "kiwi".
  SetLinePartSizeForTesting(2);
  UseList(dir.WriteFile("list.txt", "Apple\r\nkiwi"));
  const std::string path =
      dir.WriteFile("a.txt", "Applesauce\r\nApple\r\nApp\r\nkiwi\r\n" + std::string(5000, 'k'));
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  // Put back before the comparison, because the size applies beyond this test.
  SetLinePartSizeForTesting(0);
  EXPECT_EQ(TempDir::ReadFile(path), "Applesauce\r\nApp\r\n" + std::string(5000, 'k'));
}

// The same three characters take six bytes in GBK, nine in UTF-8 and six in big-endian UTF-16, so
// they can match only as decoded text. Each target is still written in its own encoding, and the
// little-endian one keeps its mark.
TEST_F(ListedLinesTest, ListReadInItsOwnKindMatchesFilesOfOtherKinds) {
  UseList(dir.WriteFile("list.txt", Be(u"\u6570\u636E\u5E93\r\nx")));
  const std::string gbk = dir.WriteFile("a.txt", kGbkThree + "\r\ny");
  const std::string utf8 = dir.WriteFile("b.txt", "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93\r\nx\r\ny");
  const std::string utf16 = dir.WriteFile("c.txt", Le(u"x\r\ny"));
  EXPECT_EQ(Run({gbk, utf8, utf16}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(gbk), "y");
  EXPECT_EQ(TempDir::ReadFile(utf8), "y");
  EXPECT_EQ(TempDir::ReadFile(utf16), Le(u"y"));
}

TEST_F(ListedLinesTest, ListThatIsItselfListedIsEmptied) {
  const std::string list = dir.WriteFile("list.txt", "a\r\nb\r\n");
  UseList(list);
  const std::string other = dir.WriteFile("a.txt", "b\r\nc");
  // The list has to come first here. It loses all its lines and is empty on disk when the second
  // file is reached, yet "b" is still deleted there, so the lines must have been read before any
  // file was changed.
  EXPECT_EQ(Run({list, other}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(list), "");
  EXPECT_EQ(TempDir::ReadFile(other), "c");
}

// The file has a line equal to the listed "b", so only its being binary keeps that line. Skipping
// it does not turn the outcome into a failure.
TEST_F(ListedLinesTest, BinaryFileUntouched) {
  UseList(dir.WriteFile("list.txt", "b\r\n"));
  const std::string path = dir.WriteFile("a.bin", "\x00\x01\r\nb\r\n"s);
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "\x00\x01\r\nb\r\n"s);
}

// ---------------------------------------------------------------------------
// Refusals: each before any file is touched.

struct RefusalCase {
  const char* name;
  const char* option;
  // Values laid over the fixture's starting ones; boxes not named here stay valid, so the refusal
  // comes from the named input.
  std::vector<std::pair<const char*, std::u16string_view>> texts;
  std::u16string message;
  std::string focus;
};

class RefusalTest : public DeleteLinesTest, public ::testing::WithParamInterface<RefusalCase> {};

// The file holds an empty line and would be changed by some of these options, so its staying the
// same shows that checking comes before processing. Exactly one message is expected, the focus
// goes to the offending box, and the host must not be left busy.
TEST_P(RefusalTest, RefusesWithMessageAndFocus) {
  const RefusalCase& c = GetParam();
  settings.SetChecked(c.option, true);
  for (const auto& [control, text] : c.texts) settings.SetText(control, text);
  const std::string path = dir.WriteFile("f.txt", "a\r\n\r\nb");
  EXPECT_EQ(Run({path}), RunOutcome::kRefused);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{c.message, MessageIcon::kInformation}}));
  EXPECT_EQ(host.focus, c.focus);
  EXPECT_EQ(TempDir::ReadFile(path), "a\r\n\r\nb");
  EXPECT_FALSE(host.busy);
}

const std::u16string kInvalid(kInvalidNumberMessage);

// Numbers have to fit a signed 32-bit integer: 2147483648 is one more than the largest, and
// 4294967296 would become 0 if it were cut to 32 bits. Boxes holding only spaces count as empty,
// each with a message of its own. A keyword of spaces alone is refused too, although a leading
// space in a longer keyword is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(RefusalCase{"RangeStartEmpty",
                                  "OptDelLine",
                                  {{"txtDelLinesStart", u" "}},
                                  u"请输入要删除的行！",
                                  "txtDelLinesStart"},
                      RefusalCase{"RangeStartBeyond32Bits",
                                  "OptDelLine",
                                  {{"txtDelLinesStart", u"2147483648"}, {"txtDelLinesEnd", u"1"}},
                                  kInvalid,
                                  "txtDelLinesStart"},
                      RefusalCase{"RangeEndBeyond32Bits",
                                  "OptDelLine",
                                  {{"txtDelLinesEnd", u"99999999999"}},
                                  kInvalid,
                                  "txtDelLinesEnd"},
                      RefusalCase{"LastEmpty",
                                  "OptDelLast",
                                  {{"txtDelLastLine", u""}},
                                  u"请输入要删除最后行的行数！",
                                  "txtDelLastLine"},
                      RefusalCase{"LastBeyond32Bits",
                                  "OptDelLast",
                                  {{"txtDelLastLine", u"4294967296"}},
                                  kInvalid,
                                  "txtDelLastLine"},
                      RefusalCase{"LengthEmpty",
                                  "OptDelLineByLength",
                                  {{"txtDelLinebyLength", u"  "}},
                                  u"请输入要删除行的长度值！",
                                  "txtDelLinebyLength"},
                      RefusalCase{"LengthBeyond32Bits",
                                  "OptDelLineByLength",
                                  {{"txtDelLinebyLength", u"12345678901"}},
                                  kInvalid,
                                  "txtDelLinebyLength"},
                      RefusalCase{"KeywordOfSpacesOnly",
                                  "OptDelLineByStr",
                                  {{"txtDelKey", u"  "}},
                                  u"请输入要删除行的匹配字！",
                                  "txtDelKey"},
                      RefusalCase{"KeywordCountNoNumber",
                                  "OptDelLineByStr",
                                  {{"txtDelKey", u"a"}, {"TxtDelLineKeyCount", u"abc"}},
                                  kInvalid,
                                  "TxtDelLineKeyCount"},
                      RefusalCase{"ListMissing",
                                  "OptDelLineInFile",
                                  {{"txtDelLineInFile", u"/no/such/list"}},
                                  u"指定文件[ /no/such/list ]不存在！",
                                  "txtDelLineInFile"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Read whole before the first file, a FIFO would be read until its writer
// stops and a device forever; neither is a list file that is missing.
TEST_F(DeleteLinesTest, AListFileThatIsNoRegularFileIsRefusedUnread) {
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  settings.SetChecked("OptDelLineInFile", true);
  for (const testing::SpecialFile& special : testing::MakeSpecialFiles(dir.path() + "special/")) {
    SCOPED_TRACE(special.kind);
    // A fresh host for each kind, because messages pile up and the check below expects exactly
    // one.
    host = FakeHost();
    settings.SetText("txtDelLineInFile", Utf8ToText(special.path));
    // Has to be in place before the run, since opening a FIFO for reading normally blocks until a
    // writer opens it, and the test would hang there.
    testing::FifoWatchdog watchdog(dir.path() + "special/fifo");
    EXPECT_EQ(Run({a}), RunOutcome::kRefused);
    EXPECT_TRUE(watchdog.InTime()) << "the run opened the FIFO";
    EXPECT_EQ(host.messages,
              (std::vector<ShownMessage>{
                  {u"指定文件[ " + Utf8ToText(special.path) + u" ]不是普通文件！",
                   MessageIcon::kInformation}}));
    EXPECT_EQ(host.focus, "txtDelLineInFile");
    EXPECT_EQ(TempDir::ReadFile(a), "a\r\n");
  }
}

// ---------------------------------------------------------------------------
// Failures stop the run and lose nothing.

struct FailureCase {
  const char* name;
  const char* option;
  std::string before;  // an Ansi file takes the line stream, a Utf8 one the
                       // whole-text path or the byte cut
};

class FailureTest : public DeleteLinesTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // Sets the last-line count to 1 in place of the starting 10, so the LastLines case deletes "b"
  // and not the whole file. The other options do not use this box.
  void Select(const FailureCase& c) {
    settings.SetChecked(c.option, true);
    settings.SetText("txtDelLastLine", u"1");
  }
};

TEST_P(FailureTest, FailedWriteLeavesEveryFileAsItWas) {
  Select(GetParam());
  ExpectFaultLosesNothing(Fault::kWrite, GetParam().before, GetParam().before);
}

TEST_P(FailureTest, FailedCopyKeepsTheNewContentAndNamesIt) {
  Select(GetParam());
  ExpectFaultLosesNothing(Fault::kCopy, GetParam().before, GetParam().before);
}

// The byte cut reads as the detector does, so it is not among these.
class ReadFailureTest : public FailureTest {};

TEST_P(ReadFailureTest, FailedReadStopsTheRunBeforeTheNextFile) {
  Select(GetParam());
  ExpectFaultLosesNothing(Fault::kRead, GetParam().before, GetParam().before);
}

// The content picks the path as much as the option does: with the empty-line option, plain ASCII
// goes through the line stream, while a two-byte character at the start sends the file to the
// whole-text path. The byte cut uses the fixture's range of 1 to 1. Every case has a line to
// delete, so there is new content whose writing can fail.
INSTANTIATE_TEST_SUITE_P(
    Paths, FailureTest,
    ::testing::Values(FailureCase{"LineStream", "OptDelEmptyLine", "a\r\n\r\nb"},
                      FailureCase{"WholeText", "OptDelEmptyLine", "\xC3\xA9\r\n\r\nb"},
                      FailureCase{"ByteCut", "OptDelLine", "\xC3\xA9\r\n\r\nb"},
                      FailureCase{"LastLines", "OptDelLast", "a\r\n\r\nb"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Paths, ReadFailureTest,
    ::testing::Values(FailureCase{"LineStream", "OptDelEmptyLine", "a\r\n\r\nb"},
                      FailureCase{"WholeText", "OptDelEmptyLine", "\xC3\xA9\r\n\r\nb"},
                      FailureCase{"LastLines", "OptDelLast", "a\r\n\r\nb"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The missing file is put first to show that the run goes on: the second file still loses its
// empty line. The outcome differs from plain completion, and the final message names the missing
// path with the reason.
TEST_F(DeleteLinesTest, MissingFileIsSkippedAndNamed) {
  settings.SetChecked("OptDelEmptyLine", true);
  const std::string path = dir.WriteFile("a.txt", "a\r\n\r\nb");
  EXPECT_EQ(Run({dir.path() + "missing.txt", path}), RunOutcome::kMissingFiles);
  EXPECT_EQ(TempDir::ReadFile(path), "a\r\nb\r\n");
  EXPECT_EQ(host.messages, CompletedLeaving({{dir.path() + "missing.txt", u"文件不存在"}}));
}

// Two changes mean on once and off once. Counting them matters, because the busy flag alone is
// false at the end even if it was never set.
TEST_F(DeleteLinesTest, HourglassOnDuringTheRunAndOffAfter) {
  settings.SetChecked("OptDelEmptyLine", true);
  const std::string path = dir.WriteFile("a.txt", "a");
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(host.busy_changes, 2);
  EXPECT_FALSE(host.busy);
}

}  // namespace
}  // namespace kelvaro
