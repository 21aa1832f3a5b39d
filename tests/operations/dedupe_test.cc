#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory_budget.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::Fault;
using testing::Le;
using testing::OperationTest;
using testing::TempDir;
using testing::Widen;

constexpr std::u16string_view kInitialCaption = u"滤除同一文件中的重复行...";

class DedupeTest : public OperationTest {
 protected:
  DedupeTest() : OperationTest(4, {RunDedupe}) {}

  const std::vector<std::u16string>& Captions() { return host.captions["lblDistinct"]; }
};

using DedupeCase = testing::BytesCase;

class DedupeKindTest : public DedupeTest, public ::testing::WithParamInterface<DedupeCase> {};

TEST_P(DedupeKindTest, KeepsFirstOccurrences) {
  ExpectFileBecomes(GetParam().before, GetParam().after, GetParam().left_because);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DedupeKindTest,
    ::testing::Values(
        // Line stream: every kept line ends with the file's line end.
        DedupeCase{"AnsiFirstOccurrencesInOrder", "b\r\na\r\nb\r\na", "b\r\na\r\n"},
        DedupeCase{"AnsiCaseAndTrailingSpaceCount", "a\r\nA\r\na \r\na", "a\r\nA\r\na \r\n"},
        DedupeCase{"AnsiLoneLineFeedsAndCrLfAreOneEnding", "a\r\nb\na\r\nb\n", "a\r\nb\r\n"},
        DedupeCase{"AnsiLfFileKeepsLfAndItsCrs", "a\nb\r\na\nb\r\nb\n", "a\nb\r\nb\n"},
        DedupeCase{"AnsiNoRepeatGainsFinalCrLf", "x\r\n\xCA\xFD", "x\r\n\xCA\xFD\r\n"},
        DedupeCase{"AnsiLoneCrIsText", "a\r\r\na\r\n", "a\r\r\na\r\n"},
        DedupeCase{"Utf16LeKeepsMark", Le(u"\u4E0A\r\nb\n\u4E0A"), Le(u"\u4E0A\r\nb\r\n")},
        // Whole text: pieces between line ends; a final one ends the last.
        DedupeCase{"Utf8FinalLineEndIsNoEmptyLine", "\xC3\xA9\r\n\r\nb\r\n",
                   "\xC3\xA9\r\n\r\nb\r\n"},
        DedupeCase{"Utf8BomKeepsItsFinalLineEnd",
                   "\xEF\xBB\xBF"
                   "a\r\na\r\n",
                   "\xEF\xBB\xBF"
                   "a\r\n"},
        // "é LF a" is one line of a CR LF file here, unlike "é" and "a".
        DedupeCase{"Utf8LoneLineFeedsAreText", "\xC3\xA9\r\n\xC3\xA9\na\r\na\r\na",
                   "\xC3\xA9\r\n\xC3\xA9\na\r\na"},
        // Skipped.
        DedupeCase{"Utf16BeSkipped", Be(u"a\r\na"), Be(u"a\r\na"), u"此操作不处理 UTF-16BE 编码的文件"},
        DedupeCase{"BinarySkipped", "\x00\r\n\x00\r\n"s, "\x00\r\n\x00\r\n"s, u"不是文本文件"},
        DedupeCase{"EmptyFileSkipped", "", ""}),
    [](const ::testing::TestParamInfo<DedupeCase>& info) { return info.param.name; });

TEST_F(DedupeTest, FilesAreHandledIndependently) {
  const std::string first = dir.WriteFile("1.txt", "a\r\nb\r\na");
  const std::string second = dir.WriteFile("2.txt", "a\r\nc\r\nc");
  EXPECT_EQ(Run({first, second}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(first), "a\r\nb\r\n");
  EXPECT_EQ(TempDir::ReadFile(second), "a\r\nc\r\n");
}

// 25,000 distinct lines: a caption at 10,000 and 20,000 lines read, none for
// the rest, and every line written, across the batch of 20,000.
TEST_F(DedupeTest, CaptionsAtTheirMomentsAndEveryLineWritten) {
  std::string lines;
  for (int i = 0; i < 25000; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const std::string skipped = dir.WriteFile("be.txt", Be(u"a"));
  const std::string path = dir.WriteFile("a.txt", lines + lines);
  EXPECT_EQ(Run({skipped, path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), lines);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{
                            u"处理文件“" + Widen(skipped) + u"”",
                            u"处理文件“" + Widen(path) + u"”",
                            u"检查第 2 个文件 10000 行",
                            u"检查第 2 个文件 20000 行",
                            u"检查第 2 个文件 30000 行",
                            u"检查第 2 个文件 40000 行",
                            u"检查第 2 个文件 50000 行",
                            u"保存文件“" + Widen(path) + u"”",
                            std::u16string(kInitialCaption),
                        }));
  EXPECT_EQ(host.busy_changes, 2);
  EXPECT_FALSE(host.busy);
}

TEST_F(DedupeTest, CaptionsForTwentyFiveThousandLines) {
  std::string lines;
  for (int i = 0; i < 25000; ++i) lines += std::to_string(i % 7) + "\r\n";
  const std::string path = dir.WriteFile("a.txt", lines);
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{
                            u"处理文件“" + Widen(path) + u"”",
                            u"检查第 1 个文件 10000 行",
                            u"检查第 1 个文件 20000 行",
                            u"保存文件“" + Widen(path) + u"”",
                            std::u16string(kInitialCaption),
                        }));
}

// More distinct text than one block of the set holds, lines longer than a
// block, and a table that grows many times: the result is still every first
// occurrence in order, as a plain reference finds them.
TEST_F(DedupeTest, MatchesAReferenceOverManyAndLongLines) {
  std::vector<std::string> lines;
  for (int i = 0; i < 120000; ++i) lines.push_back("line " + std::to_string(i * 7919 % 90000));
  const std::string long_line(1100000, 'x');
  lines.insert(lines.begin() + 5, long_line);
  lines.insert(lines.begin() + 70000, long_line);
  lines.push_back(long_line + "y");
  lines.push_back("line 1");
  std::string before;
  std::string after;
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    before += line + "\n";
    if (seen.insert(line).second) after += line + "\n";
  }
  const std::string path = dir.WriteFile("a.txt", before);
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_TRUE(TempDir::ReadFile(path) == after);
}

// A file's lines drawn from a small vocabulary, in the bytes of its kind:
// repeats, empty lines, case variants, a trailing space, Chinese, and CR LF
// or a lone LF between them.
std::string RandomFileBytes(std::mt19937& random, const std::string& kind, int lines) {
  static const char16_t* const kWords[] = {u"", u"a", u"A", u"a ", u"\u4E2D", u"x\u4E2Dy", u"Line"};
  std::u16string text;
  for (int i = 0; i < lines; ++i) {
    const int word = static_cast<int>(random() % 9000);
    text += kWords[word % std::size(kWords)];
    if (word % 5 != 0) text += Widen(std::to_string(word / 3));
    text += random() % 4 == 0 ? u"\n" : u"\r\n";
  }
  if (kind == "utf16le") return Le(text);
  std::string bytes = kind == "ansi" ? EncodeToBytes(Charset::Gb2312, text) : TextToUtf8(text);
  return kind == "utf8bom" ? "\xEF\xBB\xBF" + bytes : bytes;
}

// Lines past a small memory budget go to the temp folder and come back: the
// file ends as it does with the lines in memory, with the same messages and
// captions, and no work file is left.
TEST_F(DedupeTest, SpilledLinesGiveTheInMemoryResultForEveryKind) {
  std::mt19937 random(17);
  for (const std::string kind : {"ansi", "utf8", "utf8bom", "utf16le"}) {
    SCOPED_TRACE(kind);
    const std::string before = RandomFileBytes(random, kind, 30000);
    SetMemoryBudget(0);
    host = decltype(host)();
    const std::string path = dir.WriteFile("f.txt", before);
    ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
    const std::string in_memory = TempDir::ReadFile(path);
    const std::vector<std::u16string> captions = Captions();
    ASSERT_NE(in_memory, before);
    SetMemoryBudget(32 << 10);
    ExpectFileBecomes(before, in_memory);
    SetMemoryBudget(0);
    EXPECT_EQ(Captions(), captions);
  }
}

struct FailureCase {
  const char* name;
  std::string before;
};

class DedupeFailureTest : public DedupeTest, public ::testing::WithParamInterface<FailureCase> {};

// The file is never truncated before its new content is complete.
TEST_P(DedupeFailureTest, FailedWriteLeavesTheFileWhole) {
  ExpectFaultLosesNothing(Fault::kWrite, GetParam().before, GetParam().before);
  EXPECT_EQ(Captions().back(), kInitialCaption);
}

TEST_P(DedupeFailureTest, FailedCopyKeepsTheNewContent) {
  ExpectFaultLosesNothing(Fault::kCopy, GetParam().before, GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(Paths, DedupeFailureTest,
                         ::testing::Values(FailureCase{"LineStream", "a\r\na\r\nb"},
                                           FailureCase{"WholeText", "\xC3\xA9\r\n\xC3\xA9\r\nb"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kelvaro
