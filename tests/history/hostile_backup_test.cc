// Backups and manifests as a hostile local user, or a crafted manifest,
// leaves them: nothing outside the program's own files is read, written or
// deleted, and the user is told.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/text_file.h"
#include "history/backup_manifest.h"
#include "history/backup_system.h"
#include "history/run_backup.h"
#include "history/undo.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::TempDir;

// A user's files, a folder of theirs outside the backups, and one finished
// run that rewrote a.txt from "a0" to "a1".
struct Scene {
  // The members below are initialised before this body runs, so the folder names are ready. The
  // folder of the run is asked for before Finish, and the picture of the outside folder is taken
  // last, once everything in it has been written.
  Scene() {
    FileSystem::Default()->CreateFolder(files);
    FileSystem::Default()->CreateFolder(outside);
    FileSystem::Default()->CreateFolder(outside + "precious");
    dir.WriteFile("outside/secret.txt", "secret");
    dir.WriteFile("outside/precious/notes.txt", "notes");
    // Some cases put a link to this folder where a run or the backups should be. Code that
    // followed it would find names it takes for its own, and the change would show in the
    // comparison with the earlier picture.
    dir.WriteFile("outside/precious/1", "named like an original");
    dir.WriteFile("outside/precious/manifest", "named like a manifest");
    a = dir.WriteFile("files/a.txt", "a0");
    std::unique_ptr<RunBackup> backup;
    EXPECT_TRUE(
        RunBackup::Start(FileSystem::Default(), BackupSystem::Default(), data, &backup).ok());
    EXPECT_TRUE(ReplaceFileBytes(backup.get(), a, "a1").ok());
    run = backup->folder();
    EXPECT_TRUE(backup->Finish(RunState::kCompleted).ok());
    before = TempDir::ReadTree(outside);
  }

  std::string Manifest() const { return TempDir::ReadFile(run + "manifest"); }
  // WriteFile wants a path relative to the temporary folder, so that prefix is cut from the full
  // path of the run.
  void SetManifest(const std::string& text) const {
    dir.WriteFile(run.substr(dir.path().size()) + "manifest", text);
  }
  std::string Backups() const { return BackupsFolder(data); }

  // Declared first because the members after it build their paths from it; moving it down would
  // read it before it exists.
  TempDir dir;
  testing::WorkFolder work{dir.path()};
  std::string files = dir.path() + "files/";
  std::string outside = dir.path() + "outside/";
  std::string data = dir.path() + "data/Kelvaro/";
  std::string a;
  std::string run;
  std::map<std::string, std::string> before;
};

// The manifest with the name of a.txt's original replaced by `name`.
std::string WithOriginalNamed(std::string text, const std::string& name) {
  // The line feed in the search pins the match to the start of a record. Spaces inside the path
  // are escaped, so the last space on the line stands right before the name: in "original /x/a.txt
  // 1" only the 1 is replaced.
  const std::size_t line = text.find("\noriginal ");
  EXPECT_NE(line, std::string::npos);
  const std::size_t end = text.find('\n', line + 1);
  const std::size_t field = text.rfind(' ', end) + 1;
  text.replace(field, end - field, name);
  return text;
}

// Asks for the effective user, since that is the one permission checks and chown go by.
bool IsRoot() { return ::geteuid() == 0; }

TEST(HostileBackupTest, NothingOutsideTheBackupsIsTouchedAndTheUserIsTold) {
  // Each case changes a finished scene, then undo, a new run and pruning are tried on it in that
  // order. The refusals are compared as beginnings of messages.
  struct Case {
    const char* name;
    std::function<void(Scene&)> make;
    // The start of what undo says when it refuses; null: it goes ahead.
    const char* undo_refuses;
    // The same for the next run's backup, and for pruning.
    const char* backup_refuses;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"an original named from outside the run's folder",
       [](Scene& s) {
         // Four steps up from the run's folder pass backups, Kelvaro and data and reach the
         // temporary folder, so the name does lead to the real secret.txt. An undo that followed
         // it would put "secret" into a.txt.
         s.SetManifest(WithOriginalNamed(s.Manifest(), "../../../../outside/secret.txt"));
       },
       "备份清单已损坏：备份文件名 ../../../../outside/secret.txt 无效", nullptr},
      {"an original named by an absolute path",
       [](Scene& s) {
         // Escaped so that the path stays one field. The expected message stops at the first slash
         // because the rest depends on where the temporary folder is.
         s.SetManifest(
             WithOriginalNamed(s.Manifest(), EscapeManifestField(s.outside + "secret.txt")));
       },
       "备份清单已损坏：备份文件名 /", nullptr},
      {"an original that is a link",
       [](Scene& s) {
         // The manifest stays valid and the name 1 is a proper one; only the file itself shows
         // that something is wrong.
         std::filesystem::remove(s.run + "1");
         std::filesystem::create_symlink(s.outside + "secret.txt", s.run + "1");
       },
       "备份文件不安全：是符号链接", nullptr},
      {"an original with a second name outside",
       [](Scene& s) {
         // A hard link looks like any regular file, so only its link count gives away that the
         // same bytes also have a name outside.
         std::filesystem::remove(s.run + "1");
         std::filesystem::create_hard_link(s.outside + "secret.txt", s.run + "1");
       },
       "备份文件不安全：有多个硬链接", nullptr},
      {"the oldest run folder is a link",
       [](Scene& s) {
         // Number 0 puts this link before the real run. Undo takes the newest run, yet it is
         // expected to refuse here too, so a bad folder anywhere in the list stops it.
         std::filesystem::create_directory_symlink(s.outside + "precious",
                                                   s.Backups() + "00000000-20000101T000000Z");
       },
       "备份文件夹不安全：是符号链接", "备份文件夹不安全：是符号链接"},
      {"the backups folder is a link",
       [](Scene& s) {
         // The real folder must move away first, or its name would not be free for the link.
         std::filesystem::rename(s.Backups(), s.dir.path() + "moved");
         std::filesystem::create_directory_symlink(s.outside + "precious", s.data + "backups");
       },
       "备份文件夹不安全：是符号链接", "备份文件夹不安全：是符号链接"},
      {"the data folder is a link",
       [](Scene& s) {
         std::filesystem::rename(s.data, s.dir.path() + "moved");
         // The trailing slash is cut off because the link needs the bare name of the folder.
         std::filesystem::create_directory_symlink(s.outside + "precious",
                                                   s.data.substr(0, s.data.size() - 1));
       },
       "备份文件夹不安全：是符号链接", "备份文件夹不安全：是符号链接"},
      {"a run folder others may enter", [](Scene& s) { ::chmod(s.run.c_str(), 0755); },
       "备份文件夹不安全：其他用户可以访问", "备份文件夹不安全：其他用户可以访问"},
      {"a backups folder of another user",
       [](Scene& s) { EXPECT_EQ(::chown(s.Backups().c_str(), 65534, 65534), 0); },
       "备份文件夹不安全：属于其他用户", "备份文件夹不安全：属于其他用户", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder to another user takes root. The case is passed over with continue, since
    // GTEST_SKIP would return and drop the cases after it.
    if (c.needs_root && !IsRoot()) continue;
    Scene scene;
    c.make(scene);

    UndoResult result;
    const Status undone =
        UndoLastRun(FileSystem::Default(), BackupSystem::Default(), scene.data, &result);
    // Undo fails in every case, including those where a new run may go ahead. It must name a path
    // and leave a.txt as the run wrote it.
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.what().rfind(c.undo_refuses, 0), 0u) << undone.ToString();
    EXPECT_FALSE(undone.path().empty());
    EXPECT_EQ(result.restored, 0);
    EXPECT_EQ(TempDir::ReadFile(scene.a), "a1");

    std::unique_ptr<RunBackup> next;
    const Status started =
        RunBackup::Start(FileSystem::Default(), BackupSystem::Default(), scene.data, &next);
    // Keeping 0 runs makes pruning go for all of them, so the bad folder cannot escape notice by
    // being recent. The run just started is still open at this point.
    const Status pruned =
        PruneBackupRuns(FileSystem::Default(), BackupSystem::Default(), scene.data, /*keep=*/0);
    if (c.backup_refuses == nullptr) {
      EXPECT_TRUE(started.ok()) << started.ToString();
      // The start is only expected to succeed, not asserted, so the pointer may still be null
      // here.
      if (next != nullptr) next->Discard();
      EXPECT_TRUE(pruned.ok()) << pruned.ToString();
    } else {
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.what().rfind(c.backup_refuses, 0), 0u) << started.ToString();
      ASSERT_FALSE(pruned.ok());
      EXPECT_EQ(pruned.what().rfind(c.backup_refuses, 0), 0u) << pruned.ToString();
    }
    // Names and contents are compared together, so a deleted, added or rewritten file outside
    // shows up in any case.
    EXPECT_EQ(TempDir::ReadTree(scene.outside), scene.before);
    EXPECT_EQ(TempDir::ReadFile(scene.a), "a1");
  }
}

// A file at a path the run created, holding the very bytes the run wrote,
// is still someone else's unless it is the file the run wrote.
TEST(HostileBackupTest, ACreatedFileIsDeletedOnlyWhenItIsTheFileTheRunWrote) {
  struct Case {
    const char* name;
    bool with_file;
  };
  for (const Case c : {Case{"another file recorded", true}, Case{"no file recorded", false}}) {
    SCOPED_TRACE(c.name);
    Scene scene;
    const std::string victim = scene.dir.WriteFile("outside/victim.txt", "same bytes");
    // The record is as convincing as it can be made: 10 is the true length of "same bytes" and the
    // digest is the true one. The time is given as 0.
    std::string wrote =
        "wrote " + EscapeManifestField(victim) + " 10 0 " + DigestToHex(Sha256::Of("same bytes"));
    if (c.with_file) {
      FileIdentity other;
      // The identity is that of a real file, but not of the victim, so contents agree and only the
      // file differs.
      ASSERT_TRUE(
          FileSystem::Default()->GetFileIdentity(scene.outside + "secret.txt", &other).ok());
      wrote += " " + std::to_string(other.device) + " " + std::to_string(other.inode) + " " +
               std::to_string(other.generation);
    }
    // The lines are added after the state record that ended the run; the parser still takes them.
    scene.SetManifest(scene.Manifest() + "created " + EscapeManifestField(victim) + "\n" + wrote +
                      "\n");

    UndoResult result;
    ASSERT_TRUE(
        UndoLastRun(FileSystem::Default(), BackupSystem::Default(), scene.data, &result).ok());
    // A file left alone is no failure: undo succeeds, lists the path and still restores a.txt from
    // its original.
    EXPECT_EQ(result.deleted, 0);
    EXPECT_EQ(result.restored, 1);
    EXPECT_EQ(result.left_alone, std::vector<std::string>{victim});
    EXPECT_EQ(TempDir::ReadFile(victim), "same bytes");
    EXPECT_EQ(TempDir::ReadFile(scene.a), "a0");
  }
}

// Pruning goes by names of ours inside folders of ours, and a name of ours
// that is a link is removed as a link.
TEST(HostileBackupTest, PruningRemovesOnlyTheRunFoldersOwnFiles) {
  Scene scene;
  // 2 is a name an original could have, so pruning will remove it; the file it points to must
  // stay.
  std::filesystem::create_symlink(scene.outside + "precious/notes.txt", scene.run + "2");
  scene.dir.WriteFile(scene.run.substr(scene.dir.path().size()) + "notes", "the user's");
  // The user's notes keep the run folder from being removed, so pruning reports a failure. It has
  // still removed the manifest, the original and the link by then.
  ASSERT_FALSE(PruneBackupRuns(FileSystem::Default(), BackupSystem::Default(), scene.data, 0).ok());
  EXPECT_EQ(TempDir::ReadTree(scene.run),
            (std::map<std::string, std::string>{{"notes", "the user's"}}));
  EXPECT_EQ(TempDir::ReadTree(scene.outside), scene.before);
}

// Numbers past eight digits: each new run still comes after the newest, undo
// takes the newest first, and pruning drops the oldest.
TEST(HostileBackupTest, RunNumbersPastEightDigitsStayInOrder) {
  Scene scene;
  // The largest number with eight digits, so the next run needs nine. Compared as text, 100000000
  // would sort before 99999999, so the order has to come from the numbers.
  const std::string high = scene.Backups() + "99999999-20260101T000000Z/";
  std::filesystem::rename(scene.run, high);
  std::vector<std::string> folders = {high};
  // Each run saves what the one before wrote: the first new run holds a1 as its original, the
  // second a2.
  for (const char* version : {"a2", "a3"}) {
    std::unique_ptr<RunBackup> backup;
    ASSERT_TRUE(
        RunBackup::Start(FileSystem::Default(), BackupSystem::Default(), scene.data, &backup).ok());
    ASSERT_TRUE(ReplaceFileBytes(backup.get(), scene.a, version).ok());
    folders.push_back(backup->folder());
    ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());
  }
  // Ten characters take in the nine digits and the dash, so a longer number would not match.
  EXPECT_EQ(folders[1].substr(scene.Backups().size(), 10), "100000000-");
  EXPECT_EQ(folders[2].substr(scene.Backups().size(), 10), "100000001-");
  std::vector<std::string> runs;
  ASSERT_TRUE(ListBackupRuns(FileSystem::Default(), scene.data, &runs).ok());
  EXPECT_EQ(runs, folders);

  ASSERT_TRUE(PruneBackupRuns(FileSystem::Default(), BackupSystem::Default(), scene.data, 2).ok());
  ASSERT_TRUE(ListBackupRuns(FileSystem::Default(), scene.data, &runs).ok());
  // Keeping 2 of the three runs drops the renamed one. A comparison by text would have dropped a
  // newer run instead.
  EXPECT_EQ(runs, std::vector<std::string>(folders.begin() + 1, folders.end()));

  // The first undo takes back a3 to a2. The second must pass over the run already undone and reach
  // the older one, giving a1; a0 is out of reach because its run was pruned.
  for (const char* version : {"a2", "a1"}) {
    UndoResult result;
    ASSERT_TRUE(
        UndoLastRun(FileSystem::Default(), BackupSystem::Default(), scene.data, &result).ok());
    EXPECT_TRUE(result.found);
    EXPECT_EQ(TempDir::ReadFile(scene.a), version);
  }
}

// Another user made the data folder where the victim's would be (a shared
// XDG_DATA_HOME): the victim's run gets no backup there and its undo reads
// nothing there. Root passes every permission check, so the victim is an
// unprivileged user.
TEST(HostileBackupTest, FoldersAnotherUserMadeAreNeverUsed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to act as two users";
  TempDir dir;
  testing::OpenToEveryone(dir.path());
  const std::string shared = dir.path() + "shared/";
  // The sticky bit lets everyone create entries here while keeping others from renaming or
  // removing them. The mode is set again with chmod because mkdir applies the umask.
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ::chmod(shared.c_str(), 01777);
  const std::string data = shared + "Kelvaro/";
  // Mode 0777 lets the victim in and lets it write, so permissions would not stop it; only the
  // owner, root, tells that the folders are not its own. The outer folder is made first.
  for (const std::string& folder : {data, data + "backups/"}) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
  }

  // The result comes back as a number: 0 when everything was refused as expected, 1 to 4 for the
  // step that was not.
  const int code = testing::RunUnprivileged([&] {
    std::unique_ptr<RunBackup> backup;
    const Status started =
        RunBackup::Start(FileSystem::Default(), BackupSystem::Default(), data, &backup);
    if (started.ok()) return 1;
    // The path must be the data folder, the outermost of the two foreign ones, which shows that
    // checking starts there and not at backups.
    if (started.what() != "备份文件夹不安全：属于其他用户" || started.path() != data) return 2;
    UndoResult result;
    const Status undone =
        UndoLastRun(FileSystem::Default(), BackupSystem::Default(), data, &result);
    if (undone.what() != "备份文件夹不安全：属于其他用户") return 3;
    if (PruneBackupRuns(FileSystem::Default(), BackupSystem::Default(), data, 0).ok()) return 4;
    return 0;
  });
  // Checked before the comparison with 0, so that a system that does not allow the change of user
  // counts as skipped, not failed.
  if (code == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop to an unprivileged user";
  EXPECT_EQ(code, 0);
  // Looks at the folder itself, since a refused start could still have left a run folder behind.
  EXPECT_TRUE(std::filesystem::is_empty(data + "backups/"));
}

}  // namespace
}  // namespace kelvaro
