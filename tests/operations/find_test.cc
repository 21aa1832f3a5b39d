/*
 * Runs the find operation over small files written to a temporary folder and compares the result
 * box, the closing message, the host's busy state and the returned outcome with values written out
 * by hand. The fixture presets the settings, each test fills in the keyword and any count or case
 * option, and Run takes the list of paths. Found and Total build the expected texts, so a change
 * of wording in the operation is made there once. Two parameterized suites cover counting within
 * one line and refused settings. The last suite leaves the fixture aside and starts the
 * command-line program as a separate process, checking its output, exit status and the file's
 * bytes.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "operations/keyword_count.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/settings_values.h"
#include "support/cli_run.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::FailingSequentialReads;
using testing::FaultyFileSystem;
using testing::OperationTest;
using testing::ShownMessage;
using testing::TempDir;
using testing::Utf16;
using testing::Widen;

class FindTest : public OperationTest {
 protected:
  // The count of 1 stands unless a test replaces it, so a test that sets only a keyword looks for
  // lines holding it exactly once. The text put in the result box is a marker: a refused run must
  // leave it, any other run replaces it.
  FindTest() : OperationTest(3, {RunFind}) {
    settings.SetText("txtSearchCount", u"1");
    settings.SetText("txtSearchResult", u"earlier results");
  }

  // One line of the result box.
  std::u16string Found(const std::string& path, int line, std::u16string_view text) {
    // The entry ends with CR LF whatever line end the file has, and `text` comes without the
    // line's own end.
    return u"文件：" + Widen(path) + u" 第" + Widen(std::to_string(line)) + u"行找到：" +
           std::u16string(text) + u"\r\n";
  }

  // `n` counts matching lines, not occurrences: "banana" searched for "ana" twice adds one.
  std::vector<ShownMessage> Total(int n) {
    return {
        {u"查找完成！\r\n共找到匹配行：" + Widen(std::to_string(n)), MessageIcon::kInformation}};
  }
};

TEST_F(FindTest, ListsMatchesOfEveryKindInListAndLineOrder) {
  // "banana" holds "ana" at offsets 1 and 3, sharing the middle "a", so a count of 2 matches only
  // when overlapping occurrences are counted.
  settings.SetText("txtSearchKey", u"ana");
  settings.SetText("txtSearchCount", u"2");
  // Line stream for Ansi and Utf16Le: in a CR LF file a lone LF ends a line
  // too.
  const std::string ansi = dir.WriteFile("a.txt", "x\r\nbanana\nbanana \xCA\xFD");
  // U+4E0A is stored as the bytes 0A 4E in little-endian order. A reader that looked for a bare
  // 0x0A byte would cut the first line there and shift the numbers.
  const std::string le =
      dir.WriteFile("b.txt", "\xFF\xFE"s + Utf16(u"\u4E0Abanana\nbanana", false));
  // Whole text for the others: in a CR LF file only CR LF ends a line; line
  // numbers count the pieces.
  const std::string utf8 = dir.WriteFile("c.txt", "\xC3\xA9\r\nx\nbanana\r\nanana\r\n");
  const std::string be = dir.WriteFile("d.txt", "\xFE\xFF"s + Utf16(u"x\r\nbanana", true));
  // The literal is split because a hex escape has no fixed length: joined, "\xBF" would also
  // swallow the "ba" of "banana".
  const std::string bom = dir.WriteFile("e.txt",
                                        "\xEF\xBB\xBF"
                                        "banana");
  EXPECT_EQ(Run({ansi, le, utf8, be, bom}), RunOutcome::kCompleted);
  // Entries follow the order of the paths given to Run, then line order. The entry "x\nbanana"
  // keeps its LF, since that LF is text in a whole-text CR LF file.
  EXPECT_EQ(settings.Text("txtSearchResult"),
            u"查找结果：\r\n" + Found(ansi, 2, u"banana") + Found(ansi, 3, u"banana \u6570") +
                Found(le, 1, u"\u4E0Abanana") + Found(le, 2, u"banana") +
                Found(utf8, 2, u"x\nbanana") + Found(utf8, 3, u"anana") + Found(be, 2, u"banana") +
                Found(bom, 1, u"banana"));
  // The lines add up as 2 + 2 + 2 + 1 + 1 over the five files.
  EXPECT_EQ(host.messages, Total(8));
  // Two changes for five files: busy goes on once and off once per run, not per file.
  EXPECT_EQ(host.busy_changes, 2);
  EXPECT_FALSE(host.busy);
}

struct LineCase {
  const char* name;
  std::u16string_view keyword;
  std::u16string_view count;
  bool ignore_case;
  // Raw bytes of the whole file, so a case also settles which encoding is detected, while the
  // keyword is UTF-16.
  std::string line;
  bool found;
};

class FindLineTest : public FindTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FindLineTest, FindsExactlyN) {
  const LineCase& c = GetParam();
  settings.SetText("txtSearchKey", c.keyword);
  settings.SetText("txtSearchCount", c.count);
  settings.SetChecked("ChkTxtCompare", c.ignore_case);
  const std::string path = dir.WriteFile("f.txt", c.line);
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  // Only the total is compared, which is enough because no case has more than one matching line.
  EXPECT_EQ(host.messages, Total(c.found ? 1 : 0));
}

// "banana" has three "a", so a count of 1 must not match: the count is exact, not a minimum. "a
// b" has three spaces, which hold the two-space keyword at offsets 1 and 2. The bytes EF BC A1 are
// U+FF21, the capital of the keyword U+FF41, so ignoring case has to reach beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindLineTest,
    ::testing::Values(
        LineCase{"ThreeAsAreNotOne", u"a", u"1", false, "banana", false},
        LineCase{"OverlappingTwice", u"ana", u"2", false, "banana", true},
        LineCase{"CaseMatters", u"abc", u"1", false, "ABC", false},
        LineCase{"CaseIgnored", u"abc", u"1", true, "ABC", true},
        LineCase{"FullWidthCaseIgnored", u"\uFF41", u"1", true, "\xEF\xBC\xA1\r\n", true},
        LineCase{"TwoSpacesTwiceInThree", u"  ", u"2", false, "a   b", true},
        LineCase{"KeywordOfSpacesIsValid", u" ", u"1", false, "a b", true},
        LineCase{"FinalEmptyPieceNeverListed", u"x", u"1", false, "\xC3\xA9\r\n", false},
        LineCase{"EmptyFile", u"x", u"1", false, "", false},
        LineCase{"LeadingZerosInCount", u"a", u"001", false, "a", true}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// A case-sensitive search of an Ansi file works on its bytes; it must list
// the lines, numbers and texts that the line stream reads, with the file's
// own line ends.
TEST_F(FindTest, AnsiBytesSearchAgreesWithTheLineStream) {
  struct Fixture {
    std::u16string keyword;
    std::string bytes;
  };
  const std::vector<Fixture> fixtures = {
      {u"1", "a1\r\n1\n\r1\r\r\n11\n1"},
      {u"1", "1\r"},
      {u"1", "\n\n1\n\n"},
      // 0x41 is "A" and a trail byte of code page 936.
      {u"A", "\x81\x41\r\nA\r\n\x81\x41\x41\nA"},
      {u"\u6570", "\xCA\xFD\r\nx\xCA\xFD\xCA\r\n\xCA\xFD"},
      {u"\r", "a\r\nb\rc\n\r\r\n"},
      // LF files: a CR before an LF is text of the line.
      {u"\r", "a\nb\r\n\r\r\nc\r"},
      {u"1", "x\n1\r\n11\r\n1"},
      {u"ab", std::string(3 << 20, 'x') + "ab\nab\r\n" + std::string(1 << 20, 'y') + "ab"},
  };
  for (const Fixture& f : fixtures) {
    const std::string path = dir.WriteFile("ansi.txt", f.bytes);
    // Guards the premise: a fixture detected as another encoding would no longer exercise the byte
    // search, and the comparison would prove nothing.
    ASSERT_EQ(DetectTextEncoding(path, FileSystem::Default()), TextEncodingKind::Ansi);
    std::u16string expected = u"查找结果：\r\n";
    std::unique_ptr<LineReader> reader;
    LineEnd end = LineEnd::kCrLf;
    // The line end has to be known before the reader is opened, because it is passed to Open.
    ASSERT_TRUE(DetectLineEnd(FileSystem::Default(), path, Charset::Gb2312, &end).ok());
    ASSERT_TRUE(LineReader::Open(FileSystem::Default(), path, LineForm::kAnsi,
                                 LineEnds{.file = end, .written = end}, &reader)
                    .ok());
    std::u16string line;
    // The number starts at 1 and advances on lines that do not match too.
    for (int number = 1; reader->ReadLine(&line); ++number) {
      // The count of 1 here has to agree with the txtSearchCount the fixture sets, or the two
      // sides would search for different things.
      if (KeywordCountMatches(line, f.keyword, 1, false, kExactly)) {
        expected += Found(path, number, line);
      }
    }
    settings.SetText("txtSearchKey", f.keyword);
    EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
    // EXPECT_TRUE on a comparison keeps a failure from printing texts of several megabytes; the
    // first 40 bytes identify the fixture.
    EXPECT_TRUE(settings.Text("txtSearchResult") == expected) << f.bytes.substr(0, 40);
  }
}

TEST_F(FindTest, NoMatchLeavesOnlyTheHeading) {
  settings.SetText("txtSearchKey", u"zzz");
  const std::string path = dir.WriteFile("a.txt", "abc\r\n");
  EXPECT_EQ(Run({path, dir.path() + "missing.txt"}), RunOutcome::kMissingFiles);
  EXPECT_EQ(settings.Text("txtSearchResult"), u"查找结果：\r\n");
  std::vector<ShownMessage> told = Total(0);
  // The missing file is added to the closing message, so the user sees one message, not two.
  told[0].text += u"\r\n以下文件未处理：\r\n" + Widen(dir.path() + "missing.txt") + u"：文件不存在";
  EXPECT_EQ(host.messages, told);
}

TEST_F(FindTest, FilesAreOnlyRead) {
  settings.SetText("txtSearchKey", u"a");
  const std::string path = dir.WriteFile("a.txt", "a\nb");
  // No fault is set; the file system serves here as a counter of writes and copies.
  FaultyFileSystem fs;
  EXPECT_EQ(Run({path}, &fs), RunOutcome::kCompleted);
  EXPECT_EQ(fs.writes(), 0);
  EXPECT_EQ(fs.copies(), 0);
  EXPECT_EQ(TempDir::ReadFile(path), "a\nb");
}

TEST_F(FindTest, UnreadableFileStopsTheRunWithTheResultsSoFar) {
  settings.SetText("txtSearchKey", u"a");
  const std::string first = dir.WriteFile("1.txt", "a");
  const std::string second = dir.WriteFile("2.txt", "a");
  const std::string third = dir.WriteFile("3.txt", "a");
  // The detector reads the file; opening it for the search then fails.
  FailingSequentialReads fs("2.txt");
  EXPECT_EQ(Run({first, second, third}, &fs), RunOutcome::kFailed);
  // The first file's match stays in the box, and the absence of the third shows that the run
  // stopped at the second.
  EXPECT_EQ(settings.Text("txtSearchResult"), u"查找结果：\r\n" + Found(first, 1, u"a"));
  ASSERT_EQ(host.messages.size(), 1u);
  // The single message has to name the file that failed; its other wording is left open.
  EXPECT_NE(host.messages[0].text.find(Widen(second)), std::u16string::npos);
  EXPECT_FALSE(host.busy);
}

struct RefusalCase {
  const char* name;
  std::u16string_view keyword;
  std::u16string_view count;
  // Empty for a refusal that says nothing; `focus` is then empty as well.
  std::vector<ShownMessage> messages;
  std::string focus;
};

class FindRefusalTest : public FindTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FindRefusalTest, RefusesAndLeavesTheResultBox) {
  const RefusalCase& c = GetParam();
  settings.SetText("txtSearchKey", c.keyword);
  settings.SetText("txtSearchCount", c.count);
  // The file exists and holds the keyword "a", so a refusal can only come from the settings.
  const std::string path = dir.WriteFile("a.txt", "a");
  EXPECT_EQ(Run({path}), RunOutcome::kRefused);
  EXPECT_EQ(host.messages, c.messages);
  EXPECT_EQ(host.focus, c.focus);
  EXPECT_EQ(settings.Text("txtSearchResult"), u"earlier results");
  // The settings are checked before the run turns busy, so the host sees no change at all.
  EXPECT_EQ(host.busy_changes, 0);
}

const std::vector<ShownMessage> kInvalid{
    {std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}};

// With keyword and count both empty, the keyword's message wins. "000" reads as zero and is
// refused without a word, while an empty count is an invalid number. 2147483648 is one more than
// the largest signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindRefusalTest,
    ::testing::Values(RefusalCase{"EmptyKeyword",
                                  u"",
                                  u"1",
                                  {{u"请输入要查询的内容！", MessageIcon::kInformation}},
                                  "txtSearchKey"},
                      RefusalCase{"EmptyKeywordBeforeBadCount",
                                  u"",
                                  u"",
                                  {{u"请输入要查询的内容！", MessageIcon::kInformation}},
                                  "txtSearchKey"},
                      RefusalCase{"CountZeroIsSilent", u"a", u"000", {}, ""},
                      RefusalCase{"CountEmpty", u"a", u"", kInvalid, "txtSearchCount"},
                      RefusalCase{"CountBeyond32Bits", u"a", u"2147483648", kInvalid,
                                  "txtSearchCount"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The three operations that pick lines, run by kelvaro-cli as a script would
// (CTest passes its path in KELVARO_CLI).
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;  // the file f.txt comes last
  std::string before;
  std::string after;
  std::string out;  // "{path}" stands for the file's absolute path
  int status;
};

// Has no settings or host to inspect, since the operation runs in another process; each test makes
// its own folder.
class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, Runs) {
  const CommandLineCase& c = GetParam();
  TempDir folder;
  const std::string path = folder.WriteFile("f.txt", c.before);
  std::vector<std::string> args = c.args;
  // The name is relative to the folder the program is started in, yet the output shows the
  // absolute path.
  args.push_back("f.txt");
  const std::optional<testing::CliResult> result = testing::RunCliIn(folder.path(), args);
  if (!result) GTEST_SKIP() << "KELVARO_CLI is not set";
  std::string expected = c.out;
  // Replaces the first placeholder only, so a case may hold one; 6 is the length of "{path}".
  if (std::size_t at = expected.find("{path}"); at != std::string::npos) {
    expected.replace(at, 6, path);
  }
  EXPECT_EQ(result->out, expected);
  EXPECT_EQ(result->status, c.status);
  EXPECT_EQ(TempDir::ReadFile(path), c.after);
}

// Messages that hold CR LF come out with plain LF. The deleting cases end the last line even where
// the input did not, as "b" becomes "b\r\n", but the refused one keeps its bytes and exits with 1.
// Dedupe keeps the first "b" and drops the later one.
INSTANTIATE_TEST_SUITE_P(
    Operations, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Find",
                        {"find", "txtSearchKey=ana", "txtSearchCount=2"},
                        "banana\r\nana",
                        "banana\r\nana",
                        "查找结果：\n文件：{path} 第1行找到：banana\n查找完成！\n共找到匹配行：1\n",
                        0},
        CommandLineCase{"DeleteEmptyLines",
                        {"delete-lines", "OptDelLine=2"},
                        "a\r\n\r\nb",
                        "a\r\nb\r\n",
                        "处理完成！\n",
                        0},
        CommandLineCase{"DeleteByKeywordCount",
                        {"delete-lines", "OptDelLine=0", "txtDelKey=a", "CmbDelCondition=0"},
                        "aa\r\na",
                        "a\r\n",
                        "处理完成！\n",
                        0},
        CommandLineCase{"DeleteBlankCharacters",
                        {"delete-lines", "OptDelLine=3", "ChkSpecialChar=1"},
                        " \r\n\t\r\na",
                        "\t\r\na\r\n",
                        "处理完成！\n",
                        0},
        CommandLineCase{"DeleteLastLinesRefused",
                        {"delete-lines", "OptDelLine=5", "txtDelLastLine="},
                        "a\r\nb",
                        "a\r\nb",
                        "请输入要删除最后行的行数！\n",
                        1},
        CommandLineCase{"Dedupe", {"dedupe"}, "b\r\na\r\nb", "b\r\na\r\n", "处理完成！\n", 0}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvaro
