#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/fake_ports.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::FakeHost;
using testing::FakeSettings;
using testing::FaultyFileSystem;
using testing::Le;
using testing::ShownMessage;
using testing::TempDir;
using testing::Widen;

constexpr std::u16string_view kInitialCaption = u"滤除同一文件中的重复行...";

class DedupeTest : public ::testing::Test {
 protected:
  DedupeTest() { settings.SelectOperation(4); }

  // Work files go to a folder of the test's own, so that none left behind
  // goes unnoticed.

  RunOutcome Run(const std::vector<std::string>& files, FileSystem* fs = FileSystem::Default()) {
    OperationTable table{};
    table[4] = {RunDedupe};
    return RunBatch(files, settings, host, fs, table);
  }

  std::vector<std::string> WorkFiles() const { return work_.Files(); }

  const std::vector<std::u16string>& Captions() { return host.captions["lblDistinct"]; }

  TempDir dir;
  FakeSettings settings;
  FakeHost host;

 private:
  testing::WorkFolder work_{dir.path()};
};

struct DedupeCase {
  const char* name;
  std::string before;
  std::string after;
};

class DedupeKindTest : public DedupeTest, public ::testing::WithParamInterface<DedupeCase> {};

TEST_P(DedupeKindTest, KeepsFirstOccurrences) {
  const DedupeCase& c = GetParam();
  const std::string path = dir.WriteFile("f.txt", c.before);
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), c.after);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"处理完成！", MessageIcon::kInformation}}));
  EXPECT_TRUE(WorkFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DedupeKindTest,
    ::testing::Values(
        // Line stream: every kept line ends with CR LF.
        DedupeCase{"AnsiFirstOccurrencesInOrder", "b\r\na\r\nb\r\na", "b\r\na\r\n"},
        DedupeCase{"AnsiCaseAndTrailingSpaceCount", "a\r\nA\r\na \r\na", "a\r\nA\r\na \r\n"},
        DedupeCase{"AnsiLoneLineFeedsAndCrLfAreOneEnding", "a\nb\r\na\r\nb\n", "a\r\nb\r\n"},
        DedupeCase{"AnsiNoRepeatGainsFinalCrLf", "x\r\n\xCA\xFD", "x\r\n\xCA\xFD\r\n"},
        DedupeCase{"AnsiLoneCrIsText", "a\r\r\na\r\n", "a\r\r\na\r\n"},
        DedupeCase{"Utf16LeKeepsMark", Le(u"\u4E0A\nb\r\n\u4E0A"), Le(u"\u4E0A\r\nb\r\n")},
        // Whole text: pieces between CR LF; the final empty piece is a line.
        DedupeCase{"Utf8FinalEmptyRepeatsAnEarlierOne", "\xC3\xA9\r\n\r\nb\r\n",
                   "\xC3\xA9\r\n\r\nb"},
        DedupeCase{"Utf8BomFinalEmptyIsNew",
                   "\xEF\xBB\xBF"
                   "a\r\na\r\n",
                   "\xEF\xBB\xBF"
                   "a\r\n"},
        // "é LF a" is one line here, unlike "é" and "a".
        DedupeCase{"Utf8LoneLineFeedsAreText", "\xC3\xA9\na\r\n\xC3\xA9\r\na\r\na",
                   "\xC3\xA9\na\r\n\xC3\xA9\r\na"},
        // Skipped.
        DedupeCase{"Utf16BeSkipped", Be(u"a\r\na"), Be(u"a\r\na")},
        DedupeCase{"BinarySkipped", "\x00\r\n\x00\r\n"s, "\x00\r\n\x00\r\n"s},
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
    if (seen.insert(line).second) after += line + "\r\n";
  }
  const std::string path = dir.WriteFile("a.txt", before);
  EXPECT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_TRUE(TempDir::ReadFile(path) == after);
}

struct FailureCase {
  const char* name;
  std::string before;
};

class DedupeFailureTest : public DedupeTest, public ::testing::WithParamInterface<FailureCase> {};

// The file is never truncated before its new content is complete.
TEST_P(DedupeFailureTest, FailedWriteLeavesTheFileWhole) {
  const std::string& before = GetParam().before;
  const std::string first = dir.WriteFile("1.txt", before);
  const std::string second = dir.WriteFile("2.txt", before);
  FaultyFileSystem fs;
  fs.FailWritesFrom(1);
  EXPECT_EQ(Run({first, second}, &fs), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadFile(first), before);
  EXPECT_EQ(TempDir::ReadFile(second), before);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(u"1.txt"), std::u16string::npos);
  EXPECT_EQ(Captions().back(), kInitialCaption);
  EXPECT_FALSE(host.busy);
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_P(DedupeFailureTest, FailedCopyKeepsTheNewContent) {
  const std::string& before = GetParam().before;
  const std::string path = dir.WriteFile("1.txt", before);
  FaultyFileSystem fs;
  fs.FailCopy(true);
  EXPECT_EQ(Run({path}, &fs), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadFile(path), before);
  const std::vector<std::string> kept = WorkFiles();
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(Widen(kept[0])), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, DedupeFailureTest,
                         ::testing::Values(FailureCase{"LineStream", "a\r\na\r\nb"},
                                           FailureCase{"WholeText", "\xC3\xA9\r\n\xC3\xA9\r\nb"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kelvaro
