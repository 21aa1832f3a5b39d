#include "history/undo.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/text_file.h"
#include "history/backup_system.h"
#include "history/run_backup.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;

// Fails the copies onto one path: the put-in-place of a run, or a restore.
class FailCopyOnto : public FaultyFileSystem {
 public:
  // The exact match lets the copy of the same file into the backup folder through, so the original
  // is saved before the write onto target_ fails. It fails before touching anything, so the target
  // keeps its content.
  Status CopyFile(const std::string& source, const std::string& target) override {
    if (target == target_) return Status::FromErrno("写入", target, EIO);
    return FaultyFileSystem::CopyFile(source, target);
  }
  // Public so that a test can move the fault from one file to the next while a run is open.
  std::string target_;
};

ino_t Inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Asks for both kinds, so a false answer means that neither a file nor a folder is left at the
// path.
bool Exists(const std::string& path) {
  return FileSystem::Default()->FileExists(path) || FileSystem::Default()->FolderExists(path);
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = dir_.path() + "files/";
    data_ = dir_.path() + "data/";
    FileSystem::Default()->CreateFolder(files_);
  }

  // `fs` must outlive the returned run, which works through it; tests declare it first.
  std::unique_ptr<RunBackup> Start(FileSystem* fs = FileSystem::Default()) {
    std::unique_ptr<RunBackup> backup;
    const Status s = RunBackup::Start(fs, BackupSystem::Default(), data_, &backup);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return backup;
  }
  // Having nothing to undo, or finding a run under way, still gives an OK status, so tests read
  // `found` and `busy`. A test that expects an error has to call UndoLastRun itself.
  UndoResult Undo(FileSystem* fs = FileSystem::Default()) {
    UndoResult result;
    const Status s = UndoLastRun(fs, BackupSystem::Default(), data_, &result);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return result;
  }
  // Writes straight to disk, past any open run, so the content counts as the user's own and is not
  // recorded.
  std::string File(const std::string& name, std::string_view bytes) {
    return dir_.WriteFile("files/" + name, bytes);
  }

  // Declared before work_, which needs its path and must be destroyed first.
  TempDir dir_;
  std::string files_;
  std::string data_;
  // Work files go to dir_ + "work/" while the test runs.
  testing::WorkFolder work_{dir_.path()};
};

TEST_F(UndoTest, RestoresOriginalsInPlaceAndDeletesWhatTheRunCreated) {
  const std::string a = File("a.txt", "original a\r\n");
  const ino_t inode = Inode(a);
  std::unique_ptr<RunBackup> backup = Start();
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), a, "rewritten").ok());
  ASSERT_TRUE(backup->CreateFolder(files_ + "out").ok());
  // Nested folders make the order of the undo matter: the piece has to go before "deeper", and
  // "deeper" before "out", since a folder that is not empty cannot be removed.
  ASSERT_TRUE(backup->CreateFolder(files_ + "out/deeper").ok());
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), files_ + "out/deeper/piece.txt", "piece").ok());
  const std::string folder = backup->folder();
  ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());

  const UndoResult result = Undo();
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.run_folder, folder);
  EXPECT_EQ(result.restored, 1);
  // Counts the piece alone; the two folders removed with it are not included.
  EXPECT_EQ(result.deleted, 1);
  EXPECT_TRUE(result.left_alone.empty());
  EXPECT_EQ(TempDir::ReadFile(a), "original a\r\n");
  // The original was copied back into the same file, so links to it and open handles still refer
  // to it.
  EXPECT_EQ(Inode(a), inode);
  EXPECT_FALSE(Exists(files_ + "out"));
  // Nothing was left alone, so the backups have no further use and the run's folder goes too.
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Undo().found);
}

// Another copy of the program may still be changing files: its run is not
// undone under its feet, and once it ends the undo takes it.
TEST_F(UndoTest, ARunUnderWayIsNotUndone) {
  const std::string a = File("a.txt", "original");
  // This object stays alive through the whole test, so what ends a run is Finish, not the
  // destruction of the RunBackup.
  std::unique_ptr<RunBackup> finished = Start();
  ASSERT_TRUE(ReplaceFileBytes(finished.get(), a, "first run").ok());
  ASSERT_TRUE(finished->Finish(RunState::kCompleted).ok());
  std::unique_ptr<RunBackup> running = Start();
  ASSERT_TRUE(ReplaceFileBytes(running.get(), a, "second run").ok());

  const UndoResult busy = Undo();
  EXPECT_TRUE(busy.busy);
  // The undo does not skip the open run to take the finished one below it: that would put
  // "original" over a file still being worked on.
  EXPECT_FALSE(busy.found);
  EXPECT_EQ(TempDir::ReadFile(a), "second run");

  // A run stopped midway can be undone like a completed one.
  ASSERT_TRUE(running->Finish(RunState::kStopped).ok());
  const UndoResult undone = Undo();
  EXPECT_FALSE(undone.busy);
  EXPECT_EQ(undone.restored, 1);
  // The undo goes back one run, to the content the second run found, not to "original".
  EXPECT_EQ(TempDir::ReadFile(a), "first run");
}

// Only a file that still holds what the run wrote gets its original back; a
// touch that keeps the content does not count as a change.
TEST_F(UndoTest, FilesChangedSinceTheRunAreLeftAloneAndListed) {
  const std::string edited = File("edited.txt", "one");
  const std::string removed = File("removed.txt", "two");
  const std::string touched = File("touched.txt", "three");
  std::unique_ptr<RunBackup> backup = Start();
  for (const std::string& path : {edited, removed, touched}) {
    ASSERT_TRUE(ReplaceFileBytes(backup.get(), path, "run output").ok());
  }
  const std::string created_edited = files_ + "new edited.txt";
  const std::string created_kept = files_ + "new kept.txt";
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), created_edited, "created").ok());
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), created_kept, "created").ok());
  ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());

  // Both texts are 10 bytes long, so a size comparison would miss the edit; the content has to be
  // compared.
  dir_.WriteFile("files/edited.txt", "RUN OUTPUT");  // same size, other bytes
  std::remove(removed.c_str());
  // A time an hour ahead differs from the recorded one while the bytes still match, so the file is
  // restored.
  std::filesystem::last_write_time(
      touched, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  dir_.WriteFile("files/new edited.txt", "created and edited");

  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 1);
  EXPECT_EQ(result.deleted, 1);
  // Five files were changed: one restored, one deleted and these three left. The list follows the
  // order in which the run wrote them, and a file the user removed is not brought back.
  EXPECT_EQ(result.left_alone, (std::vector<std::string>{edited, removed, created_edited}));
  EXPECT_EQ(TempDir::ReadFile(touched), "three");
  EXPECT_FALSE(Exists(created_kept));
  EXPECT_EQ(TempDir::ReadFile(edited), "RUN OUTPUT");
  EXPECT_FALSE(Exists(removed));
  EXPECT_EQ(TempDir::ReadFile(created_edited), "created and edited");
  // The originals of what was left alone stay where the message says.
  ASSERT_EQ(result.kept_folder, result.run_folder);
  // edited.txt was the first file changed, so its original is copy 1.
  EXPECT_EQ(TempDir::ReadFile(result.kept_folder + "1"), "one");
  // The folder is still on disk, but the run counts as undone; a second call must not try it
  // again.
  EXPECT_FALSE(Undo().found);
}

// Each restore brings back exactly what the run before it wrote. After the first undo the file
// holds "v2", which matches the second run's record, so the next undo accepts it.
TEST_F(UndoTest, EachUndoTakesBackOneRunNewestFirst) {
  const std::string a = File("a.txt", "v0");
  for (const char* version : {"v1", "v2", "v3"}) {
    std::unique_ptr<RunBackup> backup = Start();
    ASSERT_TRUE(ReplaceFileBytes(backup.get(), a, version).ok());
    ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());
  }
  for (const char* version : {"v2", "v1", "v0"}) {
    const UndoResult result = Undo();
    EXPECT_EQ(result.restored, 1);
    EXPECT_EQ(TempDir::ReadFile(a), version);
  }
  EXPECT_FALSE(Undo().found);
}

// A run that died: one file done, one whose copy failed cleanly, one left
// half-written. Only the one the run provably wrote is restored; the
// half-written one is listed, its original kept.
TEST_F(UndoTest, ARunThatDiedIsUndoneAsFarAsItsRecordsProve) {
  const std::string done = File("done.txt", "done original");
  const std::string failed = File("failed.txt", "failed original");
  const std::string torn = File("torn.txt", "torn original");
  FailCopyOnto fs;
  std::unique_ptr<RunBackup> backup = Start(&fs);
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), done, "new").ok());
  // Set after done.txt was written, so that file is complete while this one keeps its original
  // content.
  fs.target_ = failed;
  ASSERT_FALSE(ReplaceFileBytes(backup.get(), failed, "new").ok());
  fs.target_ = torn;
  ASSERT_FALSE(ReplaceFileBytes(backup.get(), torn, "new").ok());
  backup.reset();  // no Finish: the manifest stays unfinished
  // Imitates a copy cut off after three bytes: "new" over the start of "torn original". The result
  // matches neither the original nor the new content, so nothing proves whose it is.
  dir_.WriteFile("files/torn.txt", "newn original");

  const UndoResult result = Undo();
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.restored, 1);
  // failed.txt is neither restored nor listed, because it already holds its original.
  EXPECT_EQ(result.left_alone, std::vector<std::string>{torn});
  EXPECT_EQ(TempDir::ReadFile(done), "done original");
  EXPECT_EQ(TempDir::ReadFile(failed), "failed original");
  // The third file changed has copy 3: its backup was made before the copy onto it failed.
  EXPECT_EQ(TempDir::ReadFile(result.kept_folder + "3"), "torn original");
}

TEST_F(UndoTest, AnUndoThatFailedGoesOnWhereItStopped) {
  const std::string a = File("a.txt", "a0");
  const std::string b = File("b.txt", "b0");
  std::unique_ptr<RunBackup> backup = Start();
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), a, "a1").ok());
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), b, "b1").ok());
  ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());

  // Newest change first: b is restored, then a fails.
  FailCopyOnto fs;
  fs.target_ = a;
  UndoResult result;
  // Called directly, because the Undo helper would report the expected error as a test failure.
  const Status s = UndoLastRun(&fs, BackupSystem::Default(), data_, &result);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.path(), a);
  // The result is filled in even on failure, and counts b, which was restored before the error.
  EXPECT_EQ(result.restored, 1);
  EXPECT_EQ(TempDir::ReadFile(b), "b0");
  EXPECT_EQ(TempDir::ReadFile(a), "a1");

  // b already holds "b0" and no longer what the run wrote. It must be recognised as restored
  // rather than listed as changed by the user, and only a is counted this time.
  result = Undo();
  EXPECT_EQ(result.restored, 1);
  EXPECT_TRUE(result.left_alone.empty()) << result.left_alone[0];
  EXPECT_EQ(TempDir::ReadFile(a), "a0");
  EXPECT_EQ(TempDir::ReadFile(b), "b0");
}

// Runs from before the file was recorded: an original goes back over the
// run's bytes, which is all it overwrites; a file the run created might be
// anyone's by now, and stays.
TEST_F(UndoTest, ARunThatRecordedNoFilesIsUndoneOnContentAloneAndDeletesNothing) {
  const std::string a = File("a.txt", "a0");
  const std::string b = files_ + "b.txt";
  std::unique_ptr<RunBackup> backup = Start();
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), a, "a1").ok());
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), b, "b1").ok());
  const std::string manifest = backup->folder() + "manifest";
  ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());
  std::string old_format;
  std::istringstream lines(TempDir::ReadFile(manifest));
  for (std::string line; std::getline(lines, line);) {
    // The file is the last three of "writing"'s 7 fields and "wrote"'s 8.
    const auto fields = std::count(line.begin(), line.end(), ' ') + 1;
    if ((line.starts_with("writing ") && fields == 7) ||
        (line.starts_with("wrote ") && fields == 8)) {
      for (int field = 0; field < 3; ++field) line.erase(line.rfind(' '));
    }
    old_format += line + "\n";
  }
  dir_.WriteFile(manifest.substr(dir_.path().size()), old_format);

  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 1);
  EXPECT_EQ(result.deleted, 0);
  EXPECT_EQ(result.left_alone, std::vector<std::string>{b});
  EXPECT_EQ(TempDir::ReadFile(a), "a0");
  EXPECT_EQ(TempDir::ReadFile(b), "b1");
}

// A run that died before it recorded anything holds nothing to undo; a
// manifest that is no manifest of ours is told, and nothing is undone: the
// run before it would restore the wrong originals.
TEST_F(UndoTest, ARunThatRecordedNothingIsPassedOverAndADamagedOneStopsTheUndo) {
  const std::string a = File("a.txt", "a0");
  std::unique_ptr<RunBackup> backup = Start();
  ASSERT_TRUE(ReplaceFileBytes(backup.get(), a, "a1").ok());
  ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());
  std::unique_ptr<RunBackup> unwritten = Start();
  const std::string unwritten_manifest = unwritten->folder() + "manifest";
  unwritten.reset();
  dir_.WriteFile(unwritten_manifest.substr(dir_.path().size()), "kelvaro-back");
  std::unique_ptr<RunBackup> empty = Start();
  empty.reset();  // died before it changed anything

  UndoResult result = Undo();
  EXPECT_EQ(result.restored, 1);
  EXPECT_EQ(TempDir::ReadFile(a), "a0");

  std::unique_ptr<RunBackup> damaged = Start();
  ASSERT_TRUE(ReplaceFileBytes(damaged.get(), a, "a2").ok());
  const std::string manifest = damaged->folder() + "manifest";
  ASSERT_TRUE(damaged->Finish(RunState::kCompleted).ok());
  dir_.WriteFile(manifest.substr(dir_.path().size()), "garbage\n");
  const Status s = UndoLastRun(FileSystem::Default(), BackupSystem::Default(), data_, &result);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.path(), manifest);
  EXPECT_EQ(s.what(), "备份清单已损坏：不是备份清单");
  EXPECT_EQ(result.restored, 0);
  EXPECT_EQ(TempDir::ReadFile(a), "a2");
}

}  // namespace
}  // namespace kelvaro
