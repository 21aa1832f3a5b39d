// Another program writes the file while a rewrite copies its new content
// over it: that program's bytes stay in the file, and the copy fails naming
// the file, with the new content kept in the work file and no record left
// for the next start to finish over those bytes.
//
// The other program is a real second process (a shell), started in the
// middle of the copy through the copy's test hook. With a lease the kernel
// holds its open back until the copy is done; without one (here because
// the test keeps the file open, as an editor may) it writes at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/recovery.h"
#include "core/replace_journal.h"
#include "core/target_watch.h"
#include "core/work_file.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

extern char** environ;

namespace kelvaro {
namespace {

using testing::TempDir;

pid_t StartShell(const std::string& script, const std::string& file) {
  const char* argv[] = {"sh", "-c", script.c_str(), "sh", file.c_str(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  return pid;
}

// Waits until the shell is done or, under a lease, held back by it: a shell
// that has to wait for the copy must not be waited for here.
void WaitForShell(pid_t pid, const TargetWatch& watch, bool* reaped) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, watch.leased() ? WNOHANG : 0) == pid) {
      *reaped = true;
      return;
    }
    if (watch.Waiter() == TargetWatch::Waiting::kWriter) return;
    ::usleep(1000);
  }
}

// Whether the kernel grants this process a write lease on a file of this
// folder at all; asked on a file of its own, not through the copy.
bool LeasesGranted(const std::string& folder) {
  const std::string probe = folder + "lease-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool granted = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  ::close(fd);
  ::unlink(probe.c_str());
  return granted;
}

std::vector<std::string> Records() {
  std::vector<std::string> names;
  std::vector<std::string> records;
  FileSystem::Default()->ListFolder(RecoveryFolderPath(), &names);
  for (const std::string& name : names) {
    if (name.starts_with(kRecordPrefix)) records.push_back(name);
  }
  return records;
}

// Who else has the file open while it is copied.
enum class Holder {
  kNobody,
  kTheRun,    // the run's own reader, which the copy sets aside
  kAnEditor,  // another descriptor, which bars a lease
};

struct Case {
  const char* name;
  const char* script;  // the other program; $1 is the file
  Holder holder;
  // What the file holds afterwards, the new content being `fresh`; empty
  // when only `tail` is checked.
  std::string (*expected)(const std::string& fresh);
  const char* tail;
};

constexpr const char* kAppend = "printf 'appended line\\n' >> \"$1\"";
constexpr const char* kEditorSave =
    "printf 'saved by the editor\\n' > \"$1.swp\" && mv \"$1.swp\" \"$1\"";

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // Held back until the copy is done: its line follows the new content.
    {"an append under a lease", kAppend, Holder::kNobody,
     [](const std::string& fresh) { return fresh + "appended line\n"; }, "appended line\n"},
    {"an append under a lease while the run reads the file", kAppend, Holder::kTheRun,
     [](const std::string& fresh) { return fresh + "appended line\n"; }, "appended line\n"},
    // Written at once, at the old end; the copy stops without cutting it.
    {"an append while an editor holds the file", kAppend, Holder::kAnEditor, nullptr,
     "appended line\n"},
    {"an editor's save under a lease", kEditorSave, Holder::kNobody,
     [](const std::string&) { return std::string("saved by the editor\n"); }, ""},
    {"an editor's save while it holds the file", kEditorSave, Holder::kAnEditor,
     [](const std::string&) { return std::string("saved by the editor\n"); }, ""},
};

class ConcurrentWriterTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { SetCopyPauseForTesting(nullptr); }

  TempDir dir_;
  testing::WorkFolder work_folder_{dir_.path()};
};

TEST_P(ConcurrentWriterTest, TheOtherProgramsBytesStayAndTheCopyFails) {
  const Case& c = GetParam();
  const bool leased = c.holder != Holder::kAnEditor;
  if (leased && !LeasesGranted(dir_.path())) GTEST_SKIP() << "no leases on this file system";
  // Longer than the old content, and than one step of the copy, so that the
  // copy goes on past the other program's write.
  std::string fresh;
  for (int i = 0; fresh.size() < (std::size_t{9} << 20); ++i) {
    fresh += "new line " + std::to_string(i) + "\n";
  }
  const std::string old_content(100000, 'o');
  const std::string target = dir_.WriteFile("notes.txt", old_content);
  const int held =
      c.holder == Holder::kAnEditor ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (c.holder == Holder::kAnEditor) {
    ASSERT_GE(held, 0);
  }
  // Some way into the old content, as an operation that still has its
  // file open when it copies.
  std::unique_ptr<SequentialFile> reader;
  char start[10];
  std::size_t got = 0;
  if (c.holder == Holder::kTheRun) {
    ASSERT_TRUE(FileSystem::Default()->NewSequentialFile(target, &reader).ok());
    ASSERT_TRUE(ReadFull(reader.get(), sizeof start, start, &got).ok());
  }

  std::unique_ptr<WorkFile> work;
  ASSERT_TRUE(WorkFile::Create(FileSystem::Default(), &work).ok());
  {
    std::unique_ptr<WritableFile> writer = work->TakeWriter();
    ASSERT_TRUE(writer->Append(fresh).ok());
    ASSERT_TRUE(writer->Close().ok());
  }

  pid_t shell = -1;
  bool reaped = false;
  bool was_leased = false;
  SetCopyPauseForTesting([&](const TargetWatch& watch) {
    was_leased = watch.leased();
    shell = StartShell(c.script, target);
    if (shell > 0) WaitForShell(shell, watch, &reaped);
  });
  const Status s = work->ReplaceTarget(target);
  SetCopyPauseForTesting(nullptr);
  ASSERT_GT(shell, 0) << "the shell did not start";
  int status = 0;
  if (!reaped) {
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  }
  if (held >= 0) ::close(held);
  ASSERT_EQ(was_leased, leased);
  if (reader != nullptr) {
    // Given back where it was, on the file as it is now.
    char next[10];
    ASSERT_TRUE(ReadFull(reader.get(), sizeof next, next, &got).ok());
    EXPECT_EQ(std::string(next, got), fresh.substr(10, 10));
  }

  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), target);
  ASSERT_FALSE(s.kept_path().empty()) << s.ToString();
  EXPECT_EQ(TempDir::ReadFile(s.kept_path()), fresh) << "the new content was not kept";
  const std::string now = TempDir::ReadFile(target);
  if (c.expected != nullptr) {
    EXPECT_EQ(now, c.expected(fresh));
  }
  EXPECT_TRUE(now.ends_with(c.tail)) << "the other program's bytes were lost";
  EXPECT_TRUE(Records().empty()) << "a record would finish the copy over the other's bytes";

  // The next start has nothing to finish and leaves the file as it is.
  RecoveryReport report;
  RecoverInterruptedRuns(FileSystem::Default(), &report);
  EXPECT_TRUE(report.finished.empty());
  EXPECT_EQ(TempDir::ReadFile(target), now);
}

INSTANTIATE_TEST_SUITE_P(Writers, ConcurrentWriterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// A program that only reads the file while it is copied is no writer: the
// copy completes, and the reader, held back, reads the new content.
TEST(ConcurrentReader, IsHeldBackAndTheCopyCompletes) {
  TempDir dir;
  testing::WorkFolder work_folder(dir.path());
  if (!LeasesGranted(dir.path())) GTEST_SKIP() << "no leases on this file system";
  const std::string fresh(std::size_t{9} << 20, 'n');
  const std::string target = dir.WriteFile("notes.txt", "old\n");
  std::unique_ptr<WorkFile> work;
  ASSERT_TRUE(WorkFile::Create(FileSystem::Default(), &work).ok());
  {
    std::unique_ptr<WritableFile> writer = work->TakeWriter();
    ASSERT_TRUE(writer->Append(fresh).ok());
    ASSERT_TRUE(writer->Close().ok());
  }
  pid_t shell = -1;
  bool reaped = false;
  bool was_leased = false;
  SetCopyPauseForTesting([&](const TargetWatch& watch) {
    was_leased = watch.leased();
    shell = StartShell("cat \"$1\" > \"$1.seen\"", target);
    if (shell <= 0) return;
    for (;;) {
      int status = 0;
      if (::waitpid(shell, &status, WNOHANG) == shell) {
        reaped = true;
        return;
      }
      if (watch.Waiter() == TargetWatch::Waiting::kReader) return;
      ::usleep(1000);
    }
  });
  const Status s = work->ReplaceTarget(target);
  SetCopyPauseForTesting(nullptr);
  ASSERT_TRUE(was_leased);
  ASSERT_GT(shell, 0);
  int status = 0;
  if (!reaped) {
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  }
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(TempDir::ReadFile(target), fresh);
  EXPECT_EQ(TempDir::ReadFile(target + ".seen"), fresh) << "the reader saw a half-copied file";
}

}  // namespace
}  // namespace kelvaro
