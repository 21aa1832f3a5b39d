// The kelvaro-cli program itself, started as a script would start it. CTest
// passes its path in KELVARO_CLI.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "operations/run_driver.h"
#include "support/temp_dir.h"

namespace kelvaro::cli {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

class CliBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("KELVARO_CLI");
    if (binary == nullptr || *binary == '\0') GTEST_SKIP() << "KELVARO_CLI is not set";
    binary_ = binary;
  }

  // Runs the program with `args` in the folder of the fixture.
  Result RunInFolder(const std::vector<std::string>& args) {
    const std::string err_path = folder_.path() + "stderr.out";
    std::string command = "cd " + ShellQuoted(folder_.path()) + " && " + ShellQuoted(binary_);
    for (const std::string& arg : args) command += " " + ShellQuoted(arg);
    command += " 2>" + ShellQuoted(err_path);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "", "popen failed"};
    std::string out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int wait_status = pclose(pipe);
    const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return {status, out, testing::TempDir::ReadFile(err_path)};
  }

  std::string binary_;
  testing::TempDir folder_;
};

TEST_F(CliBinaryTest, Version) {
  const Result result = RunInFolder({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Kelvaro 3.73\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(CliBinaryTest, NoFileExitsOneWithTheEmptyListMessage) {
  const Result result = RunInFolder({"reverse"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "没有需要处理的文件！\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(CliBinaryTest, UsageErrorExitsTwoWithOneLineOnStandardError) {
  const Result result = RunInFolder({"split", "ChkSplitOutSubFolder=2", "a.txt"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_NE(result.err.find("ChkSplitOutSubFolder"), std::string::npos) << result.err;
}

// A file whose name holds "=" goes after "--"; before it, the same argument
// would be a pair naming the control "x".
TEST_F(CliBinaryTest, AFileNameWithEqualsAfterTheSeparator) {
  const std::string file = folder_.WriteFile("x=y.txt", "1\r\n2\r\n");
  const Result as_pair = RunInFolder({"reverse", "x=y.txt"});
  EXPECT_EQ(as_pair.status, 2);
  EXPECT_NE(as_pair.err.find("unknown control 'x'"), std::string::npos) << as_pair.err;

  const Result as_file = RunInFolder({"reverse", "--", "x=y.txt"});
  EXPECT_EQ(as_file.err.find("unknown control"), std::string::npos) << as_file.err;
  if (RegisteredOperations()[12].run == nullptr) {
    EXPECT_EQ(as_file.status, 2);
    EXPECT_NE(as_file.err.find("not part of this build"), std::string::npos) << as_file.err;
    EXPECT_EQ(testing::TempDir::ReadFile(file), "1\r\n2\r\n");
  } else {
    EXPECT_EQ(as_file.status, 0) << as_file.err;
    EXPECT_EQ(as_file.out, "处理完成！\n");
    EXPECT_EQ(testing::TempDir::ReadFile(file), "2\r\n1\r\n");
  }
}

// The program finds its backups through XDG_DATA_HOME, as the window's
// data folder.
TEST_F(CliBinaryTest, BackupThenUndoThroughTheDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_DATA_HOME", (folder_.path() + "data").c_str(), 1);
  const std::string file = folder_.WriteFile("a.txt", "1\r\n2\r\n");
  const Result run = RunInFolder({"--backup", "reverse", "a.txt"});
  const Result undo = RunInFolder({"undo"});
  const Result nothing = RunInFolder({"undo"});
  if (old != nullptr) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  if (RegisteredOperations()[12].run == nullptr) GTEST_SKIP() << "reverse is not built";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "处理完成！\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() + "data/Kelvaro/backups"));
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, "已恢复 1 个文件。\n");
  EXPECT_EQ(testing::TempDir::ReadFile(file), "1\r\n2\r\n");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "没有可以撤销的处理。\n");
}

}  // namespace
}  // namespace kelvaro::cli
