/*
 * Runs file changes through RunBackup and checks what they leave on disk: numbered originals and a
 * manifest in the run's folder. The fixture puts RunBackup on top of a file system that can call a
 * test back just before a watched file changes, and a backup system whose copies can be made to
 * fail. Most tests take the same path: Start, changes through the RunBackup, folder() copied while
 * the object is at hand, Finish, then the folder read back independently of the run. The others
 * check CopyToBackup by itself, the listing and pruning of runs, and the data folder derived from
 * the environment.
 */
#include "history/run_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/file_system.h"
#include "core/text_file.h"
#include "core/work_file.h"
#include "history/backup_system.h"
#include "support/faulty_file_system.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;

// Counts the reads of work files, and tells a test when one of the user's
// files is about to be overwritten, deleted or moved.
class WatchedFileSystem : public FaultyFileSystem {
 public:
  // The count goes by "/work/" anywhere in the path, which fits because the fixture puts work
  // files in dir_ + "work/". Reads made by TempDir::ReadFile do not come through here, so a test's
  // own checks leave the count alone.
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    if (path.find("/work/") != std::string::npos) ++work_file_reads;
    return FaultyFileSystem::NewSequentialFile(path, result);
  }
  // The hook runs before the call is passed on, so it sees the disk as it is just before the
  // target is overwritten.
  Status CopyFile(const std::string& source, const std::string& target) override {
    if (target == watched && before_change) before_change();
    return FaultyFileSystem::CopyFile(source, target);
  }
  Status DeleteFile(const std::string& path) override {
    if (path == watched && before_change) before_change();
    return FaultyFileSystem::DeleteFile(path);
  }
  // Only the source is compared: that is the path a move takes away from the user.
  Status MoveFile(const std::string& source, const std::string& target) override {
    if (source == watched && before_change) before_change();
    return FaultyFileSystem::MoveFile(source, target);
  }
  int work_file_reads = 0;
  std::string watched;
  // An empty function switches the watching off. Tests store lambdas that capture locals by
  // reference, so the hook has to be cleared before those locals go.
  std::function<void()> before_change;
};

// Fails the copies of originals, when told to, as a full disk does: after
// the copy's file was made.
class FailingBackups : public testing::SmallDisk {
 public:
  Status CopyToBackup(const std::string& source, const BackupFolder& folder,
                      const std::string& name) override {
    if (!fail) return SmallDisk::CopyToBackup(source, folder, name);
    std::unique_ptr<BackupFile> made;
    // The result is dropped because the same ENOSPC follows either way; the call is there so that
    // a file of that name exists when the copy fails.
    folder.CreateFile(name, &made);
    // The path given here is the backup's, yet the caller of the rewrite must get a status that
    // names the user's own file; ABackupThatCannotBeMadeStopsBeforeTheFileIsTouched checks that,
    // and the wording built from this errno.
    return Status::FromErrno("写入", folder.path() + name, ENOSPC);
  }
  bool fail = false;
};

// Writes `bytes` over `path` the way every operation does: completely into a
// work file, then CopyFile.
Status Rewrite(FileSystem* fs, const std::string& path, std::string_view bytes,
               std::string* kept = nullptr) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  // The 13 bytes of "new content\r\n" go out as five appends, the last of one byte, so a digest
  // taken while writing has to span several calls. Empty `bytes` append nothing and give an empty
  // work file.
  std::unique_ptr<WritableFile> writer = work->TakeWriter();
  // In pieces, as a line writer appends.
  for (std::size_t at = 0; at < bytes.size() && s.ok(); at += 3)
    s = writer->Append(bytes.substr(at, 3));
  // Close is called even after a failed Append, and the earlier error wins. The target is replaced
  // only once the whole content was appended and closed.
  Status closed = writer->Close();
  if (s.ok()) s = closed;
  if (s.ok()) s = work->ReplaceTarget(path);
  // After a refused replace the status names the work file that still holds the new content; the
  // caller then has to remove it. If Create failed, the early return leaves *kept as it was.
  if (kept != nullptr) *kept = s.kept_path();
  return s;
}

// An unchanged inode tells a rewrite in place from a file swapped in under the same name. The
// result of stat is not looked at, so pass a path that exists.
ino_t Inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Builds the record the manifest should hold for a write: size and digest come from `bytes`, time
// and identity from the file as it is now. Call it after the write and before the next one to the
// same path, or the time read belongs to the later content.
WrittenContent Written(std::string_view bytes, const std::string& path) {
  WrittenContent content{bytes.size(), 0, Sha256::Of(bytes), {}};
  BackupSystem::Default()->GetModificationTime(path, &content.modified);
  FileIdentity identity;
  FileSystem::Default()->GetFileIdentity(path, &identity);
  content.file = FileOf(identity);
  return content;
}

class RunBackupTest : public ::testing::Test {
 protected:
  // data_ is left unmade on purpose of no test depending on it: Start succeeds without the fixture
  // having created it.
  void SetUp() override {
    files_ = dir_.path() + "files/";
    data_ = dir_.path() + "data/Kelvaro/";
    FileSystem::Default()->CreateFolder(files_);
  }

  // EXPECT is used because ASSERT needs a function that returns void.
  std::unique_ptr<RunBackup> Start() {
    std::unique_ptr<RunBackup> backup;
    const Status s = RunBackup::Start(&fs_, &system_, data_, &backup);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return backup;
  }
  // Parses the file on disk, not the state of a live RunBackup, so it also works in the middle of
  // a run. `folder` must end in a slash.
  static BackupManifest Manifest(const std::string& folder) {
    BackupManifest manifest;
    const Status s = ParseBackupManifest(TempDir::ReadFile(folder + "manifest"), &manifest);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return manifest;
  }

  // Must stay ahead of work_, whose initializer uses dir_.path(); members are built in the order
  // they are declared.
  TempDir dir_;
  std::string files_;
  std::string data_;
  // RunBackup gets pointers to fs_ and system_. As fixture members they outlive the backups, which
  // are locals of the tests.
  WatchedFileSystem fs_;
  FailingBackups system_;
  // Work files go to dir_ + "work/" while the test runs.
  testing::WorkFolder work_{dir_.path()};
};

TEST_F(RunBackupTest, ARewriteKeepsTheFirstOriginalAndRecordsEachContent) {
  const std::string target = dir_.WriteFile("files/a.txt", "old\r\n");
  const ino_t inode = Inode(target);
  std::unique_ptr<RunBackup> backup = Start();
  ASSERT_TRUE(Rewrite(backup.get(), target, "new content\r\n").ok());
  const WrittenContent first = Written("new content\r\n", target);
  ASSERT_TRUE(Rewrite(backup.get(), target, "newer\r\n").ok());
  const WrittenContent second = Written("newer\r\n", target);
  const std::string folder = backup->folder();
  ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());

  EXPECT_EQ(TempDir::ReadFile(target), "newer\r\n");
  EXPECT_EQ(Inode(target), inode);
  EXPECT_EQ(TempDir::ReadFile(folder + "1"), "old\r\n");
  // The second rewrite adds a write to the same entry and takes no original, because "1" already
  // holds what was there before the run.
  EXPECT_FALSE(FileSystem::Default()->FileExists(folder + "2"));
  // The work files' content was hashed as it was written.
  EXPECT_EQ(fs_.work_file_reads, 0);

  const BackupManifest manifest = Manifest(folder);
  EXPECT_EQ(manifest.state, RunState::kCompleted);
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_EQ(manifest.files[0].path, target);
  EXPECT_EQ(manifest.files[0].backup, "1");
  // The contents are compared in the order written, so an entry lists each one the run gave the
  // file, not just the last.
  EXPECT_EQ(manifest.files[0].writes, (std::vector<WrittenContent>{first, second}));
  EXPECT_EQ(manifest.files[0].after, BackupEntry::After::kWritten);
}

TEST_F(RunBackupTest, NewFilesFoldersAndDirectWritesAreRecorded) {
  const std::string kept = dir_.WriteFile("files/kept.txt", "kept");
  const std::string appended = dir_.WriteFile("files/log.txt", "line 1\n");
  const std::string doomed = dir_.WriteFile("files/doomed.txt", "doomed");
  const std::string moved = dir_.WriteFile("files/moved.txt", "moved");
  std::unique_ptr<RunBackup> backup = Start();

  const std::string sub = files_ + "sub";
  ASSERT_TRUE(backup->CreateFolder(sub).ok());
  ASSERT_TRUE(Rewrite(backup.get(), sub + "/piece 1.txt", "piece").ok());
  ASSERT_TRUE(AppendBytesToFile(backup.get(), appended, "line 2\n").ok());
  ASSERT_TRUE(backup->DeleteFile(doomed).ok());
  ASSERT_TRUE(backup->MoveFile(moved, files_ + "renamed.txt").ok());
  std::string work_path;
  std::unique_ptr<WritableFile> work;
  ASSERT_TRUE(backup->NewUniqueFile(dir_.path() + "work/", "~tmp", &work_path, &work).ok());
  ASSERT_TRUE(work->Append("put").ok());
  ASSERT_TRUE(work->Close().ok());
  ASSERT_TRUE(backup->MoveFile(work_path, files_ + "put.txt").ok());
  // The program's own files are not the user's.
  ASSERT_TRUE(backup->CreateFolder(data_ + "scratch").ok());
  ASSERT_TRUE(WriteStringToFile(backup.get(), "x", data_ + "scratch/sort.dll").ok());
  const std::string folder = backup->folder();
  ASSERT_TRUE(backup->Finish(RunState::kFailed).ok());

  const BackupManifest manifest = Manifest(folder);
  EXPECT_EQ(manifest.state, RunState::kFailed);
  EXPECT_EQ(manifest.folders, std::vector<std::string>{sub});
  std::vector<std::string> paths;
  for (const BackupEntry& entry : manifest.files) paths.push_back(entry.path);
  // Entries stand in the order of the changes. Moving moved.txt gives two, the removed source and
  // the created target, while the move out of the work folder gives only put.txt. The untouched
  // kept.txt and the files under data_ have none.
  EXPECT_EQ(paths, (std::vector<std::string>{sub + "/piece 1.txt", appended, doomed, moved,
                                             files_ + "renamed.txt", files_ + "put.txt"}));
  const auto& files = manifest.files;
  EXPECT_TRUE(files[0].created());
  EXPECT_EQ(files[0].writes.at(0).digest, Sha256::Of("piece"));
  EXPECT_EQ(TempDir::ReadFile(folder + files[1].backup), "line 1\n");
  // The digest covers the whole file after the append, not just the added line.
  EXPECT_EQ(files[1].writes.at(0).digest, Sha256::Of("line 1\nline 2\n"));
  EXPECT_EQ(TempDir::ReadFile(folder + files[2].backup), "doomed");
  EXPECT_EQ(files[2].after, BackupEntry::After::kRemoved);
  EXPECT_EQ(TempDir::ReadFile(folder + files[3].backup), "moved");
  EXPECT_EQ(files[3].after, BackupEntry::After::kRemoved);
  EXPECT_TRUE(files[4].created());
  EXPECT_EQ(files[4].writes.at(0).digest, Sha256::Of("moved"));
  EXPECT_TRUE(files[5].created());
  EXPECT_EQ(files[5].writes.at(0).digest, Sha256::Of("put"));
  EXPECT_EQ(TempDir::ReadFile(kept), "kept");
}

// Whatever the change, undo's way back is in place before it: the whole
// original, and the records that name it and, for a rewrite, the content
// and file about to be written.
TEST_F(RunBackupTest, TheOriginalAndItsRecordsComeBeforeTheChange) {
  struct Case {
    const char* name;
    std::function<Status(RunBackup*, const std::string&)> change;
    // Set when the manifest must already hold the coming content as the change begins; for a
    // delete or a move away no such record is checked.
    bool rewrite;
  };
  const Case cases[] = {
      {"rewrite", [](RunBackup* b, const std::string& p) { return Rewrite(b, p, "new"); }, true},
      {"delete", [](RunBackup* b, const std::string& p) { return b->DeleteFile(p); }, false},
      {"move away", [](RunBackup* b, const std::string& p) { return b->MoveFile(p, p + ".moved"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.WriteFile("files/" + std::string(c.name), "original");
    // Taken before the run. A rewrite keeps the file, so its identity can be recorded ahead and
    // still hold afterwards.
    FileIdentity identity;
    ASSERT_TRUE(FileSystem::Default()->GetFileIdentity(target, &identity).ok());
    std::unique_ptr<RunBackup> backup = Start();
    const std::string folder = backup->folder();
    // Without this flag a change that never reached the hook would pass, since the checks inside
    // would simply not run.
    bool seen = false;
    fs_.watched = target;
    fs_.before_change = [&] {
      seen = true;
      EXPECT_EQ(TempDir::ReadFile(folder + "1"), "original");
      const BackupManifest manifest = Manifest(folder);
      // Inside the lambda a failed ASSERT leaves only the hook; the change itself still goes on.
      ASSERT_FALSE(manifest.files.empty());
      EXPECT_EQ(manifest.files[0].path, target);
      EXPECT_EQ(manifest.files[0].backup, "1");
      if (c.rewrite) {
        ASSERT_EQ(manifest.files[0].writes.size(), 1u);
        EXPECT_EQ(manifest.files[0].writes[0].digest, Sha256::Of("new"));
        EXPECT_EQ(manifest.files[0].writes[0].file, FileOf(identity));
      }
    };
    ASSERT_TRUE(c.change(backup.get(), target).ok());
    EXPECT_TRUE(seen);
    fs_.before_change = nullptr;
    ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());
  }
}

// No backup, no change: the run stops on the file as on a full disk, and the
// new content waits in the kept work file.
TEST_F(RunBackupTest, ABackupThatCannotBeMadeStopsBeforeTheFileIsTouched) {
  const std::string target = dir_.WriteFile("files/a.txt", "old");
  std::unique_ptr<RunBackup> backup = Start();
  system_.fail = true;
  std::string kept;
  const Status s = Rewrite(backup.get(), target, "new", &kept);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.path(), target);
  // rfind with position 0 tests for a prefix; the rest of the message, from the opening bracket
  // on, is left open.
  EXPECT_EQ(s.what().rfind("备份：写入失败：磁盘空间不足（", 0), 0u) << s.what();
  EXPECT_EQ(TempDir::ReadFile(target), "old");
  EXPECT_EQ(TempDir::ReadFile(kept), "new");
  const std::string folder = backup->folder();
  ASSERT_TRUE(backup->Finish(RunState::kFailed).ok());
  // No original was taken and nothing was changed, so even a failed run leaves no folder.
  EXPECT_FALSE(FileSystem::Default()->FolderExists(folder));
  std::remove(kept.c_str());
}

// The originals' names are made ahead in groups; whatever group a run ends
// in, or a copy fails in, its folder holds the originals it took and the
// manifest, each original under the name the manifest gives it.
TEST_F(RunBackupTest, ARunLeavesExactlyTheOriginalsItTookUnderTheirNames) {
  struct Case {
    const char* name;
    int files;
    int failing;  // the file whose original cannot be copied; 0 for none
  };
  // By the case names, 7 closes a group and 8 opens the next, so the last case fails on the first
  // name of a new group.
  const Case cases[] = {
      {"one file", 1, 0},
      {"the end of a group", 7, 0},
      {"past the largest group", 200, 0},
      {"a failure inside a group", 6, 5},
      {"a failure on a group's first name", 9, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sub = std::string("files/") + c.name + "/";
    FileSystem::Default()->CreateFolder(dir_.path() + sub);
    std::vector<std::string> targets;
    for (int i = 1; i <= c.files; ++i) {
      targets.push_back(dir_.WriteFile(sub + std::to_string(i), "original " + std::to_string(i)));
    }
    std::unique_ptr<RunBackup> backup = Start();
    const std::string folder = backup->folder();
    for (int i = 1; i <= c.files; ++i) {
      // Counting starts at 1, so a `failing` of 0 matches no file. The flag is set anew on each
      // turn, which lets the files after a failure succeed.
      system_.fail = i == c.failing;
      const Status s = Rewrite(backup.get(), targets[i - 1], "new");
      EXPECT_EQ(s.ok(), i != c.failing) << i << " " << s.ToString();
    }
    system_.fail = false;
    ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());

    const BackupManifest manifest = Manifest(folder);
    std::vector<std::string> expected = {"manifest"};
    for (const BackupEntry& entry : manifest.files) {
      expected.push_back(entry.backup);
      // Each file is named by its number, so its original text follows from its path: ".../6" held
      // "original 6". After a failure the backup's name need not equal that number, which is why
      // it is taken from the entry.
      const std::string number = entry.path.substr(entry.path.rfind('/') + 1);
      EXPECT_EQ(TempDir::ReadFile(folder + entry.backup), "original " + number) << entry.path;
    }
    // The comparison counts as 1 when a file fails: 6 files with the fifth failing leave 5
    // entries.
    EXPECT_EQ(manifest.files.size(), static_cast<std::size_t>(c.files - (c.failing > 0)));
    std::vector<std::string> names;
    ASSERT_TRUE(FileSystem::Default()->ListFolder(folder, &names).ok());
    // Both lists are sorted as strings, so the listing order does not matter. Comparing them whole
    // also catches names made ahead but unused, and the file left by a failed copy.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

// A backup shares blocks with the original or copies them, never a name of
// the same file: the rewrite writes the original in place, and the backup
// must keep the old bytes through it.
TEST(CopyToBackupTest, TheCopyKeepsTheOriginalThroughAnInPlaceRewrite) {
  // Three full buffers and 5 bytes more, so a copy done in buffers needs several rounds and a
  // short last one.
  const std::string big(3 * kIoBufferSize + 5, 'b');
  const std::string sizes[] = {"", "x", "line\r\n", big};
  TempDir dir;
  std::unique_ptr<BackupFolder> data;
  ASSERT_TRUE(
      BackupFolder::OpenData(dir.path() + "data", BackupFolder::Open::kCreateIfMissing, &data)
          .ok());
  int n = 0;
  for (const std::string& original : sizes) {
    SCOPED_TRACE(original.size());
    const std::string name = std::to_string(++n);
    const std::string source = dir.WriteFile("source" + name, original);
    std::unique_ptr<BackupFile> made;
    // The file is made and closed first, so CopyToBackup meets a name that already exists, as it
    // does when names are made ahead.
    ASSERT_TRUE(data->CreateFile(name, &made).ok());
    ASSERT_TRUE(made->Close().ok());
    const Status s = BackupSystem::Default()->CopyToBackup(source, *data, name);
    ASSERT_TRUE(s.ok()) << s.ToString();
    // O_TRUNC without O_CREAT empties the same inode. Were the backup a hard link, it would now
    // read "rewritten" too.
    const int fd = ::open(source.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "rewritten", 9), 9);
    ::close(fd);
    EXPECT_EQ(TempDir::ReadFile(source), "rewritten");
    EXPECT_EQ(TempDir::ReadFile(data->path() + name), original);
  }
}

TEST_F(RunBackupTest, RunFoldersArePrivateOrderedAndGoneWhenNothingChanged) {
  std::vector<std::string> folders;
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<RunBackup> backup = Start();
    folders.push_back(backup->folder());
    // Each run has to change something, or Finish would remove its folder and the list below would
    // come up short.
    ASSERT_TRUE(Rewrite(backup.get(), files_ + std::to_string(i), "x").ok());
    ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());
  }
  std::vector<std::string> runs;
  ASSERT_TRUE(ListBackupRuns(FileSystem::Default(), data_, &runs).ok());
  EXPECT_EQ(runs, folders);
  // 17 characters are "backups/" (8), the run's number in 8 digits, and the dash. What follows the
  // dash is not checked.
  EXPECT_EQ(folders[0].substr(data_.size()).substr(0, 17), "backups/00000001-");
  EXPECT_EQ(folders[2].substr(data_.size()).substr(0, 17), "backups/00000003-");
  for (const std::string& folder : {data_, BackupsFolder(data_), folders[0]}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  std::unique_ptr<RunBackup> idle = Start();
  const std::string idle_folder = idle->folder();
  EXPECT_TRUE(FileSystem::Default()->FolderExists(idle_folder));
  EXPECT_TRUE(idle->Finish(RunState::kCompleted).ok());
  EXPECT_FALSE(FileSystem::Default()->FolderExists(idle_folder));

  std::unique_ptr<RunBackup> discarded = Start();
  ASSERT_TRUE(Rewrite(discarded.get(), files_ + "d", "x").ok());
  const std::string discarded_folder = discarded->folder();
  // Unlike Finish, Discard removes the folder although this run did change a file.
  discarded->Discard();
  EXPECT_FALSE(FileSystem::Default()->FolderExists(discarded_folder));
}

TEST_F(RunBackupTest, PruningKeepsTheNewestRuns) {
  std::vector<std::string> folders;
  for (int i = 0; i < 11; ++i) {
    std::unique_ptr<RunBackup> backup = Start();
    folders.push_back(backup->folder());
    ASSERT_TRUE(Rewrite(backup.get(), files_ + "a", std::to_string(i)).ok());
    ASSERT_TRUE(backup->Finish(RunState::kCompleted).ok());
  }
  // Something else in the backups folder is not a run and stays.
  FileSystem::Default()->CreateFolder(BackupsFolder(data_) + "notes");
  ASSERT_TRUE(PruneBackupRuns(FileSystem::Default(), BackupSystem::Default(), data_).ok());
  std::vector<std::string> runs;
  ASSERT_TRUE(ListBackupRuns(FileSystem::Default(), data_, &runs).ok());
  // Of 11 runs the oldest goes and 10 stay, still listed from oldest to newest.
  EXPECT_EQ(runs, std::vector<std::string>(folders.begin() + 1, folders.end()));
  EXPECT_FALSE(FileSystem::Default()->FolderExists(folders[0]));
  EXPECT_TRUE(FileSystem::Default()->FolderExists(BackupsFolder(data_) + "notes"));
}

TEST(DefaultDataFolderTest, FollowsXdgDataHomeThenHome) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied because setenv and unsetenv may invalidate what getenv returned. After this the old
  // pointers serve only to tell a variable that was unset from one that was empty.
  const std::string saved_data = old_data ? old_data : "";
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  EXPECT_EQ(DefaultDataFolder(), "/xdg/data/Kelvaro/");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative XDG_DATA_HOME is passed over as if it were unset, and the folder comes from HOME.
  EXPECT_EQ(DefaultDataFolder(), "/home/someone/.local/share/Kelvaro/");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultDataFolder(), "/home/someone/.local/share/Kelvaro/");
  ::unsetenv("HOME");
  EXPECT_EQ(DefaultDataFolder(), "");
  // Both variables are unset by now, so one that was missing at the start needs no restoring.
  if (old_data) ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace kelvaro
