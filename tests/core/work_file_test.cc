#include "core/work_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/file_system.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::TempDir;

TEST(WorkFile, FreshPrivateFileInTheTempFolder) {
  TempDir dir;
  testing::WorkFolder work_folder(dir.path());
  std::unique_ptr<WorkFile> a, b;
  ASSERT_TRUE(WorkFile::Create(FileSystem::Default(), &a).ok());
  ASSERT_TRUE(WorkFile::Create(FileSystem::Default(), &b).ok());
  // Both files are still alive here, so their names must differ.
  EXPECT_NE(a->path(), b->path());
  EXPECT_TRUE(a->path().starts_with(work_folder.path() + "~tmp"));
  struct stat st;
  // lstat doesn't follow links, so a symlink at this path would fail the regular-file check.
  ASSERT_EQ(::lstat(a->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Copied first, because reset destroys the object that path() is called on.
  std::string path = a->path();
  a.reset();
  EXPECT_FALSE(FileSystem::Default()->FileExists(path)) << "work file outlived its rewrite";
}

TEST(WorkFile, ReplaceTargetCopiesAndCleansUp) {
  TempDir dir;
  testing::WorkFolder work_folder(dir.path());
  // Longer than the new content on purpose: overwriting without truncating would leave "new old
  // old".
  std::string target = dir.WriteFile("target", "old old old");
  std::unique_ptr<WorkFile> work;
  ASSERT_TRUE(WorkFile::Create(FileSystem::Default(), &work).ok());
  std::unique_ptr<WritableFile> writer = work->TakeWriter();
  ASSERT_TRUE(writer->Append("new").ok());
  ASSERT_TRUE(writer->Close().ok());
  ASSERT_TRUE(work->ReplaceTarget(target).ok());
  std::string path = work->path();
  work.reset();
  EXPECT_EQ(TempDir::ReadFile(target), "new");
  EXPECT_FALSE(FileSystem::Default()->FileExists(path));
}

// A copy that fails keeps the work file read-only, the mark that it holds
// content the user was told about. The mark goes on the work file itself,
// through its own descriptor: whatever came to lie at its path meanwhile
// keeps its mode.
TEST(WorkFile, AFailedReplaceMarksOnlyItsOwnFileKept) {
  TempDir dir;
  testing::WorkFolder work_folder(dir.path());
  // Puts another file at the work file's path, then fails the copy.
  class SwapThenFail : public FileSystemWrapper {
   public:
    SwapThenFail(std::string other) : FileSystemWrapper(FileSystem::Default()), other_(other) {}
    Status CopyFile(const std::string& source, const std::string& target) override {
      ::rename(other_.c_str(), source.c_str());
      return Status::IOError("复制失败", target);
    }

   private:
    std::string other_;
  };
  const std::string other = dir.WriteFile("other", "someone's");
  ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
  SwapThenFail fs(other);
  std::unique_ptr<WorkFile> work;
  ASSERT_TRUE(WorkFile::Create(&fs, &work).ok());
  std::unique_ptr<WritableFile> writer = work->TakeWriter();
  ASSERT_TRUE(writer->Append("new").ok());
  ASSERT_TRUE(writer->Close().ok());
  const int own = ::open(work->path().c_str(), O_RDONLY);
  ASSERT_GE(own, 0);

  const Status s = work->ReplaceTarget(dir.path() + "target");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.kept_path(), "") << "the path now leads to someone else's file";
  struct stat st;
  ASSERT_EQ(::stat(work->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the file now at the path was chmodded";
  ASSERT_EQ(::fstat(own, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  ::close(own);
}

}  // namespace
}  // namespace kelvaro
