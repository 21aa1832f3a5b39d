// kelvaro-cli as real processes that are killed, or that meet on one file:
// a SIGKILL in the middle of the copy over a file is finished by the next
// start, and a second run on a file that a first one is rewriting is kept
// out. CTest passes the program's path in KELVARO_CLI.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "operations/run_driver.h"
#include "support/temp_dir.h"

namespace kelvaro::cli {
namespace {

using testing::TempDir;

constexpr int kReplace = 8;

// The sizes of the large files: big enough that a copy over one takes a
// while, and a run on the larger a good part of a second. A sanitized build
// runs the operations many times slower, so smaller files do there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCopiedBytes = 8 << 20;
constexpr std::size_t kLongRunBytes = 16 << 20;
#else
constexpr std::size_t kCopiedBytes = 48 << 20;
constexpr std::size_t kLongRunBytes = 96 << 20;
#endif

struct Exit {
  int status = -1;  // the exit status; -1 when a signal ended the process
  int signal = 0;
  std::string out;
};

// Whether `child` has not ended yet; an ended one is left to be waited for.
bool Running(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Lines "abc NNNNNNNNN line\r\n" up to about `bytes`: digits make every line
// its own, and only "a", "b" and "c" are letters the replaces below touch.
std::vector<std::string> NumberedLines(std::size_t bytes) {
  std::vector<std::string> lines;
  for (std::size_t size = 0, i = 0; size < bytes; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "abc %09zu line\r\n", i);
    lines.emplace_back(line);
    size += lines.back().size();
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

std::string Replaced(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// Each test's program runs in its own state, data and work folders, never
// the user's: the recovery folder is state/Kelvaro/recovery/.
class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("KELVARO_CLI");
    if (binary == nullptr || *binary == '\0') GTEST_SKIP() << "KELVARO_CLI is not set";
    binary_ = binary;
    for (const char* folder : {"state", "data", "tmp"}) {
      std::filesystem::create_directory(dir_.path() + folder);
    }
  }

  std::string recovery() const { return dir_.path() + "state/Kelvaro/recovery/"; }
  std::string work() const { return dir_.path() + "tmp/"; }

  // Starts the program with `args`; its standard output goes to `out_name`
  // in the test's folder.
  pid_t Start(const std::vector<std::string>& args, const std::string& out_name) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {binary_.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out_path = dir_.path() + out_name;
    const std::string state = dir_.path() + "state";
    const std::string data = dir_.path() + "data";
    const pid_t child = fork();
    if (child == 0) {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_WRONLY);
      if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0 ||
          chdir(dir_.path().c_str()) != 0 || setenv("XDG_STATE_HOME", state.c_str(), 1) != 0 ||
          setenv("XDG_DATA_HOME", data.c_str(), 1) != 0 || setenv("tmp", work().c_str(), 1) != 0) {
        _exit(127);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    return child;
  }

  Exit Wait(pid_t child, const std::string& out_name) {
    Exit exit;
    int wait_status = 0;
    if (child <= 0 || waitpid(child, &wait_status, 0) != child) return exit;
    if (WIFEXITED(wait_status)) exit.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) exit.signal = WTERMSIG(wait_status);
    exit.out = TempDir::ReadFile(dir_.path() + out_name);
    return exit;
  }

  Exit Run(const std::vector<std::string>& args) { return Wait(Start(args, "run.out"), "run.out"); }

  // The names in `folder` that start with `prefix`.
  static std::vector<std::string> Names(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
  }

  // Starts `args` over `target`, which holds `old`, and kills the program
  // once the copy over `target` has begun (its first bytes are no longer
  // those of `old`). True when the kill came before the copy was done, that
  // is when `target` is neither `old` nor `result` then.
  bool KillInTheCopy(const std::vector<std::string>& args, const std::string& target,
                     const std::string& old, const std::string& result) {
    const pid_t child = Start(args, "killed.out");
    const int fd = open(target.c_str(), O_RDONLY);
    const std::string old_head = old.substr(0, 64);
    std::string head(old_head.size(), '\0');
    while (Running(child)) {
      if (pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
          head != old_head) {
        kill(child, SIGKILL);
        break;
      }
    }
    close(fd);
    if (Wait(child, "killed.out").signal != SIGKILL) return false;
    const std::string now = TempDir::ReadFile(target);
    return now != old && now != result;
  }

  std::string binary_;
  TempDir dir_;
};

// Killed while the replaced lines are being copied over the file: `recover`
// makes it the whole result, names it, and leaves no work file or record; a
// run made with --backup is then undone to the original bytes.
TEST_F(CrashSafetyTest, AKillInTheCopyIsFinishedByRecoverAndUndone) {
  if (RegisteredOperations()[kReplace].run == nullptr) GTEST_SKIP() << "replace is not built";
  const std::string original = Joined(NumberedLines(kCopiedBytes));
  const std::string replaced = Replaced(original, 'a', 'b');
  const std::string target = dir_.path() + "large.txt";

  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with --backup" : "without a backup");
    std::vector<std::string> args = {"replace", "CmbReplaceN=所有", "txtReplaceOld=a",
                                     "txtReplaceNew=b", target};
    if (backup) args.insert(args.begin(), "--backup");
    bool landed = false;
    for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
      Run({"recover"});  // what a missed attempt left
      std::filesystem::remove_all(dir_.path() + "data");
      std::filesystem::create_directory(dir_.path() + "data");
      dir_.WriteFile("large.txt", original);
      landed = KillInTheCopy(args, target, original, replaced);
    }
    if (!landed) GTEST_SKIP() << "no kill landed in the copy in 5 attempts";
    EXPECT_EQ(Names(recovery(), "replace-").size(), 1u) << "the killed copy left no record";

    const Exit recovered = Run({"recover"});
    EXPECT_EQ(recovered.status, 0) << recovered.out;
    EXPECT_NE(recovered.out.find(target), std::string::npos) << recovered.out;
    EXPECT_TRUE(TempDir::ReadFile(target) == replaced) << "the file is not the whole result";
    EXPECT_EQ(Names(work(), ""), std::vector<std::string>());
    EXPECT_EQ(Names(recovery(), "replace-"), std::vector<std::string>());
    EXPECT_EQ(Names(recovery(), "new-"), std::vector<std::string>());

    if (backup) {
      const Exit undone = Run({"undo"});
      EXPECT_EQ(undone.status, 0) << undone.out;
      EXPECT_EQ(undone.out, "已恢复 1 个文件。\n");
      EXPECT_TRUE(TempDir::ReadFile(target) == original) << "undo did not give the original back";
    }
  }
}

// A real torn file whose record was then cut short (a damaged disk, a bad
// copy of the folder): nothing is read from the record, so nothing is
// finished and nothing is deleted. `recover` names the record and the work
// file that holds the new content, exits 3, and says so again at the next
// start; the file stays as the kill left it.
TEST_F(CrashSafetyTest, ARecordCutShortLeavesEverythingAndIsTold) {
  if (RegisteredOperations()[kReplace].run == nullptr) GTEST_SKIP() << "replace is not built";
  const std::string original = Joined(NumberedLines(kCopiedBytes));
  const std::string replaced = Replaced(original, 'a', 'b');
  const std::string target = dir_.path() + "large.txt";
  const std::vector<std::string> args = {"replace", "CmbReplaceN=所有", "txtReplaceOld=a",
                                         "txtReplaceNew=b", target};
  bool landed = false;
  for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
    Run({"recover"});  // what a missed attempt left
    dir_.WriteFile("large.txt", original);
    landed = KillInTheCopy(args, target, original, replaced);
  }
  if (!landed) GTEST_SKIP() << "no kill landed in the copy in 5 attempts";
  const std::vector<std::string> records = Names(recovery(), "replace-");
  ASSERT_EQ(records.size(), 1u);
  const std::string record = recovery() + records[0];
  const std::string whole = TempDir::ReadFile(record);
  std::filesystem::resize_file(record, whole.size() - 4);
  const std::vector<std::string> work_files = Names(work(), "~tmp");
  ASSERT_EQ(work_files.size(), 1u);
  const std::string torn = TempDir::ReadFile(target);

  for (int start = 0; start < 2; ++start) {
    const Exit recovered = Run({"recover"});
    EXPECT_EQ(recovered.status, 3) << recovered.out;
    EXPECT_NE(recovered.out.find(record), std::string::npos) << recovered.out;
    EXPECT_NE(recovered.out.find(work() + work_files[0]), std::string::npos) << recovered.out;
    EXPECT_TRUE(TempDir::ReadFile(target) == torn) << "the torn file was changed";
    EXPECT_EQ(Names(work(), "~tmp"), work_files);
    EXPECT_TRUE(TempDir::ReadFile(work() + work_files[0]) == replaced);
    EXPECT_TRUE(TempDir::ReadFile(record) == whole.substr(0, whole.size() - 4));
  }
}

// A second run on a file that a first run is rewriting: it is refused and
// names the file, or, when the first was done by then, it applies its change
// after the first one. The file never holds anything else, and each exit
// tells what happened to it. Both share the recovery and work folders, so
// the second's start-up recovery meets the first's live record and work
// file too.
TEST_F(CrashSafetyTest, ASecondRunOnAFileUnderWayIsKeptOut) {
  if (RegisteredOperations()[kReplace].run == nullptr) GTEST_SKIP() << "replace is not built";
  const std::string original = Joined(NumberedLines(kLongRunBytes));
  const std::string target = dir_.WriteFile("shared.txt", original);
  const std::vector<std::string> first = {"replace", "CmbReplaceN=所有", "txtReplaceOld=a",
                                          "txtReplaceNew=b", target};
  const std::vector<std::string> second = {"replace", "CmbReplaceN=所有", "txtReplaceOld=b",
                                           "txtReplaceNew=c", target};

  const pid_t one = Start(first, "first.out");
  // Under way: it holds the file from its start and is writing its work file.
  while (Names(work(), "~tmp").empty() && Running(one)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const Exit two = Run(second);
  const Exit one_exit = Wait(one, "first.out");
  const std::string now = TempDir::ReadFile(target);

  EXPECT_EQ(one_exit.status, 0) << one_exit.out;
  if (two.status == 1) {
    EXPECT_NE(two.out.find(target), std::string::npos) << two.out;
    EXPECT_TRUE(now == Replaced(original, 'a', 'b')) << "not the first run's result";
  } else {
    EXPECT_EQ(two.status, 0) << two.out;
    EXPECT_EQ(two.out, "处理完成！\n");
    EXPECT_TRUE(now == Replaced(Replaced(original, 'a', 'b'), 'b', 'c'))
        << "not both changes in order";
  }
  EXPECT_EQ(Names(work(), ""), std::vector<std::string>());
  EXPECT_EQ(Names(recovery(), "replace-"), std::vector<std::string>());
}

}  // namespace
}  // namespace kelvaro::cli
