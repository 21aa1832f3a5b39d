#include "core/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
  EXPECT_TRUE(FileSystem::Default()->GetFileIdentity(path, &identity).ok()) << path;
  return identity;
}

class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() : state_("XDG_STATE_HOME", (dir_.path() + "state").c_str()), work_(dir_.path()) {}

  std::string recovery() const { return dir_.path() + "state/Kelvaro/recovery/"; }

  // A work file as a dead run left it: complete, unheld.
  std::string DeadWorkFile(const std::string& name, std::string_view bytes) {
    const std::string path = work_.path() + name;
    const std::string written = dir_.WriteFile("work/" + name, bytes);
    ::chmod(path.c_str(), 0600);
    return written;
  }

  // The record a copy of `source` over `target` writes as it starts: the
  // target's identity and size as it is now.
  static ReplaceRecord RecordOf(const std::string& source, const std::string& target) {
    ReplaceRecord record;
    record.source = source;
    const FileIdentity s = IdentityOf(source);
    record.source_device = s.device;
    record.source_inode = s.inode;
    record.source_generation = s.generation;
    record.source_size = s.size;
    record.target = target;
    struct stat t;
    record.target_existed = ::stat(target.c_str(), &t) == 0;
    if (record.target_existed) {
      const FileIdentity now = IdentityOf(target);
      record.target_device = now.device;
      record.target_inode = now.inode;
      record.target_generation = now.generation;
      record.target_old_size = now.size;
    }
    return record;
  }

  // A process that copied `source` over `target` as the kernel's copy does
  // (a missing target created exclusively and its identity recorded, the
  // record put in place, room for a longer content reserved), wrote the
  // first `written` bytes, and was killed.
  static void DieInCopy(const std::string& source, const std::string& target, std::size_t written,
                        bool reserve = true) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct stat st;
      if (::stat(target.c_str(), &st) != 0) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) ::_exit(3);
        ::close(fd);
        ReplaceRecord record = RecordOf(source, target);
        record.target_existed = false;
        DieInCopy(record, written, reserve);
      }
      DieInCopy(RecordOf(source, target), written, reserve);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // In the child: puts `record` in place and writes over its target.
  [[noreturn]] static void DieInCopy(const ReplaceRecord& record, std::size_t written,
                                     bool reserve) {
    std::unique_ptr<ReplaceIntent> intent;
    if (!ReplaceIntent::Write(record, &intent).ok()) ::_exit(1);
    const std::string bytes = TempDir::ReadFile(record.source);
    const int fd = ::open(record.target.c_str(), O_WRONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) ::_exit(2);
    if (reserve && static_cast<std::size_t>(st.st_size) < bytes.size() &&
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
      ::_exit(2);
    }
    if (::pwrite(fd, bytes.data(), std::min(written, bytes.size()), 0) < 0) ::_exit(2);
    ::_exit(0);  // no destructor runs, as under SIGKILL
  }

  std::vector<std::string> Names(const std::string& prefix) const {
    std::vector<std::string> names;
    FileSystem::Default()->ListFolder(recovery(), &names);
    std::erase_if(names, [&](const std::string& n) { return !n.starts_with(prefix); });
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Records() const { return Names(std::string(kRecordPrefix)); }

  static RecoveryReport Recover() {
    RecoveryReport report;
    RecoverInterruptedRuns(FileSystem::Default(), &report);
    return report;
  }

  TempDir dir_;
  ScopedEnvironment state_;
  WorkFolder work_;
};

// Killed after it overwrote part of the old content (or created the target
// and wrote part of it: the copy always writes its first block first), with
// the room for a longer content reserved or not, a copy is finished: the file holds the whole new
// content, keeps its inode, what it held before is kept and named, and
// neither the record nor the work file stays.
TEST_F(RecoveryTest, ACopyKilledHalfWayIsFinishedAndWhatItHeldIsKept) {
  struct Case {
    const char* name;
    std::string old_content;  // empty: the target did not exist
    std::string new_content;
    std::size_t written;
    bool reserve = true;  // the room for a longer content was taken first
  };
  const Case cases[] = {
      {"longer", "old old old\r\n", std::string(100000, 'n') + "\r\n", 50000},
      {"longer, growing as written", "old old old\r\n", std::string(100000, 'n') + "\r\n", 50000,
       false},
      {"created, growing as written", "", std::string(10000, 'c'), 4096, false},
      {"shorter", std::string(100000, 'o'), std::string(10000, 's'), 5000},
      {"only the first block written", std::string(20000, 'o'), std::string(20000, 'n'), 4096},
      {"all written, not cut", std::string(50, 'o'), "new\r\n", 5},
      {"created", "", std::string(10000, 'c'), 4096},
      {"emptied", "old\r\n", "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.path() + "target" + std::to_string(n);
    if (!c.old_content.empty()) dir_.WriteFile("target" + std::to_string(n), c.old_content);
    const std::string source = DeadWorkFile("~tmpDeadRun00" + std::to_string(n++), c.new_content);
    DieInCopy(source, target, c.written, c.reserve);
    const ino_t inode = Stat(target).st_ino;
    const std::string torn = TempDir::ReadFile(target);

    const RecoveryReport report = Recover();
    ASSERT_EQ(report.finished.size(), 1u);
    EXPECT_TRUE(report.failed.empty()) << report.failed[0].ToString();
    EXPECT_EQ(report.finished[0].target, target);
    EXPECT_TRUE(report.finished[0].previous.starts_with(recovery()));
    EXPECT_TRUE(TempDir::ReadFile(report.finished[0].previous) == torn);
    EXPECT_EQ(Stat(report.finished[0].previous).st_mode & 0777, 0600u);
    EXPECT_TRUE(TempDir::ReadFile(target) == c.new_content);
    EXPECT_EQ(Stat(target).st_ino, inode);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(work_.Empty());
  }
}

// A recovery killed in its own copy leaves a second record of the same copy
// beside the first: the next one finishes the copy once, and fails neither.
TEST_F(RecoveryTest, ARecoveryKilledInItsCopyIsFinishedByTheNext) {
  const std::string target = dir_.WriteFile("target", std::string(1000, 'o'));
  const std::string source = DeadWorkFile("~tmpTwiceKill0", std::string(8000, 'n'));
  DieInCopy(source, target, 4096);
  DieInCopy(source, target, 5000);
  ASSERT_EQ(Records().size(), 2u);

  const RecoveryReport report = Recover();
  ASSERT_EQ(report.finished.size(), 1u);
  EXPECT_EQ(report.finished[0].target, target);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_TRUE(TempDir::ReadFile(target) == std::string(8000, 'n'));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(work_.Empty());
}

// Runs started from one process (a forked child, or a parent that wrote a
// record before) never share a record name, so none replaces another's.
TEST_F(RecoveryTest, RecordsOfForkedRunsAreAllKept) {
  const std::string target = dir_.WriteFile("target", "old");
  const std::string source = DeadWorkFile("~tmpForkedRun00", "new");
  {
    std::unique_ptr<ReplaceIntent> earlier;
    ASSERT_TRUE(ReplaceIntent::Write(RecordOf(source, target), &earlier).ok());
  }
  for (int i = 0; i < 3; ++i) DieInCopy(source, target, 0);
  EXPECT_EQ(Records().size(), 3u);
}

TEST_F(RecoveryTest, ACopyUnderWayInALiveProcessIsLeftToIt) {
  const std::string target = dir_.WriteFile("target", "old");
  const std::string source = DeadWorkFile("~tmpLiveRun000", "new");
  std::unique_ptr<ReplaceIntent> intent;
  ASSERT_TRUE(ReplaceIntent::Write(RecordOf(source, target), &intent).ok());

  const RecoveryReport report = Recover();
  EXPECT_FALSE(report.told_anything());
  EXPECT_EQ(TempDir::ReadFile(target), "old");
  EXPECT_EQ(Records().size(), 1u);
  intent.reset();
  EXPECT_TRUE(Records().empty());
}

// A target that is not in a state the killed copy could have left is not
// overwritten: someone changed it since, or the copy never touched it. Its
// new content is kept read-only and both are named once; the record goes.
TEST_F(RecoveryTest, ATargetChangedSinceIsLeftAloneWithItsNewContentKept) {
  const std::string original = std::string(3000, 'o') + "\r\n";
  const std::string result = std::string(5000, 'n') + "\r\n";
  struct Case {
    const char* name;
    bool created;  // the killed copy was making the file
    std::size_t written;
    // What the user did after the kill; null for nothing.
    std::function<void(const std::string& target)> since;
  };
  const auto write_in_place = [](std::string bytes) {
    return [bytes](const std::string& target) {
      const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(fd);
    };
  };
  const Case cases[] = {
      {"never touched", false, 0, nullptr},
      {"the user wrote new content", false, 100, write_in_place("the user's own text\r\n")},
      {"the original copied back by hand", false, 100, write_in_place(original)},
      {"grown past the new size, its start the new one", false, 4096,
       [&result](const std::string& target) {
         const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "appended\r\n", 10), 10);
         ::close(fd);
         ASSERT_GT(TempDir::ReadFile(target).size(), result.size());
       }},
      {"the same size as the result, another start", false, 100,
       write_in_place("user" + result.substr(4))},
      {"an editor saved a new file in its place", false, 100,
       [](const std::string& target) {
         TempDir::ReadFile(target);
         const std::string saved = target + ".saved";
         const int fd = ::open(saved.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "saved", 5), 5);
         ::close(fd);
         ASSERT_EQ(::rename(saved.c_str(), target.c_str()), 0);
       }},
      {"removed", false, 100, [](const std::string& target) { ::unlink(target.c_str()); }},
      {"a created output removed and made anew by the user, its start the new one", true, 4096,
       [&result](const std::string& target) {
         // Held open meanwhile, so that the new file cannot get its inode: a
         // file system without generations could not tell the two apart.
         const int old = ::open(target.c_str(), O_RDONLY);
         ::unlink(target.c_str());
         const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, result.data(), result.size()), static_cast<ssize_t>(result.size()));
         ::close(fd);
         ::close(old);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "target" + std::to_string(n);
    const std::string target = dir_.path() + name;
    if (!c.created) dir_.WriteFile(name, original);
    const std::string source = DeadWorkFile("~tmpChanged00" + std::to_string(n++), result);
    DieInCopy(source, target, c.written);
    if (c.since) c.since(target);
    struct stat before {};
    const bool there = ::stat(target.c_str(), &before) == 0;
    const std::string bytes = TempDir::ReadFile(target);

    RecoveryReport report = Recover();
    EXPECT_TRUE(report.finished.empty());
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].path(), target);
    EXPECT_EQ(report.failed[0].kept_path(), source);
    struct stat after {};
    EXPECT_EQ(::stat(target.c_str(), &after) == 0, there);
    EXPECT_TRUE(TempDir::ReadFile(target) == bytes);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(TempDir::ReadFile(source) == result);
    EXPECT_EQ(Stat(source).st_mode & 0777, 0400u);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(Names("previous-").empty());

    report = Recover();
    EXPECT_FALSE(report.told_anything());
    EXPECT_TRUE(TempDir::ReadFile(source) == result) << "the kept new content was removed";
  }
}

// Undo restores an original from its backup with the same journaled copy:
// that source is believed only as a file of digits in a run folder of a
// private backups folder, reached without a link; the original stays
// where it is once the copy is finished.
TEST_F(RecoveryTest, ABackupOriginalIsBelievedOnlyInAPrivateRunFolder) {
  struct Case {
    const char* name;
    const char* run;       // the run folder's name
    const char* original;  // the original's name in it
    mode_t backups_mode;
    bool run_is_link;
    bool finished;
  };
  const Case cases[] = {
      {"an original in a run folder", "00000007-20270102T030405Z", "1", 0700, false, true},
      {"a run number past eight digits", "1000000000-20270102T030405Z", "12", 0700, false, true},
      {"a backups folder others may enter", "00000007-20270102T030405Z", "1", 0755, false, false},
      {"a run folder that is a link", "00000007-20270102T030405Z", "1", 0700, true, false},
      {"not a run folder's name", "latest", "1", 0700, false, false},
      {"not an original's name", "00000007-20270102T030405Z", "notes.txt", 0700, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = dir_.path() + "data" + std::to_string(n++) + "/";
    const std::string backups = data + "backups/";
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(backups.c_str(), 0700), 0);
    const std::string real_run = backups + (c.run_is_link ? "elsewhere" : c.run) + "/";
    ASSERT_EQ(::mkdir(real_run.c_str(), 0700), 0);
    if (c.run_is_link) {
      ASSERT_EQ(::symlink("elsewhere", (backups + c.run).c_str()), 0);
    }
    ASSERT_EQ(::chmod(backups.c_str(), c.backups_mode), 0);
    const std::string original = backups + c.run + "/" + c.original;
    ASSERT_TRUE(WriteStringToFile(FileSystem::Default(), std::string(5000, 'o'), original).ok());
    ::chmod(original.c_str(), 0600);
    const std::string target = data + "target";
    dir_.WriteFile(target.substr(dir_.path().size()), std::string(4500, 'x'));
    DieInCopy(original, target, 4096);
    const std::string torn = TempDir::ReadFile(target);

    const RecoveryReport report = Recover();
    EXPECT_EQ(report.finished.size(), c.finished ? 1u : 0u);
    EXPECT_EQ(report.failed.size(), c.finished ? 0u : 1u);
    EXPECT_TRUE(TempDir::ReadFile(target) == (c.finished ? std::string(5000, 'o') : torn));
    EXPECT_TRUE(TempDir::ReadFile(original) == std::string(5000, 'o'));
    EXPECT_EQ(Stat(original).st_mode & 0777, 0600u) << "a backup was chmodded";
    EXPECT_TRUE(Records().empty());
  }
}

// A record that cannot be read whole names no file recovery could trust, so
// nothing at all is removed: not the record, not a work file (any could be
// the new content it named), not the target's bytes.
TEST_F(RecoveryTest, ARecordNotReadWholeLeadsToNothingDeleted) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& whole)> damage;
    bool names_source;  // the source's path survived the damage
  };
  const Case cases[] = {
      {"cut by 4 bytes", [](const std::string& w) { return w.substr(0, w.size() - 4); }, true},
      {"cut in the source's line", [](const std::string& w) { return w.substr(0, 30); }, false},
      {"oversized", [](const std::string& w) { return w + std::string(1 << 17, '\n'); }, true},
      {"an unknown version",
       [](const std::string& w) { return "kelvaro-replace 9" + w.substr(w.find('\n')); }, false},
      {"not a record at all",
       [](const std::string&) {
         return std::string(
             "\x7f"
             "ELF");
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.WriteFile("target" + std::to_string(n), std::string(9000, 'o'));
    const std::string source =
        DeadWorkFile("~tmpDamaged00" + std::to_string(n), std::string(9000, 'n'));
    const std::string unrelated = DeadWorkFile("~tmpUnrelate0" + std::to_string(n++), "x");
    DieInCopy(source, target, 4096);
    ASSERT_EQ(Records().size(), 1u);
    const std::string record = recovery() + Records()[0];
    const std::string damaged = c.damage(TempDir::ReadFile(record));
    {
      const int fd = ::open(record.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, damaged.data(), damaged.size()), static_cast<ssize_t>(damaged.size()));
      ::close(fd);
    }
    const std::string torn = TempDir::ReadFile(target);

    for (int start = 0; start < 2; ++start) {
      const RecoveryReport report = Recover();
      EXPECT_TRUE(report.finished.empty());
      ASSERT_EQ(report.failed.size(), 1u);
      EXPECT_EQ(report.failed[0].path(), record);
      EXPECT_EQ(report.failed[0].kept_path(), c.names_source ? source : work_.path());
      EXPECT_EQ(report.work_files_removed, 0);
      EXPECT_TRUE(TempDir::ReadFile(target) == torn);
      EXPECT_TRUE(TempDir::ReadFile(record) == damaged);
      EXPECT_TRUE(FileSystem::Default()->FileExists(source));
      EXPECT_TRUE(FileSystem::Default()->FileExists(unrelated));
    }
    ::unlink(record.c_str());
    ::unlink(source.c_str());
    ::unlink(unrelated.c_str());
  }
}

// The target's current bytes are kept before it is overwritten, or it is
// not overwritten: when they cannot be kept (here a limit on file sizes
// stands for a full disk), the file is left as it is and named, with its
// new content kept, and no half copy stays behind.
TEST_F(RecoveryTest, ATargetWhoseBytesCannotBeKeptIsNotOverwritten) {
  const std::string target = dir_.WriteFile("target", std::string(9000, 'o'));
  const std::string source = DeadWorkFile("~tmpNoRoom0000", std::string(9000, 'n'));
  DieInCopy(source, target, 4096);
  const std::string torn = TempDir::ReadFile(target);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    const RecoveryReport report = Recover();
    if (!report.finished.empty()) ::_exit(11);
    if (report.failed.size() != 1) ::_exit(12);
    if (report.failed[0].path() != target) ::_exit(13);
    if (report.failed[0].kept_path() != source) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(TempDir::ReadFile(target) == torn);
  EXPECT_TRUE(TempDir::ReadFile(source) == std::string(9000, 'n'));
  EXPECT_EQ(Stat(source).st_mode & 0777, 0400u);
  EXPECT_TRUE(Names("previous-").empty());
}

// The copies of what finished targets held are kept as long as the backups
// of ten runs: the newest ten of recovery's own names; nothing else in the
// folder is looked at.
TEST_F(RecoveryTest, TheNewestTenPreviousContentsAreKept) {
  std::vector<std::string> older;
  for (int i = 0; i < 12; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "previous-20260101T0000%02dZ-abcdefgh", i);
    ASSERT_TRUE(IsPreviousContentName(name)) << name;
    older.push_back(name);
  }
  const std::string target = dir_.WriteFile("target", "old old");
  const std::string source = DeadWorkFile("~tmpPruned0000", "new new");
  DieInCopy(source, target, 7);
  for (const std::string& name : older) dir_.WriteFile("state/Kelvaro/recovery/" + name, name);
  for (const char* other : {"previous-notes.txt", "previous-20260101T000000Z-abc"}) {
    dir_.WriteFile(std::string("state/Kelvaro/recovery/") + other, "the user's");
  }

  const RecoveryReport report = Recover();
  ASSERT_EQ(report.finished.size(), 1u);
  std::vector<std::string> expected(older.begin() + 3, older.end());
  expected.push_back(report.finished[0].previous.substr(recovery().size()));
  expected.push_back("previous-20260101T000000Z-abc");
  expected.push_back("previous-notes.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names("previous-"), expected);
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

  const RecoveryReport report = Recover();
  EXPECT_EQ(report.work_files_removed, 1);
  EXPECT_FALSE(FileSystem::Default()->FileExists(dead));
  for (const std::string& stays : {live->path(), kept, other, other_user_like}) {
    EXPECT_TRUE(FileSystem::Default()->FileExists(stays)) << stays;
  }
  struct stat st;
  EXPECT_EQ(::lstat(link.c_str(), &st), 0);
}

TEST(RecoveryNames, AreTheProgramsPatternsOnly) {
  EXPECT_TRUE(IsWorkFileName("~tmpAbCdE01234"));
  for (const char* name : {"~tmpAbCdE0123", "~tmpAbCdE012345", "~tmp.tmp", "xtmpAbCdE01234",
                           "~tmpAbCdE0123-", "~tmpAbCdE01234.new"}) {
    EXPECT_FALSE(IsWorkFileName(name)) << name;
  }
  EXPECT_TRUE(IsPreviousContentName("previous-20270102T221500Z-a1B2c3D4"));
  for (const char* name :
       {"previous-20270102T221500Z-a1B2c3D", "previous-20270102T221500Z-a1B2c3D45",
        "previous-2027010xT221500Z-a1B2c3D4", "previous-20270102T221500Z_a1B2c3D4",
        "previous-20270102T221500Z-a1B2c/D4", "Previous-20270102T221500Z-a1B2c3D4", "previous-"}) {
    EXPECT_FALSE(IsPreviousContentName(name)) << name;
  }
}

}  // namespace
}  // namespace kelvaro
