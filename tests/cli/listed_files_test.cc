// Every listed file that a run does not process is named on the command
// line, with its reason, and the exit status tells a skip (0) from a file
// that is missing or could not be reached or read (3).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kelvaro::cli {
namespace {

using namespace std::string_literals;
using testing::TempDir;

struct Told {
  int status;
  std::string out;
};

Told RunIn(const std::vector<std::string>& args, const std::string& current_folder) {
  std::ostringstream out, err;
  CliEnvironment environment;
  environment.current_folder = current_folder;
  const int status = RunCli(args, out, err, environment);
  return {status, out.str()};
}

// Reverse takes every kind but UTF-16BE, and rewrites what it takes.
std::vector<std::string> Reverse(const std::string& file) { return {"reverse", "--", file}; }

const std::string kSkipped = "处理完成！\n以下文件未处理：\n";

struct SkipCase {
  const char* name;
  // Makes what is listed in `dir` and returns the name given on the command line.
  std::function<std::string(const TempDir& dir)> make;
  const char* reason;
  int status;
};

TEST(ListedFilesTest, EachFileLeftAloneIsNamedWithItsReason) {
  const SkipCase cases[] = {
      {"a missing file", [](const TempDir&) { return "missing.txt"s; }, "文件不存在", 3},
      {"a folder",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir.path() + "folder");
         return "folder"s;
       },
       "不是普通文件", 0},
      {"a link to a folder",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir.path() + "target");
         std::filesystem::create_directory_symlink(dir.path() + "target", dir.path() + "link");
         return "link"s;
       },
       "不是普通文件", 0},
      {"a device", [](const TempDir&) { return "/dev/zero"s; }, "不是普通文件", 0},
      {"a FIFO",
       [](const TempDir& dir) {
         testing::MakeFifo(dir.path() + "fifo");
         return "fifo"s;
       },
       "不是普通文件", 0},
      {"a binary file",
       [](const TempDir& dir) {
         dir.WriteFile("image.bin", "PK\x03\x04\0\0\x01"s);
         return "image.bin"s;
       },
       "不是文本文件", 0},
      {"a kind the operation does not take",
       [](const TempDir& dir) {
         dir.WriteFile("be.txt", "\xFE\xFF\0a\0\r\0\n\0b"s);
         return "be.txt"s;
       },
       "此操作不处理 UTF-16BE 编码的文件", 0},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string listed = c.make(dir);
    const std::string path = listed.starts_with('/') ? listed : dir.path() + listed;
    testing::FifoWatchdog watchdog(dir.path() + "fifo");
    const Told told = RunIn(Reverse(listed), dir.path());
    EXPECT_TRUE(watchdog.InTime()) << "the run opened the FIFO";
    EXPECT_EQ(told.status, c.status);
    EXPECT_EQ(told.out, kSkipped + path + "：" + c.reason + "\n");
  }
}

// In the order met, after the work on the others; a missing one fails the
// run, though the others were done.
TEST(ListedFilesTest, ARunNamesEverySkippedFileAfterDoingTheRest) {
  TempDir dir;
  const std::string text = dir.WriteFile("text.txt", "a\r\nb\r\n");
  const std::string binary = dir.WriteFile("b.bin", "a\0b"s);
  std::filesystem::create_directory(dir.path() + "folder");
  const Told told = RunIn({"reverse", "--", "b.bin", "text.txt", "folder", "gone.txt"}, dir.path());
  EXPECT_EQ(told.status, 3);
  EXPECT_EQ(told.out, kSkipped + binary + "：不是文本文件\n" + dir.path() +
                          "folder：不是普通文件\n" + dir.path() + "gone.txt：文件不存在\n");
  EXPECT_EQ(TempDir::ReadFile(text), "b\r\na\r\n");
}

// A name that would retitle the terminal and forge a line is printed as
// escapes.
TEST(ListedFilesTest, ANameIsPrintedWithItsControlCharactersEscaped) {
  TempDir dir;
  dir.WriteFile("x\x1b]0;owned\x07\nfake.bin", "a\0b"s);
  const Told told = RunIn(Reverse("x\x1b]0;owned\x07\nfake.bin"), dir.path());
  EXPECT_EQ(told.status, 0);
  EXPECT_EQ(told.out, kSkipped + dir.path() + "x\\x1b]0;owned\\x07\\nfake.bin：不是文本文件\n");
}

// The window names twenty; a shell can take them all.
TEST(ListedFilesTest, TheCommandLineNamesEveryFileLeftAlone) {
  TempDir dir;
  std::vector<std::string> args = {"reverse", "--"};
  std::string expected = kSkipped;
  for (int i = 0; i < 25; ++i) {
    const std::string name = "gone" + std::to_string(i) + ".txt";
    args.push_back(name);
    expected += dir.path() + name + "：文件不存在\n";
  }
  const Told told = RunIn(args, dir.path());
  EXPECT_EQ(told.status, 3);
  EXPECT_EQ(told.out, expected);
}

// A chain of folders whose path is longer than the kernel takes, made and
// removed one step at a time from the one before.
class DeepFolder {
 public:
  explicit DeepFolder(const std::string& under) : path_(under) {
    int fd = ::open(under.c_str(), O_RDONLY | O_DIRECTORY);
    fds_.push_back(fd);
    const std::string step(200, 'd');
    while (path_.size() <= 4200) {
      ::mkdirat(fds_.back(), step.c_str(), 0700);
      fds_.push_back(::openat(fds_.back(), step.c_str(), O_RDONLY | O_DIRECTORY));
      path_ += step + "/";
    }
  }
  ~DeepFolder() {
    const std::string step(200, 'd');
    ::unlinkat(fds_.back(), "f.txt", 0);
    for (std::size_t i = fds_.size() - 1; i > 0; --i) {
      ::close(fds_[i]);
      ::unlinkat(fds_[i - 1], step.c_str(), AT_REMOVEDIR);
    }
    ::close(fds_[0]);
  }
  // With a final "/".
  const std::string& path() const { return path_; }
  void Write(const char* name, const std::string& bytes) {
    const int fd = ::openat(fds_.back(), name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::string Read(const char* name) {
    const int fd = ::openat(fds_.back(), name, O_RDONLY);
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
  }

 private:
  std::string path_;
  std::vector<int> fds_;
};

// Given relative to a working folder deeper than the kernel takes a path
// from, the file is there but cannot be reached by its full name.
TEST(ListedFilesTest, AFileThatCannotBeReachedFailsTheRunNamed) {
  TempDir dir;
  DeepFolder deep(dir.path());
  deep.Write("f.txt", "a\r\nb\r\n");
  const Told told = RunIn(Reverse("f.txt"), deep.path());
  EXPECT_EQ(told.status, 3);
  EXPECT_EQ(told.out,
            "处理文件失败：" + deep.path() +
                "f.txt\n读取文件信息失败：文件名太长\n处理已停止，其后的文件未作改动。\n");
  EXPECT_EQ(deep.Read("f.txt"), "a\r\nb\r\n");
}

// The file or a folder of its path closed to the user: the run stops there,
// named, and what came before it is done. Run as another user where the
// tests run as root, who may read anything.
TEST(ListedFilesTest, AFileThatCannotBeReadFailsTheRunNamed) {
  struct Case {
    const char* name;
    const char* listed;
    const char* reason;
  };
  const Case cases[] = {
      {"a file without read permission", "locked.txt", "打开失败：没有权限"},
      {"a folder of its path without search permission", "closed/inner.txt",
       "读取文件信息失败：没有权限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::OpenToEveryone(dir.path());
    const std::string first = dir.WriteFile("first.txt", "a\r\nb\r\n");
    const std::string locked = dir.WriteFile("locked.txt", "a\r\nb\r\n");
    std::filesystem::create_directory(dir.path() + "closed");
    dir.WriteFile("closed/inner.txt", "a\r\nb\r\n");
    const std::string last = dir.WriteFile("last.txt", "a\r\nb\r\n");
    // The first file is rewritten by the other user.
    ::chown(first.c_str(), 65534, 65534);
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(locked.c_str(), 0);
    ::chmod((dir.path() + "closed").c_str(), 0);

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const int status = testing::RunUnprivileged([&] {
      ::close(pipe_ends[0]);
      // A state, data and temp folder of the other user's own.
      std::string own = "/tmp/kelvaro-listed-XXXXXX";
      if (::mkdtemp(own.data()) == nullptr) return 120;
      ::setenv("XDG_STATE_HOME", own.c_str(), 1);
      ::setenv("XDG_DATA_HOME", own.c_str(), 1);
      ::setenv("TMPDIR", own.c_str(), 1);
      const Told told = RunIn({"reverse", "--", "first.txt", c.listed, "last.txt"}, dir.path());
      std::filesystem::remove_all(own);
      const std::string report = std::to_string(told.status) + "\n" + told.out;
      if (::write(pipe_ends[1], report.data(), report.size()) < 0) return 121;
      return 0;
    });
    ::close(pipe_ends[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    ::chmod((dir.path() + "closed").c_str(), 0755);
    if (status == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot run as another user";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(report, "3\n处理文件失败：" + dir.path() + c.listed + "\n" + c.reason +
                          "\n处理已停止，其后的文件未作改动。\n");
    EXPECT_EQ(TempDir::ReadFile(first), "b\r\na\r\n");
    EXPECT_EQ(TempDir::ReadFile(last), "a\r\nb\r\n");
  }
}

}  // namespace
}  // namespace kelvaro::cli
