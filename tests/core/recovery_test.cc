#include "core/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/replace_journal.h"
#include "core/work_file.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;
using testing::WorkFolder;

struct stat Stat(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() : state_("XDG_STATE_HOME", (dir_.path() + "state").c_str()), work_(dir_.path()) {}

  // A work file as a dead run left it: complete, unheld.
  std::string DeadWorkFile(const std::string& name, std::string_view bytes) {
    const std::string path = work_.path() + name;
    const std::string written = dir_.WriteFile("work/" + name, bytes);
    ::chmod(path.c_str(), 0600);
    return written;
  }

  static ReplaceRecord RecordOf(const std::string& source, const std::string& target) {
    ReplaceRecord record;
    record.source = source;
    const struct stat s = Stat(source);
    record.source_device = s.st_dev;
    record.source_inode = s.st_ino;
    record.source_size = static_cast<std::uint64_t>(s.st_size);
    record.target = target;
    struct stat t;
    record.target_existed = ::stat(target.c_str(), &t) == 0;
    if (record.target_existed) {
      record.target_device = t.st_dev;
      record.target_inode = t.st_ino;
    }
    return record;
  }

  // A process that put `record` in place, wrote the first `written` bytes of
  // its source over its target, and was killed.
  static void DieInCopy(const ReplaceRecord& record, std::size_t written) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<ReplaceIntent> intent;
      if (!ReplaceIntent::Write(record, &intent).ok()) ::_exit(1);
      const std::string bytes = TempDir::ReadFile(record.source);
      const int fd = ::open(record.target.c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0 || ::pwrite(fd, bytes.data(), std::min(written, bytes.size()), 0) < 0) ::_exit(2);
      ::_exit(0);  // no destructor runs, as under SIGKILL
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::vector<std::string> Records() const {
    std::vector<std::string> names;
    FileSystem::Default()->ListFolder(dir_.path() + "state/Kelvaro/recovery/", &names);
    std::erase_if(names, [](const std::string& n) { return !n.starts_with(kRecordPrefix); });
    return names;
  }

  TempDir dir_;
  ScopedEnvironment state_;
  WorkFolder work_;
};

// Killed after it overwrote part of the old content (or created the target
// and wrote part of it), a copy is finished: the file holds the whole new
// content, keeps its inode, and neither the record nor the work file stays.
TEST_F(RecoveryTest, ACopyKilledHalfWayIsFinished) {
  struct Case {
    const char* name;
    std::string old_content;  // empty: the target did not exist
    std::string new_content;
    std::size_t written;
  };
  const Case cases[] = {
      {"longer", "old old old\r\n", std::string(100000, 'n') + "\r\n", 50000},
      {"shorter", std::string(100000, 'o'), "short\r\n", 3},
      {"nothing written yet", "old\r\n", "new\r\n", 0},
      {"all written, not cut", std::string(50, 'o'), "new\r\n", 5},
      {"created", "", "created\r\n", 4},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.path() + "target" + std::to_string(n);
    if (!c.old_content.empty()) dir_.WriteFile("target" + std::to_string(n), c.old_content);
    const std::string source = DeadWorkFile("~tmpDeadRun00" + std::to_string(n++), c.new_content);
    const ino_t inode = Stat(target).st_ino;
    DieInCopy(RecordOf(source, target), c.written);

    RecoveryReport report;
    RecoverInterruptedRuns(FileSystem::Default(), &report);
    EXPECT_EQ(report.finished, std::vector<std::string>{target});
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(TempDir::ReadFile(target), c.new_content);
    if (!c.old_content.empty()) {
      EXPECT_EQ(Stat(target).st_ino, inode);
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(work_.Empty());
  }
}

// A recovery killed in its own copy leaves a second record of the same copy
// beside the first: the next one finishes the copy once, and fails neither.
TEST_F(RecoveryTest, ARecoveryKilledInItsCopyIsFinishedByTheNext) {
  const std::string target = dir_.WriteFile("target", std::string(1000, 'o'));
  const std::string source = DeadWorkFile("~tmpTwiceKill0", "new\r\n");
  const ReplaceRecord record = RecordOf(source, target);
  DieInCopy(record, 2);
  DieInCopy(record, 3);
  ASSERT_EQ(Records().size(), 2u);

  RecoveryReport report;
  RecoverInterruptedRuns(FileSystem::Default(), &report);
  EXPECT_EQ(report.finished, std::vector<std::string>{target});
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(TempDir::ReadFile(target), "new\r\n");
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(work_.Empty());
}

// Runs started from one process (a forked child, or a parent that wrote a
// record before) never share a record name, so none replaces another's.
TEST_F(RecoveryTest, RecordsOfForkedRunsAreAllKept) {
  const std::string target = dir_.WriteFile("target", "old");
  const std::string source = DeadWorkFile("~tmpForkedRun00", "new");
  const ReplaceRecord record = RecordOf(source, target);
  {
    std::unique_ptr<ReplaceIntent> earlier;
    ASSERT_TRUE(ReplaceIntent::Write(record, &earlier).ok());
  }
  for (int i = 0; i < 3; ++i) DieInCopy(record, 0);
  EXPECT_EQ(Records().size(), 3u);
}

TEST_F(RecoveryTest, ACopyUnderWayInALiveProcessIsLeftToIt) {
  const std::string target = dir_.WriteFile("target", "old");
  const std::string source = DeadWorkFile("~tmpLiveRun000", "new");
  std::unique_ptr<ReplaceIntent> intent;
  ASSERT_TRUE(ReplaceIntent::Write(RecordOf(source, target), &intent).ok());

  RecoveryReport report;
  RecoverInterruptedRuns(FileSystem::Default(), &report);
  EXPECT_FALSE(report.told_anything());
  EXPECT_EQ(TempDir::ReadFile(target), "old");
  EXPECT_EQ(Records().size(), 1u);
  intent.reset();
  EXPECT_TRUE(Records().empty());
}

// What recovery cannot finish it tells, naming the file, and overwrites
// nothing it cannot vouch for.
TEST_F(RecoveryTest, WhatCannotBeFinishedIsToldAndLeftAlone) {
  {
    SCOPED_TRACE("the new content is gone");
    const std::string target = dir_.WriteFile("gone", "half-written");
    const std::string source = DeadWorkFile("~tmpGoneGone00", "new");
    const ReplaceRecord record = RecordOf(source, target);
    DieInCopy(record, 0);
    ::unlink(source.c_str());
    RecoveryReport report;
    RecoverInterruptedRuns(FileSystem::Default(), &report);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].path(), target);
    EXPECT_EQ(TempDir::ReadFile(target), "half-written");
    EXPECT_TRUE(Records().empty());
  }
  {
    SCOPED_TRACE("an editor saved a new file in its place since");
    const std::string target = dir_.WriteFile("saved", "old");
    const std::string source = DeadWorkFile("~tmpSaved00000", "new");
    DieInCopy(RecordOf(source, target), 1);
    const std::string saved = dir_.WriteFile("saved.new", "the user's save");
    ASSERT_EQ(::rename(saved.c_str(), target.c_str()), 0);
    RecoveryReport report;
    RecoverInterruptedRuns(FileSystem::Default(), &report);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].path(), target);
    EXPECT_EQ(report.failed[0].kept_path(), source);
    EXPECT_EQ(TempDir::ReadFile(target), "the user's save");
    // Kept for the user, and so no longer taken for a dead run's scratch.
    EXPECT_EQ(TempDir::ReadFile(source), "new");
    RecoverInterruptedRuns(FileSystem::Default(), &report);
    EXPECT_EQ(TempDir::ReadFile(source), "new");
    EXPECT_TRUE(Records().empty());
  }
}

// Only the scratch of runs that are gone goes: never a live run's, a kept
// one, a link, or a file that merely looks alike.
TEST_F(RecoveryTest, OnlyDeadRunsWorkFilesAreRemoved) {
  const std::string dead = DeadWorkFile("~tmpDeadDead00", "x");
  std::unique_ptr<WorkFile> live;
  ASSERT_TRUE(WorkFile::Create(FileSystem::Default(), &live).ok());
  live->TakeWriter()->Close();
  const std::string kept = DeadWorkFile("~tmpKeptKept00", "x");
  ::chmod(kept.c_str(), 0400);
  const std::string other = DeadWorkFile("~tmpShort", "x");
  const std::string other_user_like = DeadWorkFile("~tmpAbcdefghij.txt", "x");
  const std::string link = work_.path() + "~tmpLinkLink00";
  ASSERT_EQ(::symlink(dead.c_str(), link.c_str()), 0);

  RecoveryReport report;
  RecoverInterruptedRuns(FileSystem::Default(), &report);
  EXPECT_EQ(report.work_files_removed, 1);
  EXPECT_FALSE(FileSystem::Default()->FileExists(dead));
  for (const std::string& stays : {live->path(), kept, other, other_user_like}) {
    EXPECT_TRUE(FileSystem::Default()->FileExists(stays)) << stays;
  }
  struct stat st;
  EXPECT_EQ(::lstat(link.c_str(), &st), 0);
}

TEST(WorkFileName, IsTheProgramsPatternOnly) {
  EXPECT_TRUE(IsWorkFileName("~tmpAbCdE01234"));
  for (const char* name : {"~tmpAbCdE0123", "~tmpAbCdE012345", "~tmp.tmp", "xtmpAbCdE01234",
                           "~tmpAbCdE0123-", "~tmpAbCdE01234.new"}) {
    EXPECT_FALSE(IsWorkFileName(name)) << name;
  }
}

}  // namespace
}  // namespace kelvaro
