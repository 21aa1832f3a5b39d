// kelvaro-cli driven in-process: what it prints and the status it returns.
#include "cli/run_cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/control_table.h"
#include "core/line_parts.h"
#include "core/text_file.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/failing_sequential_reads.h"
#include "support/faulty_file_system.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace kelvaro::cli {
namespace {

using Args = std::vector<std::string>;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunWith(const Args& args, const std::string& folder = "/nonexistent-folder") {
  std::ostringstream out, err;
  CliEnvironment environment;
  environment.current_folder = folder;
  const int status = RunCli(args, out, err, environment);
  return {status, out.str(), err.str()};
}

bool Built(int operation) {
  return RegisteredOperations()[static_cast<std::size_t>(operation)].run != nullptr;
}

TEST(RunCliTest, VersionPrintsTheProgramAndItsVersion) {
  const Result result = RunWith({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Kelvaro 3.73\n");
  EXPECT_EQ(result.err, "");
}

TEST(RunCliTest, HelpListsSynopsisOperationsAndEveryControl) {
  const Result result = RunWith({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("kelvaro-cli OPERATION [CONTROL=VALUE ...] [--] FILE ..."),
            std::string::npos);
  EXPECT_NE(result.out.find("kelvaro-cli --version"), std::string::npos);
  EXPECT_NE(result.out.find("kelvaro-cli [--backup] [--crlf] OPERATION ...\n"), std::string::npos);
  EXPECT_NE(result.out.find("--crlf ends every line"), std::string::npos);
  EXPECT_NE(result.out.find("kelvaro-cli undo\n"), std::string::npos);
  EXPECT_EQ(result.out.find("not available"), std::string::npos);
  for (const OperationName& operation : OperationNames()) {
    EXPECT_NE(result.out.find(std::string(operation.name) + " "), std::string::npos)
        << operation.name;
    EXPECT_NE(result.out.find(operation.caption), std::string::npos) << operation.name;
  }
  for (const ControlSpec& info : ControlTable()) {
    const bool listed = result.out.find(" " + std::string(info.name) + "=") != std::string::npos;
    EXPECT_EQ(listed, info.settable) << info.name;
  }
}

// The empty-list check comes before the operation is looked up, so every
// operation, built or not, gives the window's message.
TEST(RunCliTest, NoFileGivesTheEmptyListMessage) {
  std::vector<Args> cases;
  for (const OperationName& operation : OperationNames()) {
    cases.push_back({std::string(operation.name)});
  }
  cases.push_back({"12"});
  cases.push_back({"delete-lines", "OptDelLine=3", "ChkSpecialChar=01"});
  cases.push_back({"count", "txtCount=report.htm", "ChkCount=01", "--"});
  for (const Args& args : cases) {
    const Result result = RunWith(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.out, "没有需要处理的文件！\n") << args[0];
    EXPECT_EQ(result.err, "") << args[0];
  }
}

TEST(RunCliTest, UsageErrorsPrintOneLineAndRunNothing) {
  struct Case {
    Args args;
    const char* explanation;
  };
  const std::vector<Case> cases = {
      {{}, "missing OPERATION"},
      {{"txtLines=5", "a.txt"}, "missing OPERATION"},
      {{"frobnicate", "a.txt"}, "unknown operation 'frobnicate'"},
      {{"--backup"}, "missing OPERATION"},
      {{"undo", "now"}, "'undo' takes no arguments"},
      // A bad pair is found before the empty list would be.
      {{"reverse", "txtNoSuchBox=1"}, "unknown control 'txtNoSuchBox'"},
      {{"split", "ChkSplitOutSubFolder=2", "a.txt"}, "ChkSplitOutSubFolder"},
      {{"delete-lines", "CmbDelCondition=x", "a.txt"}, "CmbDelCondition"},
      {{"sort", "OptOrder=2", "a.txt"}, "OptOrder"},
      {{"count", "ChkCount=5", "a.txt"}, "ChkCount"},
      {{"reverse", "OptCommand=3", "a.txt"}, "chosen by OPERATION"},
      {{"dedupe", "lblDistinct=x"}, "is a label"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    const Result result = RunWith(c.args);
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    ASSERT_FALSE(result.err.empty()) << shown;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.rfind("kelvaro-cli: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.explanation), std::string::npos) << result.err;
  }
}

TEST(RunCliTest, AnOperationNotBuiltYetIsAUsageErrorWhenGivenFiles) {
  for (const OperationName& operation : OperationNames()) {
    if (Built(operation.index)) continue;
    testing::TempDir folder;
    const std::string file = folder.WriteFile("a.txt", "a\r\nb\r\n");
    const Result result = RunWith({std::string(operation.name), "a.txt"}, folder.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("'" + std::string(operation.name) + "' is not part of this build"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(testing::TempDir::ReadFile(file), "a\r\nb\r\n");
    return;
  }
  GTEST_SKIP() << "every operation is built";
}

// Relative files are taken from the given folder, and a name holding "="
// after "--" is a file, not a pair.
TEST(RunCliTest, ReverseRewritesRelativeFilesAndNamesWithEquals) {
  if (!Built(12)) GTEST_SKIP() << "reverse is not built yet";
  testing::TempDir folder;
  const std::string plain = folder.WriteFile("a.txt", "a\r\nb\r\nc");
  const std::string with_equals = folder.WriteFile("x=y.txt", "1\r\n2\r\n");
  const Result result = RunWith({"reverse", "a.txt", "--", "x=y.txt"}, folder.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "处理完成！\n");
  EXPECT_EQ(testing::TempDir::ReadFile(plain), "c\r\nb\r\na\r\n");
  EXPECT_EQ(testing::TempDir::ReadFile(with_equals), "2\r\n1\r\n");
}

// An LF file comes back with LF in every encoding; --crlf makes it CR LF,
// and only the files of that run.
TEST(RunCliTest, CrLfEndsEveryLineOfAnLfFileWithCrLf) {
  if (!Built(12)) GTEST_SKIP() << "reverse is not built yet";
  struct Case {
    const char* name;
    TextEncodingKind kind;
  };
  const std::vector<Case> cases = {
      {"GBK", TextEncodingKind::Ansi},
      {"UTF-8", TextEncodingKind::Utf8},
      {"UTF-16LE", TextEncodingKind::Utf16Le},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    const std::string path = folder.WriteFile("a.txt", EncodeForKind(c.kind, u"甲\n乙\n"));
    Result result = RunWith({"reverse", "a.txt"}, folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing::TempDir::ReadFile(path), EncodeForKind(c.kind, u"乙\n甲\n"));
    result = RunWith({"--crlf", "reverse", "a.txt"}, folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing::TempDir::ReadFile(path), EncodeForKind(c.kind, u"甲\r\n乙\r\n"));
  }
}

TEST(RunCliTest, FindPrintsItsResultBoxBeforeItsCompletionMessage) {
  if (!Built(3)) GTEST_SKIP() << "find is not built yet";
  testing::TempDir folder;
  const std::string file = folder.WriteFile("log.txt", "ok\r\nan error\r\nerror error\r\n");
  const Result result =
      RunWith({"find", "txtSearchKey=error", "txtSearchCount=1", "log.txt"}, folder.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "查找结果：\n文件：" + file + " 第2行找到：an error\n" +
                            "查找完成！\n共找到匹配行：1\n");

  // Refused before the search: only the operation's message.
  const Result refused = RunWith({"find", "log.txt"}, folder.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "请输入要查询的内容！\n");
}

// A result handed to the box in many chunks prints as the whole box did:
// the UTF-8 of its text with CR LF as LF, before the message that ends the
// run, whether the run completes, fails on a later file or is a dry run
// (whose messages go to standard error).
TEST(RunCliTest, FindPrintsAResultInChunksAsTheWholeBox) {
  if (!Built(3)) GTEST_SKIP() << "find is not built yet";
  testing::TempDir folder;
  // A line ending in CR before its CR LF, a lone LF inside a piece, a line
  // longer than the part size, and a Chinese one; the second file is an LF
  // file, whose line keeps the CR before its LF as text.
  const std::string first =
      folder.WriteFile("1.txt", "\xC3\xA9 error\r\r\nno\r\nerror\nerror\r\n" +
                                    std::string(300, 'x') + " error\r\n\xE9\x94\x99 error\r\n");
  const std::string second = folder.WriteFile("2.txt", "error\n\xD6\xD0 error\r\n");
  const std::string unread = folder.WriteFile("3.txt", "error\r\n");
  const std::string whole_box =
      "查找结果：\n文件：" + first + " 第1行找到：\xC3\xA9 error\r\n文件：" + first +
      " 第4行找到：" + std::string(300, 'x') + " error\n文件：" + first +
      " 第5行找到：\xE9\x94\x99 error\n文件：" + second + " 第1行找到：error\n文件：" + second +
      " 第2行找到：\xE4\xB8\xAD error\r\n";
  const Args search = {"find", "txtSearchKey=error", "txtSearchCount=1", "1.txt", "2.txt"};
  const std::string completed = whole_box + "查找完成！\n共找到匹配行：5\n";

  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{0}}) {
    SCOPED_TRACE(chunk);
    SetFindResultChunkForTesting(chunk);
    SetLinePartSizeForTesting(chunk == 0 ? 0 : 64);
    const Result result = RunWith(search, folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, completed);

    testing::FailingSequentialReads fails("3.txt");
    std::ostringstream out, err;
    CliEnvironment environment;
    environment.current_folder = folder.path();
    environment.fs = &fails;
    Args with_unread = search;
    with_unread.push_back("3.txt");
    EXPECT_EQ(RunCli(with_unread, out, err, environment), kExitFailed);
    EXPECT_EQ(out.str().rfind(whole_box + "处理文件失败：" + unread + "\n", 0), 0u) << out.str();

    Args dry_run = search;
    dry_run.insert(dry_run.begin(), "--dry-run");
    const Result previewed = RunWith(dry_run, folder.path());
    EXPECT_EQ(previewed.status, 0) << previewed.err;
    EXPECT_EQ(previewed.err, completed);
  }
  SetFindResultChunkForTesting(0);
  SetLinePartSizeForTesting(0);
}

// The disk fills while the new content is written: the message names the file,
// says why in Chinese, and reaches standard output as UTF-8.
TEST(RunCliTest, AFullDiskStopsTheRunWithTheReasonInChinese) {
  if (!Built(12)) GTEST_SKIP() << "reverse is not built yet";
  testing::TempDir folder;
  testing::ScopedEnvironment work_folder("tmp", folder.path().c_str());
  const std::string file = folder.WriteFile("a.txt", "a\r\nb\r\n");
  testing::FaultyFileSystem full_disk;
  full_disk.FailWritesFrom(1);
  std::ostringstream out, err;
  CliEnvironment environment;
  environment.current_folder = folder.path();
  environment.fs = &full_disk;
  EXPECT_EQ(RunCli({"reverse", "a.txt"}, out, err, environment), kExitFailed) << err.str();

  std::vector<std::string> lines;
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u) << out.str();
  EXPECT_EQ(lines[0], "处理文件失败：" + file);
  // The work file it was writing is where the space ran out.
  EXPECT_EQ(lines[1].rfind("写入失败：磁盘空间不足（" + folder.path(), 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "处理已停止，其后的文件未作改动。");
  EXPECT_EQ(testing::TempDir::ReadFile(file), "a\r\nb\r\n");
}

}  // namespace
}  // namespace kelvaro::cli
