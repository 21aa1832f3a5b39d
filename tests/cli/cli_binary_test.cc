// The kelvaro-cli program itself, started as a script would start it. CTest
// passes its path in KELVARO_CLI.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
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

#include "core/codec.h"
#include "core/text_file.h"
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

  // Where the program started by Start() writes standard output and error.
  enum class Streams {
    kFiles,  // stdout.out and stderr.out in the folder of the fixture
    // A terminal of its own, which is also its controlling terminal: the
    // program leads a session, as in a terminal window.
    kTerminal,
    // A pipe, as to the next program of a pipeline.
    kPipe,
  };

  // Starts the program with `args` in the folder of the fixture, its work
  // files in "work/" (created here). `address_space`: the bytes its memory
  // may take (RLIMIT_AS); 0 for no limit. False when it could not start.
  bool Start(const std::vector<std::string>& args, Streams streams, rlim_t address_space = 0) {
    work_ = folder_.path() + "work/";
    std::filesystem::create_directory(work_);
    const std::string out_path = folder_.path() + "stdout.out";
    const std::string err_path = folder_.path() + "stderr.out";
    std::string terminal_name;
    if (streams == Streams::kTerminal) {
      terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return false;
      terminal_name = ptsname(terminal_);
    }
    int pipe_ends[2] = {-1, -1};
    if (streams == Streams::kPipe) {
      if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
      terminal_ = pipe_ends[0];
    }
    if (terminal_ >= 0) fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
    std::vector<char*> argv = {binary_.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    child_ = fork();
    if (child_ == 0) {
      int out = -1;
      int err = -1;
      if (streams == Streams::kTerminal) {
        // Opened by a session leader without O_NOCTTY, it becomes the
        // session's controlling terminal.
        if (setsid() >= 0) out = err = open(terminal_name.c_str(), O_RDWR);
      } else if (streams == Streams::kPipe) {
        out = err = pipe_ends[1];
      } else {
        out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      }
      struct rlimit limit = {address_space, address_space};
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(folder_.path().c_str()) != 0 || setenv("tmp", work_.c_str(), 1) != 0 ||
          (address_space != 0 && setrlimit(RLIMIT_AS, &limit) != 0)) {
        _exit(127);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    return child_ > 0;
  }

  // Waits until the program started by Start() is in the middle of its first
  // file (a work file appeared) or has ended. True in the middle.
  bool WaitForTheFirstWorkFile() {
    while (std::filesystem::is_empty(work_)) {
      ReadTerminal();
      if (waitpid(child_, &wait_status_, WNOHANG) == child_) {
        child_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  // What the terminal or pipe of the program got so far; a program writing
  // to one that nobody reads would wait once its buffer is full.
  void ReadTerminal() {
    char buffer[4096];
    for (ssize_t got; terminal_ >= 0 && (got = read(terminal_, buffer, sizeof buffer)) > 0;) {
      terminal_text_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Closes the terminal as a closed terminal window does (the program gets
  // SIGHUP, and its writes to the terminal fail from then on), or the
  // reading end of the pipe as a reader that went away (its writes raise
  // SIGPIPE).
  void HangUp() {
    ReadTerminal();
    close(terminal_);
    terminal_ = -1;
  }

  // Waits for the program started by Start() to end.
  Result Finish() {
    if (child_ > 0) waitpid(child_, &wait_status_, 0);
    child_ = -1;
    const int status = WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
    return {status, testing::TempDir::ReadFile(folder_.path() + "stdout.out"),
            testing::TempDir::ReadFile(folder_.path() + "stderr.out")};
  }

  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }

  pid_t child_ = -1;
  int wait_status_ = 0;
  std::string work_;
  int terminal_ = -1;
  std::string terminal_text_;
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

// A failure the kernel reports (a report name longer than a folder can
// hold) is printed with its reason in Chinese, as UTF-8.
TEST_F(CliBinaryTest, AFailureOfTheSystemPrintsItsReasonInChinese) {
  if (RegisteredOperations()[10].run == nullptr) GTEST_SKIP() << "count is not built";
  folder_.WriteFile("a.txt", "a\r\n");
  const std::string report = folder_.path() + std::string(300, 'x') + ".txt";
  testing::ScopedEnvironment work_folder("tmp", folder_.path().c_str());
  const Result result = RunInFolder({"count", "ChkCount=0", "txtCount=" + report, "a.txt"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.out.rfind("处理文件失败：" + report + "\n", 0), 0u) << result.out;
  const std::size_t reason = result.out.find('\n') + 1;
  const std::string line = result.out.substr(reason, result.out.find('\n', reason) - reason);
  EXPECT_TRUE(line.ends_with("失败：文件名太长")) << line;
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
  EXPECT_EQ(result.out, "处理完成！\n以下文件未处理：\n" + folder_.path() + "a.gz：不是文本文件\n");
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

// A signal that asks the program to end arrives while the first of three
// files is being rewritten: that file is finished whole, the others are not
// touched, and a second signal changes nothing. A closed terminal (SIGHUP,
// then every write to it fails) stops the run the same way, and so does a
// signal after the reader of its output went away.
TEST_F(CliBinaryTest, AStopSignalDuringALargeDedupeLeavesEveryFileWhole) {
  if (RegisteredOperations()[4].run == nullptr) GTEST_SKIP() << "dedupe is not built";
  constexpr int kDistinct = 50000;
  std::string big;
  std::string deduped;
  for (int i = 0; i < 40 * kDistinct; ++i) {
    const std::string line = "line number " + std::to_string(i % kDistinct) + "\r\n";
    big += line;
    if (i < kDistinct) deduped += line;
  }
  struct Case {
    const char* name;
    Streams streams;
    bool hang_up;  // the terminal or the pipe is closed first
    int signal;    // 0: none is sent
    int times;
    const char* note;
  };
  const Case cases[] = {
      {"Ctrl-C", Streams::kFiles, false, SIGINT, 1, "interrupted"},
      {"Ctrl-C twice", Streams::kFiles, false, SIGINT, 2, "interrupted"},
      {"SIGTERM", Streams::kFiles, false, SIGTERM, 1, "terminated"},
      {"SIGTERM twice", Streams::kFiles, false, SIGTERM, 2, "terminated"},
      {"SIGHUP", Streams::kFiles, false, SIGHUP, 1, "hung up"},
      {"a closed terminal", Streams::kTerminal, true, 0, 0, nullptr},
      {"SIGTERM after the reader went away", Streams::kPipe, true, SIGTERM, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = folder_.WriteFile("big.txt", big);
    const std::string second = folder_.WriteFile("second.txt", "x\r\nx\r\n");
    const std::string third = folder_.WriteFile("third.txt", "y\r\ny\r\n");
    ASSERT_TRUE(Start({"dedupe", "big.txt", "second.txt", "third.txt"}, c.streams));
    ASSERT_TRUE(WaitForTheFirstWorkFile()) << "ended before the signal: " << Finish().out;
    if (c.hang_up) HangUp();
    for (int i = 0; i < c.times; ++i) kill(child_, c.signal);
    const Result result = Finish();
    EXPECT_EQ(result.status, 4) << result.out << result.err;
    if (c.streams == Streams::kFiles) {
      EXPECT_EQ(result.out, "处理已停止：已处理完 1 个文件，其余 2 个文件未作改动。\n");
      EXPECT_EQ(result.err,
                "kelvaro-cli: " + std::string(c.note) + "; stopping after the current file\n");
    }
    EXPECT_TRUE(testing::TempDir::ReadFile(first) == deduped);
    EXPECT_EQ(testing::TempDir::ReadFile(second), "x\r\nx\r\n");
    EXPECT_EQ(testing::TempDir::ReadFile(third), "y\r\ny\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(work_));
  }
}

// Dedupe holds the distinct lines in memory up to its budget, which is far
// above this limit; under a limit smaller than the distinct lines, the run
// cannot get the memory. It stops like a run on a file that cannot be read,
// naming the file, which is left as it was with no work file behind.
TEST_F(CliBinaryTest, OutOfMemoryStopsTheRunAndNamesTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#endif
  if (RegisteredOperations()[4].run == nullptr || RegisteredOperations()[5].run == nullptr) {
    GTEST_SKIP() << "dedupe or sort is not built";
  }
  // The program starts in about 60 MiB of address space.
  constexpr rlim_t kLimit = rlim_t{96} << 20;
  // Sorting compares whole lines: two lines, each larger than the limit.
  std::string line;
  for (int i = 0; line.size() <= kLimit; ++i) line += "第 " + std::to_string(i) + " 段，中文内容；";
  const std::string long_lines = line + "\r\n" + line.substr(0, line.size() - 1);
  const std::string file = folder_.WriteFile("big.txt", long_lines);
  ASSERT_TRUE(Start({"sort", "big.txt"}, Streams::kFiles, kLimit));
  const Result result = Finish();
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  EXPECT_EQ(result.out, "处理文件失败：" + file + "\n内存不足\n处理已停止，其后的文件未作改动。\n");
  EXPECT_TRUE(testing::TempDir::ReadFile(file) == long_lines);
  EXPECT_TRUE(std::filesystem::is_empty(work_));

  // Out of memory on the list of lines to delete, before any listed file:
  // the list is named.
  const std::string small = folder_.WriteFile("small.txt", "1\r\n1\r\n");
  ASSERT_TRUE(Start({"delete-lines", "OptDelLine=6", "txtDelLineInFile=" + file, "small.txt"},
                    Streams::kFiles, kLimit));
  const Result on_list = Finish();
  EXPECT_EQ(on_list.status, 3) << on_list.out << on_list.err;
  EXPECT_EQ(on_list.out,
            "处理文件失败：" + file + "\n内存不足\n处理已停止，其后的文件未作改动。\n");
  EXPECT_EQ(testing::TempDir::ReadFile(small), "1\r\n1\r\n");

  // Distinct lines beyond the limit are not held: the memory budget follows
  // the limit, and dedupe goes on in the temp folder.
  std::string text;
  for (int i = 0; text.size() <= kLimit; ++i)
    text += "第 " + std::to_string(i) + " 段，中文内容；\r\n";
  const std::string distinct = folder_.WriteFile("distinct.txt", text);
  ASSERT_TRUE(Start({"dedupe", "distinct.txt"}, Streams::kFiles, kLimit));
  const Result deduped = Finish();
  EXPECT_EQ(deduped.status, 0) << deduped.out << deduped.err;
  EXPECT_TRUE(testing::TempDir::ReadFile(distinct) == text);
}

// A dry run compares the file with what the run would make of it without
// holding either whole: a file larger than the memory the program may take,
// 1 % of whose lines change, is previewed in full.
TEST_F(CliBinaryTest, ADryRunPreviewsAFileLargerThanItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#endif
  constexpr rlim_t kLimit = rlim_t{96} << 20;
  std::u16string block;
  for (int i = 0; block.size() < (std::size_t{1} << 19); ++i) {
    block += u"第 " + Utf8ToText(std::to_string(i)) + (i % 100 == 0 ? u" 行，甲\r\n" : u" 行\r\n");
  }
  std::string text;
  const std::string encoded = EncodeForKind(TextEncodingKind::Ansi, block);
  while (text.size() <= kLimit) text += encoded;
  const std::string file = folder_.WriteFile("big.txt", text);

  ASSERT_TRUE(Start({"--dry-run=patch", "--stat", "replace", "txtReplaceOld=甲", "txtReplaceNew=乙",
                     "CmbReplaceN=所有", "big.txt"},
                    Streams::kFiles, kLimit));
  const Result result = Finish();
  EXPECT_EQ(result.status, 0) << result.err;
  std::size_t changed = 0;
  for (std::size_t at = 0;
       (at = text.find(EncodeForKind(TextEncodingKind::Ansi, u"甲"), at)) != std::string::npos;
       ++at) {
    ++changed;
  }
  const std::string count = std::to_string(2 * changed);
  EXPECT_EQ(result.out.substr(0, result.out.find('|') + 2 + count.size()), " big.txt | " + count);
  EXPECT_EQ(result.err, "处理完成！\n");
  EXPECT_TRUE(testing::TempDir::ReadFile(file) == text);
  EXPECT_TRUE(std::filesystem::is_empty(work_));
}

// Without a form, a dry run shows a person the diff decoded for reading and
// gives a program the patch of the bytes.
TEST_F(CliBinaryTest, ADryRunShowsTextOnATerminalAndAPatchToAPipe) {
  folder_.WriteFile("a.txt", EncodeForKind(TextEncodingKind::Ansi, u"甲\r\n乙\r\n"));
  const std::string readable = "-甲";
  const std::string bytes = "-" + EncodeForKind(TextEncodingKind::Ansi, u"甲");
  ASSERT_TRUE(Start({"--dry-run", "reverse", "a.txt"}, Streams::kTerminal));
  EXPECT_EQ(Finish().status, 0);
  ReadTerminal();
  EXPECT_NE(terminal_text_.find(readable), std::string::npos) << terminal_text_;
  close(terminal_);
  terminal_ = -1;
  terminal_text_.clear();

  ASSERT_TRUE(Start({"--dry-run", "reverse", "a.txt"}, Streams::kPipe));
  EXPECT_EQ(Finish().status, 0);
  ReadTerminal();
  EXPECT_NE(terminal_text_.find(bytes), std::string::npos) << terminal_text_;
  EXPECT_EQ(terminal_text_.find(readable), std::string::npos) << terminal_text_;
}

}  // namespace
}  // namespace kelvaro::cli
