#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/cli_run.h"
#include "support/scoped_environment.h"
#include "support/small_budget.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::BytesCase;
using testing::CliResult;
using testing::Fault;
using testing::FaultyFileSystem;
using testing::Le;
using testing::OperationTest;
using testing::RunCli;
using testing::ScopedEnvironment;
using testing::SmallBudget;
using testing::TempDir;

// 中 zhong, 阿 a, 白 bai in UTF-8: their code points run against pinyin order.
const std::string kZhong = "\xE4\xB8\xAD", kA = "\xE9\x98\xBF", kBai = "\xE7\x99\xBD";

class SortTest : public OperationTest {
 protected:
  SortTest() : OperationTest(5, {RunSort}) { settings.SetChecked("OptOrder(0)", true); }
};

// Lines that no budget of a few kilobytes holds, in no order: numbers
// written out with a tail of letters, some of them Chinese.
std::string ManyLines(int count) {
  std::string lines;
  for (int i = count; i > 0; --i) {
    const int n = static_cast<int>(std::int64_t{i} * 7919 % count);
    lines += std::to_string(n) + std::string(static_cast<std::size_t>(n % 40), 'x') +
             (n % 3 == 0 ? kZhong : kA) + "\r\n";
  }
  return lines;
}

// ---------------------------------------------------------------------------
// From the command line: the program itself, as a script starts it (CTest
// passes its path in KELVARO_CLI).

// ---------------------------------------------------------------------------
// Each kind is read and written back in its own encoding.

TEST_F(SortTest, EveryKindKeepsItsEncodingAndEndsEveryLine) {
  const BytesCase cases[] = {
      {"ansi, LF and CR LF, no final break", "b\r\na\nc", "a\r\nb\r\nc\r\n"},
      {"ansi gbk", "\xD6\xD0\r\n\xB0\xA2\r\n", "\xB0\xA2\r\n\xD6\xD0\r\n"},  // 中 阿
      {"utf-8 in pinyin order", kZhong + "\r\n" + kA + "\r\n" + kBai,
       kA + "\r\n" + kBai + "\r\n" + kZhong + "\r\n"},
      {"utf-8 with mark, LF", "\xEF\xBB\xBF" + kZhong + "\n" + kA + "\n",
       "\xEF\xBB\xBF" + kA + "\n" + kZhong + "\n"},
      {"utf-16le", Le(u"中\r\n阿\n白"), Le(u"阿\r\n白\r\n中\r\n")},
      {"utf-16be", Be(u"中\r\n阿\n白"), Be(u"阿\r\n白\r\n中\r\n")},
      {"empty", "", ""},
      {"only a mark", "\xFF\xFE", "\xFF\xFE"},
      {"empty lines stay", "b\r\n\r\na\r\n\r\n", "\r\n\r\na\r\nb\r\n"},
      {"identical lines all kept", "b\r\na\r\nb\r\na", "a\r\na\r\nb\r\nb\r\n"},
      {"letters alphabetical, case second", "c\r\nB\r\nA\r\nb\r\na", "a\r\nA\r\nb\r\nB\r\nc\r\n"},
  };
  ExpectEachFileBecomes(cases);
}

TEST_F(SortTest, DescendingReversesTheOrder) {
  settings.SetChecked("OptOrder(1)", true);
  const std::string path = dir.WriteFile("a.txt", kA + "\r\nB\r\n" + kZhong + "\r\na\r\nB\r\n");
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "B\r\nB\r\na\r\n" + kZhong + "\r\n" + kA + "\r\n");
}

TEST_F(SortTest, BinaryAndMissingFilesAreLeftAlone) {
  const std::string binary = dir.WriteFile("b.bin", "b\0a\r\n\x01\x02"s);
  const std::string text = dir.WriteFile("t.txt", "b\r\na\r\n");
  ASSERT_EQ(Run({dir.path() + "missing.txt", binary, text}), RunOutcome::kMissingFiles);
  EXPECT_EQ(host.messages,
            CompletedLeaving({{dir.path() + "missing.txt", u"文件不存在"}, {binary, u"不是文本文件"}}));
  EXPECT_EQ(TempDir::ReadFile(binary), "b\0a\r\n\x01\x02"s);
  EXPECT_EQ(TempDir::ReadFile(text), "a\r\nb\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "missing.txt"));
}

TEST_F(SortTest, UndecodableBytesAndSplitPairsComeBackUnchanged) {
  // A byte that is no code page 936 character, and a pair that a piece
  // boundary cuts in two (characters 127 and 128).
  const std::string ansi = dir.WriteFile("a.txt",
                                         "z\r\n\x80\xFF"
                                         "a\r\n");
  const std::string cut = std::string(126, 'a') + "\xF0\x9F\x98\x80" + "b";
  const std::string utf8 = dir.WriteFile("u.txt", "\xEF\xBB\xBF" + cut + "\r\n" + "a\r\n");
  ASSERT_EQ(Run({ansi, utf8}), RunOutcome::kCompleted);
  const std::string sorted = TempDir::ReadFile(ansi);
  EXPECT_EQ(sorted.size(), 8u);
  EXPECT_NE(sorted.find("\x80\xFF"
                        "a\r\n"),
            std::string::npos);
  EXPECT_NE(sorted.find("z\r\n"), std::string::npos);
  EXPECT_EQ(TempDir::ReadFile(utf8),
            "\xEF\xBB\xBF"
            "a\r\n" +
                cut + "\r\n");
}

// ---------------------------------------------------------------------------
// Lines are ordered piece by piece, 127 characters at a time.

TEST_F(SortTest, LongLinesAtThePieceBoundariesComeBackWhole) {
  const std::string l2666(2666, 'a'), l2667(2667, 'a'), l2668 = std::string(2667, 'a') + "b";
  const std::string path = dir.WriteFile("long.txt", l2668 + "\r\n" + l2666 + "\r\n" + l2667);
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), l2666 + "\r\n" + l2667 + "\r\n" + l2668 + "\r\n");

  settings.SetChecked("OptOrder(1)", true);
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), l2668 + "\r\n" + l2667 + "\r\n" + l2666 + "\r\n");
}

TEST_F(SortTest, LinesSharingTheFirstPieceAreOrderedByTheNext) {
  const std::string shared(127, 'x');
  const std::string path =
      dir.WriteFile("a.txt", shared + "c\r\n" + shared + "\r\n" + shared + "a\r\n");
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), shared + "\r\n" + shared + "a\r\n" + shared + "c\r\n");
}

TEST_F(SortTest, AnEarlierPieceDecidesBeforeALaterOne) {
  // Compared whole, "…b" would come first (b < z outweighs a case
  // difference); compared piece by piece the first piece decides: a < A.
  const std::string lower = std::string(127, 'a') + "z";
  const std::string upper = "A" + std::string(126, 'a') + "b";
  const std::string path = dir.WriteFile("a.txt", upper + "\r\n" + lower + "\r\n");
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), lower + "\r\n" + upper + "\r\n");
}

// ---------------------------------------------------------------------------
// The run: pointer, captions, memory.

TEST_F(SortTest, CaptionsNameEachFileAndAreClearedAtTheEnd) {
  const std::string a = dir.WriteFile("a.txt", "2\r\n1\r\n");
  const std::string b = dir.WriteFile("b.txt", "1\r\n");
  ASSERT_EQ(Run({a, b}), RunOutcome::kCompleted);
  const std::u16string ua(a.begin(), a.end()), ub(b.begin(), b.end());
  EXPECT_EQ(host.captions["lblDistinct"],
            (std::vector<std::u16string>{u"加载文件“" + ua + u"”", u"重写文件“" + ua + u"”",
                                         u"加载文件“" + ub + u"”", u"重写文件“" + ub + u"”", u""}));
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(host.busy_changes, 2);
}

// Nothing outlives a file: there is no database to be found, made or
// damaged, and the variable that once placed it places nothing.
TEST_F(SortTest, NoWorkDatabaseIsMadeWhereverTheVariableSaysItWas) {
  const std::string database = dir.path() + "db/sort.dll";
  ScopedEnvironment variable("KELVARO_SORT_DATABASE", database.c_str());
  const std::string a = dir.WriteFile("a.txt", "b\r\na\r\n");
  ASSERT_EQ(Run({a}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(a), "a\r\nb\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "db"));
  EXPECT_TRUE(WorkFolderEmpty());
}

// Beyond the budget the lines go through runs in the work folder and come
// back in the order they have in memory; no run is left behind.
TEST_F(SortTest, LinesBeyondTheBudgetComeBackInTheSameOrder) {
  const std::string lines = ManyLines(3000);
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    settings.SetChecked("OptOrder(1)", descending);
    settings.SetChecked("OptOrder(0)", !descending);
    const std::string in_memory = dir.WriteFile("memory.txt", lines);
    ASSERT_EQ(Run({in_memory}), RunOutcome::kCompleted);
    const std::string through_runs = dir.WriteFile("runs.txt", lines);
    {
      SmallBudget budget;
      ASSERT_EQ(Run({through_runs}), RunOutcome::kCompleted);
    }
    EXPECT_EQ(TempDir::ReadFile(through_runs), TempDir::ReadFile(in_memory));
    EXPECT_NE(TempDir::ReadFile(in_memory), lines);
    EXPECT_TRUE(WorkFolderEmpty());
  }
}

// A line whose key needs more than the budget is sorted only when it is the
// file's one line, which needs no key; among others the file is refused for
// want of memory, before anything is written, and stays as it was.
TEST_F(SortTest, ALineTooLongToKeyWithinTheBudgetIsSortedOnlyAlone) {
  SmallBudget budget;
  // Far beyond the budget, yet held twice within the least a line may take.
  const std::string too_long(std::size_t{5} << 20, 'b');
  const std::string too_long_to_hold(std::size_t{9} << 20, 'b');
  const struct {
    const char* name;
    std::string before;
    bool sorted;
  } cases[] = {
      {"alone, without a line end", too_long, true},
      {"alone, with one", too_long + "\r\n", true},
      {"before a shorter line", too_long + "\r\na\r\n", false},
      {"after a shorter line", "a\r\n" + too_long, false},
      {"alone, but too long to hold twice", too_long_to_hold, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host = testing::FakeHost();
    const std::string path = dir.WriteFile("long.txt", c.before);
    if (c.sorted) {
      EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
      EXPECT_TRUE(TempDir::ReadFile(path) == too_long + "\r\n");
    } else {
      EXPECT_EQ(Run({path}), RunOutcome::kFailed);
      EXPECT_TRUE(TempDir::ReadFile(path) == c.before);
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_NE(host.messages[0].text.find(u"内存不足"), std::u16string::npos)
          << TextToUtf8(host.messages[0].text);
    }
    EXPECT_TRUE(WorkFolderEmpty());
  }
}

// ---------------------------------------------------------------------------
// Failures lose nothing.

TEST_F(SortTest, AFailedWriteStopsTheRunAndLeavesTheFilesAsTheyWere) {
  ExpectFaultLosesNothing(Fault::kWrite, "b\r\na\r\n", "d\r\nc\r\n");
}

TEST_F(SortTest, AFailedReplaceKeepsTheSortedLinesInTheWorkFile) {
  ExpectFaultLosesNothing(Fault::kCopy, "b\r\na\r\n", "d\r\nc\r\n");
}

// The first write is then a run's, before the work file of the new content
// is made; the runs written so far go with the failure.
TEST_F(SortTest, AFailedWriteOfARunLosesNothing) {
  SmallBudget budget;
  ExpectWriteAndCopyFaultsLoseNothing({ManyLines(2000)}, "d\r\nc\r\n");
}

// The detector cannot read it either, and says None, as for a binary file;
// the run does not take that for a file it may leave alone.
TEST_F(SortTest, AFileThatCannotBeReadStopsTheRunNamed) {
  const std::string a = dir.WriteFile("a.txt", "b\r\na\r\n");
  const std::string b = dir.WriteFile("b.txt", "d\r\nc\r\n");
  FaultyFileSystem fs;
  fs.FailReadOf("a.txt");
  EXPECT_EQ(Run({a, b}, &fs), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadFile(a), "b\r\na\r\n");
  EXPECT_EQ(TempDir::ReadFile(b), "d\r\nc\r\n");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].text.starts_with(u"处理文件失败：" + Utf8ToText(a) + u"\r\n"));
}

TEST_F(SortTest, FromTheCommandLine) {
  const std::string a = dir.WriteFile("a.txt", "a\r\nc\r\nb");
  const std::optional<CliResult> done = RunCli({"sort", "OptOrder=1", a});
  if (!done) GTEST_SKIP() << "KELVARO_CLI is not set";
  EXPECT_EQ(done->status, 0);
  EXPECT_EQ(done->out, "处理完成！\n");
  EXPECT_EQ(TempDir::ReadFile(a), "c\r\nb\r\na\r\n");

  // The budget of the environment sends the lines through runs.
  const std::string lines = ManyLines(3000);
  const std::string b = dir.WriteFile("b.txt", lines);
  const std::string c = dir.WriteFile("c.txt", lines);
  ASSERT_EQ(RunCli({"sort", b})->status, 0);
  ScopedEnvironment budget("KELVARO_MEMORY_BUDGET", "16K");
  const std::optional<CliResult> small = RunCli({"sort", c});
  EXPECT_EQ(small->status, 0) << small->out;
  EXPECT_EQ(TempDir::ReadFile(c), TempDir::ReadFile(b));
  EXPECT_TRUE(WorkFolderEmpty());
}

// An address-space limit counts every thread's stack and allocator arena:
// the sort keeps to the limit with no setting of its own, and sorts as it
// does without it.
TEST_F(SortTest, FromTheCommandLineUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#endif
#endif
  const char* cli = std::getenv("KELVARO_CLI");
  if (cli == nullptr || *cli == '\0') GTEST_SKIP() << "KELVARO_CLI is not set";
  // Several batches, so that the threads start.
  const std::string lines = ManyLines(600000);
  const std::string free = dir.WriteFile("free.txt", lines);
  const std::string limited = dir.WriteFile("limited.txt", lines);
  ASSERT_EQ(RunCli({"sort", free})->status, 0);
  ScopedEnvironment budget("KELVARO_MEMORY_BUDGET", nullptr);
  ScopedEnvironment arenas("MALLOC_ARENA_MAX", nullptr);
  const std::string command =
      "ulimit -v 400000 && exec \"$KELVARO_CLI\" sort '" + limited + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(TempDir::ReadFile(limited), TempDir::ReadFile(free));
}

}  // namespace
}  // namespace kelvaro
