// The kelvaro-cli program itself, started as a script would start it. CTest
// passes its path in KELVARO_CLI.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "operations/run_driver.h"
#include "support/scoped_environment.h"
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

  // Starts the program with `args` in the folder of the fixture, its work
  // files in "work/"; presses Ctrl-C once a work file appears there, that is
  // in the middle of the first file; then waits for it to end.
  Result RunAndInterruptMidFile(const std::vector<std::string>& args) {
    const std::string work = folder_.path() + "work/";
    std::filesystem::create_directory(work);
    const std::string out_path = folder_.path() + "stdout.out";
    const std::string err_path = folder_.path() + "stderr.out";
    std::vector<char*> argv = {binary_.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(folder_.path().c_str()) != 0 || setenv("tmp", work.c_str(), 1) != 0) {
        _exit(127);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (child < 0) return {-1, "", "fork failed"};
    int wait_status = 0;
    bool ended = false;
    while (!ended && std::filesystem::is_empty(work)) {
      ended = waitpid(child, &wait_status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
      kill(child, SIGINT);
      waitpid(child, &wait_status, 0);
    }
    const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    std::string err = testing::TempDir::ReadFile(err_path);
    if (ended) err += "(ended before the interrupt)";
    return {status, testing::TempDir::ReadFile(out_path), err};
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

// A gzip file breaks the UTF-8 structure in its second byte, before its first
// zero byte: a replacement that finds nothing to replace must not rewrite it
// as text (every LF would become CR LF).
TEST_F(CliBinaryTest, AReplaceLeavesAGzipFileAsItWas) {
  const std::string made = "cd " + ShellQuoted(folder_.path()) + " && seq 100000 | gzip > a.gz";
  if (std::system(made.c_str()) != 0) GTEST_SKIP() << "no seq or gzip to make the file with";
  const std::string before = testing::TempDir::ReadFile(folder_.path() + "a.gz");
  ASSERT_NE(before.find('\n'), std::string::npos);

  const Result result = RunInFolder(
      {"replace", "txtReplaceOld=QQQ", "txtReplaceNew=x", "CmbReplaceN=所有", "--", "a.gz"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "处理完成！\n");
  EXPECT_TRUE(testing::TempDir::ReadFile(folder_.path() + "a.gz") == before);
  const std::string test = "gzip -t " + ShellQuoted(folder_.path() + "a.gz");
  EXPECT_EQ(std::system(test.c_str()), 0);
}

// The program finds its backups through XDG_DATA_HOME, as the window's
// data folder.
TEST_F(CliBinaryTest, BackupThenUndoThroughTheDataFolder) {
  const std::string file = folder_.WriteFile("a.txt", "1\r\n2\r\n");
  Result run, undo, nothing;
  {
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", (folder_.path() + "data").c_str());
    run = RunInFolder({"--backup", "reverse", "a.txt"});
    undo = RunInFolder({"undo"});
    nothing = RunInFolder({"undo"});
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

// The interrupt arrives while the first file is being rewritten: that file
// is finished whole, the second is not touched.
TEST_F(CliBinaryTest, CtrlCDuringALargeDedupeLeavesEveryFileWhole) {
  if (RegisteredOperations()[4].run == nullptr) GTEST_SKIP() << "dedupe is not built";
  constexpr int kDistinct = 50000;
  std::string big;
  std::string deduped;
  for (int i = 0; i < 40 * kDistinct; ++i) {
    const std::string line = "line number " + std::to_string(i % kDistinct) + "\r\n";
    big += line;
    if (i < kDistinct) deduped += line;
  }
  const std::string first = folder_.WriteFile("big.txt", big);
  const std::string second = folder_.WriteFile("second.txt", "x\r\nx\r\n");
  const Result result = RunAndInterruptMidFile({"dedupe", "big.txt", "second.txt"});
  EXPECT_EQ(result.status, 4) << result.out << result.err;
  EXPECT_EQ(result.out, "处理已停止：已处理完 1 个文件，其余 1 个文件未作改动。\n");
  EXPECT_EQ(result.err, "kelvaro-cli: interrupted; stopping after the current file\n");
  EXPECT_TRUE(testing::TempDir::ReadFile(first) == deduped);
  EXPECT_EQ(testing::TempDir::ReadFile(second), "x\r\nx\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path() + "work"));
}

}  // namespace
}  // namespace kelvaro::cli
