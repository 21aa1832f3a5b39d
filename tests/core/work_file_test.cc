/*
 * Checks a work file's life on the real file system: created under a unique name, optionally
 * filled and copied over a target, and deleted when its owner is destroyed.
 */
#include "core/work_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace kelvaro
