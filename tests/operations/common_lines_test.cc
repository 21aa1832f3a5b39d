/*
 * Runs the common-lines operation over files written to a temporary folder and compares the bytes
 * of the output, the messages shown and what stays in the work folder with what is expected. The
 * plain table test builds a new run for each case; the fixture tests inherit one, so a second run
 * inside a test meets the output and the messages of the first and has to clear or replace them.
 * Faults come from file systems handed to the run. The memory budget is set outside the fixture,
 * so the test that lowers it also puts it back.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/memory_budget.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::FailingSequentialReads;
using testing::FaultyFileSystem;
using testing::OperationRun;
using testing::ShownMessage;
using testing::TempDir;

constexpr std::u16string_view kNoOutput = u"筛选公共行的结果输出到什么文件还没有指定！";

// 中 and 文: UTF-8 E4 B8 AD / E6 96 87, code page 936 D6 D0 / CE C4.
const std::string kZhongUtf8 = "\xE4\xB8\xAD";
const std::string kWenUtf8 = "\xE6\x96\x87";
const std::string kZhongGbk = "\xD6\xD0";

// A common-lines run in a folder of its own, its output named.
class FindingCommonLines {
 public:
  FindingCommonLines() { run.settings.SetText("txtIntersectOutput", Utf8ToText(output)); }

  // Has to stay above output: members are built in the order they are declared, and output takes
  // its path from run.dir.
  OperationRun run{11, {RunCommonLines}};
  const std::string output = run.dir.path() + "common.txt";
};

class CommonLinesTest : public ::testing::Test, public FindingCommonLines {};

// Files in, output bytes out: the order is that of the last file read, each
// line once, written in code page 936 with the first file's line end.
TEST(CommonLines, WritesTheLinesEveryFileHolds) {
  // In the first case c and a are left after the second file; the third reads a, x, c, so the
  // output is a, then c. It ends its lines with CR LF as the first file does, although the third
  // uses a bare LF.
  struct Case {
    const char* name;
    // The raw bytes of each input. The UTF-16 cases need the s suffix on their literals: a plain
    // literal would end at its first zero byte when it becomes a std::string.
    std::vector<std::string> files;
    std::string out;
  } cases[] = {
      {"order_of_the_last_file", {"a\r\nb\r\nc", "c\r\na\r\nd", "a\nx\nc\n"}, "a\r\nc\r\n"},
      {"repeated_line_written_once", {"a\r\na\r\nb", "b\r\na\r\na"}, "b\r\na\r\n"},
      {"single_file_gives_its_distinct_lines", {"b\r\na\r\nb\r\n\r\n"}, "b\r\na\r\n\r\n"},
      {"case_matters", {"Ab\r\nab", "AB\r\nab"}, "ab\r\n"},
      {"empty_first_file_gives_empty_output", {"", "a\r\n"}, ""},
      // A final line end ends the last line: no empty line is common.
      {"utf8_final_break_is_no_empty_line",
       {kZhongUtf8 + "\r\nb\r\n", "b\r\n" + kZhongUtf8 + "\r\n",
        kWenUtf8 + "\r\n" + kZhongUtf8 + "\r\n"},
       kZhongGbk + "\r\n"},
      {"ansi_file_has_no_line_after_its_final_break",
       {kZhongUtf8 + "\r\nb\r\n", "b\r\n" + kZhongUtf8 + "\r\n", "b\r\n" + kZhongGbk + "\r\n"},
       "b\r\n" + kZhongGbk + "\r\n"},
      {"real_empty_line_is_common", {kZhongUtf8 + "\r\n\r\nb\r\n", "b\r\n\r\nz\r\n"}, "b\r\n\r\n"},
      {"utf16le_read_by_units",
       {"\xFF\xFE"
        "a\0\r\0\n\0-\0N\0"s,
        "-N\r\nb"},
       "-N\r\n"},
      {"utf16be_read_big_endian",
       {"\xFE\xFF\0a\0\r\0\n\x4E\x2D"s, kZhongGbk + "\r\nq"},
       kZhongGbk + "\r\n"},
      {"utf8bom_mark_is_not_text",
       {"\xEF\xBB\xBF" + kZhongUtf8 + "\r\nb", kZhongUtf8},
       kZhongGbk + "\r\n"},
      {"character_without_code_page_936_becomes_question_mark",
       {"\xF0\x9F\x98\x80\r\n" + kZhongUtf8},
       "?\r\n" + kZhongGbk + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder and a host of its own for each case, so no output or message carries over to the
    // next.
    FindingCommonLines t;
    EXPECT_EQ(t.run.Run(t.run.WriteFiles(c.files)), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadFile(t.output), c.out);
    EXPECT_EQ(t.run.MessageTexts(), (std::vector<std::u16string>{u"处理完成！"}));
    EXPECT_TRUE(t.run.WorkFolderEmpty());
  }
}

// Enough lines that the dictionaries grow many times, most of them repeated,
// against sets kept the plain way.
TEST_F(CommonLinesTest, AgreesWithPlainSetsOverManyLines) {
  // A fixed seed, so every run of the test compares the same lines.
  std::mt19937 random(7);
  std::vector<std::string> files(4);
  std::vector<std::string> order;  // the expected result, in order
  std::set<std::string> common;
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::vector<std::string> current;
    std::set<std::string> seen;
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "line " + std::to_string(random() % (k == 0 ? 5000 : 9000));
      files[k] += line + "\r\n";
      if ((k == 0 || common.count(line)) && seen.insert(line).second) current.push_back(line);
    }
    common = seen;
    order = current;
  }
  // Without this, data with next to nothing in common would let the comparison pass while proving
  // little.
  ASSERT_GT(order.size(), 1000u);
  std::string expected;
  for (const std::string& line : order) expected += line + "\r\n";
  EXPECT_EQ(run.Run(run.WriteFiles(files)), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(output), expected);
}

// Files of every kind, past a small memory budget: the output is the one the
// sets in memory give, and no work file is left. With too little room in
// the temp folder the run stops before anything is written, saying so.
TEST_F(CommonLinesTest, SpilledLinesGiveTheInMemoryResult) {
  std::mt19937 random(23);
  std::vector<std::string> files;
  // The second file is UTF-16 little-endian with its mark, the third code page 936, the first and
  // last UTF-8 without a mark: equal lines have to match across three encodings. The UTF-16 bytes
  // are copied straight from memory, which supposes a little-endian machine.
  for (int k = 0; k < 4; ++k) {
    std::u16string text;
    for (int i = 0; i < 20000; ++i) {
      const int word = static_cast<int>(random() % (k == 0 ? 6000 : 9000));
      // Each number gives one line of its own: 6 becomes 中2, 7 becomes A2 and 8 becomes a2. The
      // last two differ in case alone, so a spilled comparison that ignored case would show up.
      text += word % 3 == 0 ? u"\u4E2D" : word % 3 == 1 ? u"A" : u"a";
      text += Utf8ToText(std::to_string(word / 3)) + u"\r\n";
    }
    if (k == 1)
      files.push_back("\xFF\xFE"s +
                      std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size()));
    else if (k == 2)
      files.push_back(EncodeToBytes(Charset::Gb2312, text));
    else
      files.push_back(TextToUtf8(text));
  }
  const std::vector<std::string> paths = run.WriteFiles(files);
  SetMemoryBudget(0);
  ASSERT_EQ(run.Run(paths), RunOutcome::kCompleted);
  const std::string in_memory = TempDir::ReadFile(output);
  ASSERT_GT(in_memory.size(), 1000u);
  // 32 KiB. Each file has 20,000 lines of at least four characters, counting CR LF, so even the
  // smallest encoding takes more than 80,000 bytes.
  SetMemoryBudget(32 << 10);
  EXPECT_EQ(run.Run(paths), RunOutcome::kCompleted);
  EXPECT_TRUE(TempDir::ReadFile(output) == in_memory);
  EXPECT_TRUE(run.WorkFolderEmpty());

  class NoRoom : public FaultyFileSystem {
   public:
    // The query itself succeeds, so the run fails for want of room and not because the space is
    // unknown. 102,400 bytes is just under a tenth of a MiB, and the message is expected to show
    // 0.0, not 0.1.
    Status GetFreeSpace(const std::string&, std::uint64_t* bytes) override {
      *bytes = 100 << 10;
      return Status::OK();
    }
  } no_room;
  run.dir.WriteFile("common.txt", "old\r\n");
  // Two completed runs have left their messages here; the check for exactly one message is about
  // the failed run.
  run.host.messages.clear();
  EXPECT_EQ(run.Run(paths, &no_room), RunOutcome::kFailed);
  // Put back before the ASSERT below, which would leave the test at once on failure. Between
  // lowering the budget and this line there are only EXPECTs, so the small budget cannot leak into
  // later tests.
  SetMemoryBudget(0);
  EXPECT_EQ(TempDir::ReadFile(output), "old\r\n");
  ASSERT_EQ(run.host.messages.size(), 1u);
  const std::u16string& shown = run.host.messages[0].text;
  // Position 0: the message has to begin with the failure and the first input, not merely contain
  // them.
  EXPECT_EQ(shown.find(u"处理文件失败：" + Utf8ToText(paths[0])), 0u);
  EXPECT_NE(shown.find(u"临时文件夹空间不足：需要 "), std::u16string::npos);
  EXPECT_NE(shown.find(u"，只有 0.0 MB 可用"), std::u16string::npos);
  EXPECT_TRUE(run.WorkFolderEmpty());
}

TEST_F(CommonLinesTest, StopsReadingWhenNothingIsCommon) {
  // The third file cannot be read; it is never opened.
  const std::vector<std::string> paths = run.WriteFiles({"a\r\nb", "c\r\nd", "a\r\nb"});
  // The first two files share nothing, so no later file can add a common line. Were the third one
  // read, this file system would make the run fail instead of complete.
  FailingSequentialReads fs("in2");
  run.dir.WriteFile("common.txt", "old content\r\n");
  EXPECT_EQ(run.Run(paths, &fs), RunOutcome::kCompleted);
  // Replaced even though empty.
  EXPECT_EQ(TempDir::ReadFile(output), "");
}

TEST_F(CommonLinesTest, VanishedFileTakesNoPart) {
  std::vector<std::string> paths = run.WriteFiles({"a\r\nb", "b\r\na"});
  // Placed between the two real files: if it took part as an empty file, nothing would be common
  // and the output would be empty.
  paths.insert(paths.begin() + 1, run.dir.path() + "missing.txt");
  EXPECT_EQ(run.Run(paths), RunOutcome::kMissingFiles);
  EXPECT_EQ(run.host.messages,
            OperationRun::CompletedLeaving({{run.dir.path() + "missing.txt", u"文件不存在"}}));
  EXPECT_EQ(TempDir::ReadFile(output), "b\r\na\r\n");
}

TEST_F(CommonLinesTest, NoOutputNamedIsRefusedWithThePicker) {
  for (const char16_t* text : {u"", u"   "}) {
    // Hides the fixture's run, whose output is already named, and gives each blank text a host
    // with no earlier messages or pickers.
    OperationRun run{11, {RunCommonLines}};
    run.settings.SetText("txtIntersectOutput", text);
    const std::string in = run.dir.WriteFile("in.txt", "a\r\n");
    EXPECT_EQ(run.Run({in}), RunOutcome::kRefused);
    EXPECT_EQ(run.host.messages,
              (std::vector<ShownMessage>{{std::u16string(kNoOutput), MessageIcon::kInformation}}));
    EXPECT_EQ(run.host.pickers, (std::vector<std::string>{"CmdIntersectOutput"}));
    // The refusal comes before the window is ever marked busy.
    EXPECT_EQ(run.host.busy_changes, 0);
    EXPECT_EQ(TempDir::ReadFile(in), "a\r\n");
  }
}

// A failure stops the run with a message naming the file; an output that
// existed keeps its old content.
TEST_F(CommonLinesTest, AnOutputThatIsNoRegularFileIsRefused) {
  // Both inputs are ordinary files, which leaves the output as the reason to refuse.
  run.ExpectSpecialOutputsRefused("txtIntersectOutput", run.WriteFiles({"a\r\n", "a\r\n"}));
}

TEST_F(CommonLinesTest, FailureLeavesTheOldOutput) {
  const std::vector<std::string> paths = run.WriteFiles({"a\r\nb", "b\r\na"});
  run.dir.WriteFile("common.txt", "old\r\n");
  struct Case {
    const char* name;
    std::unique_ptr<FaultyFileSystem> fs;
    std::string named;
    // Whether one work file is expected to remain. When the copy onto the output fails, the result
    // has already been written to the work folder and stays there; after a failed read or write
    // nothing stays.
    bool work_file_kept;
  };
  // Filled with push_back because a Case owns its file system through a unique_ptr and can be
  // moved but not copied, as an initializer list would require.
  std::vector<Case> cases;
  cases.push_back({"read", std::make_unique<FailingSequentialReads>("in1"), paths[1], false});
  cases.push_back({"write", std::make_unique<FaultyFileSystem>(), output, false});
  cases.back().fs->FailWritesFrom(1);
  cases.push_back({"copy", std::make_unique<FaultyFileSystem>(), output, true});
  cases.back().fs->FailCopy(true);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.host.messages.clear();
    EXPECT_EQ(run.Run(paths, c.fs.get()), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadFile(output), "old\r\n");
    ASSERT_EQ(run.host.messages.size(), 1u);
    EXPECT_NE(run.host.messages[0].text.find(Utf8ToText(c.named)), std::u16string::npos);
    const std::vector<std::string> left = run.WorkFiles();
    EXPECT_EQ(left.size(), c.work_file_kept ? 1u : 0u);
    // The cases share one work folder, so a file left by one would be counted against the next.
    for (const std::string& path : left) FileSystem::Default()->DeleteFile(path);
  }
}

TEST(CommonLinesCommandLine, WritesTheOutputOrRefuses) {
  TempDir folder;
  folder.WriteFile("a.txt", "x\r\ny\r\n");
  folder.WriteFile("b.txt", "y\nz\n");
  const std::optional<testing::CliResult> done =
      testing::RunCliIn(folder.path(), {"common", "txtIntersectOutput=c.txt", "a.txt", "b.txt"});
  if (!done) GTEST_SKIP() << "KELVARO_CLI is not set";
  EXPECT_EQ(done->status, 0);
  // The last file ends its lines with LF; the CR LF comes from the first.
  EXPECT_EQ(TempDir::ReadFile(folder.path() + "c.txt"), "y\r\n");
  // Dereferenced unchecked: the run above has already shown that the program is set.
  const testing::CliResult refused = *testing::RunCliIn(folder.path(), {"common", "a.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "筛选公共行的结果输出到什么文件还没有指定！\n");
}

}  // namespace
}  // namespace kelvaro
