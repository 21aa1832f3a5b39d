#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operations/full_folder_vfs.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/work_database.h"
#include "support/cli_run.h"
#include "support/scoped_environment.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::BytesCase;
using testing::CliResult;
using testing::Fault;
using testing::FaultyFileSystem;
using testing::FullFolderVfs;
using testing::Le;
using testing::OperationTest;
using testing::RunCli;
using testing::ScopedEnvironment;
using testing::TempDir;

// 中 zhong, 阿 a, 白 bai in UTF-8: their code points run against pinyin order.
const std::string kZhong = "\xE4\xB8\xAD", kA = "\xE9\x98\xBF", kBai = "\xE7\x99\xBD";

class SortTest : public OperationTest {
 protected:
  SortTest() : OperationTest(5, {RunSort}) { settings.SetChecked("OptOrder(0)", true); }

  // The work database lives in the test's own folder, as the work files do.
  const std::string database = dir.path() + "db/sort.dll";

 private:
  ScopedEnvironment database_variable_{"KELVARO_SORT_DATABASE", database.c_str()};
};

// The database folder exists; the file does not until the first run.
class SortWithDatabaseFolderTest : public SortTest {
 protected:
  SortWithDatabaseFolderTest() { std::filesystem::create_directory(dir.path() + "db"); }
};

// ---------------------------------------------------------------------------
// From the command line: the program itself, as a script starts it (CTest
// passes its path in KELVARO_CLI).

// ---------------------------------------------------------------------------
// Each kind is read and written back in its own encoding.

TEST_F(SortWithDatabaseFolderTest, EveryKindKeepsItsEncodingAndEndsEveryLineWithCrLf) {
  const BytesCase cases[] = {
      {"ansi, LF and CR LF, no final break", "b\r\na\nc", "a\r\nb\r\nc\r\n"},
      {"ansi gbk", "\xD6\xD0\r\n\xB0\xA2\r\n", "\xB0\xA2\r\n\xD6\xD0\r\n"},  // 中 阿
      {"utf-8 in pinyin order", kZhong + "\r\n" + kA + "\r\n" + kBai,
       kA + "\r\n" + kBai + "\r\n" + kZhong + "\r\n"},
      {"utf-8 with mark", "\xEF\xBB\xBF" + kZhong + "\n" + kA + "\n",
       "\xEF\xBB\xBF" + kA + "\r\n" + kZhong + "\r\n"},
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

TEST_F(SortWithDatabaseFolderTest, DescendingReversesTheOrder) {
  settings.SetChecked("OptOrder(1)", true);
  const std::string path = dir.WriteFile("a.txt", kA + "\r\nB\r\n" + kZhong + "\r\na\r\nB\r\n");
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "B\r\nB\r\na\r\n" + kZhong + "\r\n" + kA + "\r\n");
}

TEST_F(SortWithDatabaseFolderTest, BinaryAndMissingFilesAreLeftAlone) {
  const std::string binary = dir.WriteFile("b.bin", "b\0a\r\n\x01\x02"s);
  const std::string text = dir.WriteFile("t.txt", "b\r\na\r\n");
  ASSERT_EQ(Run({dir.path() + "missing.txt", binary, text}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(binary), "b\0a\r\n\x01\x02"s);
  EXPECT_EQ(TempDir::ReadFile(text), "a\r\nb\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "missing.txt"));
}

TEST_F(SortWithDatabaseFolderTest, UndecodableBytesAndSplitPairsComeBackUnchanged) {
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

TEST_F(SortWithDatabaseFolderTest, LongLinesAtThePieceBoundariesComeBackWhole) {
  const std::string l2666(2666, 'a'), l2667(2667, 'a'), l2668 = std::string(2667, 'a') + "b";
  const std::string path = dir.WriteFile("long.txt", l2668 + "\r\n" + l2666 + "\r\n" + l2667);
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), l2666 + "\r\n" + l2667 + "\r\n" + l2668 + "\r\n");

  settings.SetChecked("OptOrder(1)", true);
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), l2668 + "\r\n" + l2667 + "\r\n" + l2666 + "\r\n");
}

TEST_F(SortWithDatabaseFolderTest, LinesSharingTheFirstPieceAreOrderedByTheNext) {
  const std::string shared(127, 'x');
  const std::string path =
      dir.WriteFile("a.txt", shared + "c\r\n" + shared + "\r\n" + shared + "a\r\n");
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), shared + "\r\n" + shared + "a\r\n" + shared + "c\r\n");
}

TEST_F(SortWithDatabaseFolderTest, AnEarlierPieceDecidesBeforeALaterOne) {
  // Compared whole, "…b" would come first (b < z outweighs a case
  // difference); compared piece by piece the first piece decides: a < A.
  const std::string lower = std::string(127, 'a') + "z";
  const std::string upper = "A" + std::string(126, 'a') + "b";
  const std::string path = dir.WriteFile("a.txt", upper + "\r\n" + lower + "\r\n");
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), lower + "\r\n" + upper + "\r\n");
}

// ---------------------------------------------------------------------------
// The run: pointer, captions, the database.

TEST_F(SortWithDatabaseFolderTest, CaptionsNameEachFileAndAreClearedAtTheEnd) {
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

TEST_F(SortWithDatabaseFolderTest, AMissingDatabaseIsCreatedAndLeftEmptyAndSmall) {
  ASSERT_FALSE(std::filesystem::exists(database));
  std::string lines;
  for (int i = 20000; i > 0; --i) lines += std::to_string(i) + std::string(60, 'x') + "\r\n";
  const std::string path = dir.WriteFile("a.txt", lines);
  ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
  ASSERT_TRUE(std::filesystem::exists(database));
  // The emptied table gives its pages back to the file system.
  EXPECT_LT(std::filesystem::file_size(database), 64u * 1024);
  std::unique_ptr<WorkDatabase> db;
  ASSERT_TRUE(WorkDatabase::Open(database, &db).ok());
  std::unique_ptr<WorkQuery> rows;
  ASSERT_TRUE(db->OpenQuery("Select * from lines", &rows).ok());
  EXPECT_FALSE(rows->Next());
  EXPECT_TRUE(rows->status().ok());
}

TEST_F(SortTest, ADatabaseThatCannotBeOpenedStopsTheRunBeforeAnyFile) {
  // The database folder is missing, and the variable's place is the only one.
  const std::string a = dir.WriteFile("a.txt", "b\r\na\r\n");
  EXPECT_EQ(Run({a}), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadFile(a), "b\r\na\r\n");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].text.starts_with(u"处理文件失败："));
  EXPECT_NE(host.messages[0].text.find(u"排序工作数据库"), std::u16string::npos);
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(host.captions["lblDistinct"], (std::vector<std::u16string>{u""}));
}

TEST_F(SortWithDatabaseFolderTest, ADatabaseInUseByAnotherRunStopsTheRun) {
  std::unique_ptr<WorkDatabase> other;
  ASSERT_TRUE(WorkDatabase::Open(database, &other).ok());
  const std::string a = dir.WriteFile("a.txt", "b\r\na\r\n");
  EXPECT_EQ(Run({a}), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadFile(a), "b\r\na\r\n");
}

// A database that a killed run left damaged: it holds nothing between runs,
// so it is made anew and the sort goes on.
TEST_F(SortWithDatabaseFolderTest, ADamagedDatabaseIsMadeAnewAndTheSortGoesOn) {
  struct Case {
    const char* name;
    bool real;  // a real database with lines in it, cut short; else garbage
  };
  for (const Case c : {Case{"garbage bytes", false}, Case{"a real database cut short", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(database);
    if (c.real) {
      std::unique_ptr<WorkDatabase> db;
      ASSERT_TRUE(WorkDatabase::Open(database, &db).ok());
      std::unique_ptr<WorkAppender> rows;
      ASSERT_TRUE(db->OpenAppend("Select * from lines", &rows).ok());
      for (int i = 0; i < 20000; ++i) {
        rows->SetLine(std::u16string(60, u'x') + static_cast<char16_t>(u'a' + i % 26));
        ASSERT_TRUE(rows->Save().ok());
      }
      ASSERT_TRUE(rows->Close().ok());
      db.reset();
      std::filesystem::resize_file(database, std::filesystem::file_size(database) / 2);
    } else {
      dir.WriteFile("db/sort.dll", std::string(10000, '\x17'));
    }
    host = testing::FakeHost();
    const std::string a = dir.WriteFile("a.txt", "c\r\na\r\nb\r\n");
    ASSERT_EQ(Run({a}), RunOutcome::kCompleted);
    EXPECT_EQ(host.messages, Completed());
    EXPECT_EQ(TempDir::ReadFile(a), "a\r\nb\r\nc\r\n");
  }
}

// A full folder is told as such, naming it, and the file stays as it was. A
// later run with room sorts again.
TEST_F(SortWithDatabaseFolderTest, AFullFolderIsNamedAsSuch) {
  const std::string folder = dir.path() + "db/";
  std::string lines;
  for (int i = 20000; i > 0; --i) lines += std::to_string(i) + std::string(60, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::uint64_t room;
    bool at_open;  // the database itself could not be made: it is named
  };
  const Case cases[] = {{"no room for the database", 0, true},
                        {"no room for the lines", 64 * 1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(database);
    host = testing::FakeHost();
    const std::string a = dir.WriteFile("a.txt", lines);
    const std::string b = dir.WriteFile("b.txt", "2\r\n1\r\n");
    {
      FullFolderVfs full(folder, c.room);
      EXPECT_EQ(Run({a, b}), RunOutcome::kFailed);
    }
    EXPECT_EQ(TempDir::ReadFile(a), lines);
    EXPECT_EQ(TempDir::ReadFile(b), "2\r\n1\r\n");
    const std::string named = c.at_open ? database : a;
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::u16string>{u"处理文件失败：" + Utf8ToText(named) +
                                           u"\r\n临时文件夹空间不足：" + Utf8ToText(folder) +
                                           u"\r\n处理已停止，其后的文件未作改动。"}));
    EXPECT_TRUE(WorkFolderEmpty());

    host = testing::FakeHost();
    ASSERT_EQ(Run({b}), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadFile(b), "1\r\n2\r\n");
  }
}

// ---------------------------------------------------------------------------
// Failures lose nothing.

TEST_F(SortWithDatabaseFolderTest, AFailedWriteStopsTheRunAndLeavesTheFilesAsTheyWere) {
  ExpectFaultLosesNothing(Fault::kWrite, "b\r\na\r\n", "d\r\nc\r\n");
}

TEST_F(SortWithDatabaseFolderTest, AFailedReplaceKeepsTheSortedLinesInTheWorkFile) {
  ExpectFaultLosesNothing(Fault::kCopy, "b\r\na\r\n", "d\r\nc\r\n");
}

TEST_F(SortWithDatabaseFolderTest, AFileThatCannotBeReadIsLeftAlone) {
  // The detector cannot read it either, and says None.
  const std::string a = dir.WriteFile("a.txt", "b\r\na\r\n");
  const std::string b = dir.WriteFile("b.txt", "d\r\nc\r\n");
  FaultyFileSystem fs;
  fs.FailReadOf("a.txt");
  EXPECT_EQ(Run({a, b}, &fs), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(a), "b\r\na\r\n");
  EXPECT_EQ(TempDir::ReadFile(b), "c\r\nd\r\n");
}

TEST_F(SortWithDatabaseFolderTest, FromTheCommandLine) {
  const std::string a = dir.WriteFile("a.txt", "a\r\nc\r\nb");
  const std::optional<CliResult> done = RunCli({"sort", "OptOrder=1", a});
  if (!done) GTEST_SKIP() << "KELVARO_CLI is not set";
  EXPECT_EQ(done->status, 0);
  EXPECT_EQ(done->out, "处理完成！\n");
  EXPECT_EQ(TempDir::ReadFile(a), "c\r\nb\r\na\r\n");

  // A run killed while it wrote the database left it damaged: the next one
  // makes it anew.
  dir.WriteFile("db/sort.dll", std::string(4096, 'x'));
  const std::optional<CliResult> repaired = RunCli({"sort", a});
  EXPECT_EQ(repaired->status, 0) << repaired->out;
  EXPECT_EQ(TempDir::ReadFile(a), "a\r\nb\r\nc\r\n");

  // The work database's folder is gone: the run stops with exit status 3.
  std::filesystem::remove_all(dir.path() + "db");
  const std::optional<CliResult> failed = RunCli({"sort", "OptOrder=1", a});
  EXPECT_EQ(failed->status, 3);
  EXPECT_NE(failed->out.find("排序工作数据库"), std::string::npos) << failed->out;
  EXPECT_EQ(TempDir::ReadFile(a), "a\r\nb\r\nc\r\n");
}

}  // namespace
}  // namespace kelvaro
