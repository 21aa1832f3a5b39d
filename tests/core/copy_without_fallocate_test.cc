// A file system that cannot reserve room (ext3, some network mounts): a
// copy that grows its target must still work, and must not read through its
// write-only descriptor as glibc's posix_fallocate fallback does.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/file_system.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::TempDir;

// Puts a small ext3 image in the temp folder and mounts it through a loop device. Where that can't
// be done the tests are skipped, not failed.
class Ext3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting an ext3 image needs root";
    const std::string image = dir_.path() + "ext3.img";
    mount_ = dir_.path() + "mnt";
    ASSERT_EQ(::mkdir(mount_.c_str(), 0755), 0);
    // The steps are joined by &&, so a failure at any point gives a nonzero status and a skip. The
    // -F lets mkfs work on a plain file.
    const std::string make = "truncate -s 16M '" + image + "' && mkfs.ext3 -q -F '" + image +
                             "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + mount_ +
                             "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop-mounted ext3 here";
    mounted_ = true;
  }
  void TearDown() override {
    // This also runs after a skipped SetUp, hence the flag. MNT_DETACH takes the mount away even
    // if something still uses it, before `dir_` is destroyed.
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  }

  TempDir dir_;
  std::string mount_;
  bool mounted_ = false;
};

TEST_F(Ext3Test, ACopyThatGrowsItsTargetWorks) {
  const std::string target = mount_ + "/a.txt";
  const std::string old_content(1000, 'o');
  const std::string new_content = std::string(3 * 1024 * 1024 + 17, 'n') + "end";
  {
    const std::string source = dir_.WriteFile("source", new_content);
    FILE* f = std::fopen(target.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(old_content.data(), 1, old_content.size(), f);
    std::fclose(f);
    struct stat before;
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    const Status s = FileSystem::Default()->CopyFile(source, target);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(TempDir::ReadFile(target), new_content);
    struct stat after;
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // The same inode shows that the copy wrote into the existing file and did not put a new one in
    // its place.
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  {
    SCOPED_TRACE("more than the disk holds: fails before the old bytes are touched");
    const std::string huge = dir_.path() + "huge";
    // The file is sparse, so its 64 MB take almost no room in the temp folder, yet exceed the 16
    // MB image.
    ASSERT_EQ(std::system(("truncate -s 64M '" + huge + "'").c_str()), 0);
    const Status s = FileSystem::Default()->CopyFile(huge, target);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(TempDir::ReadFile(target), new_content);
  }
}

}  // namespace
}  // namespace kelvaro
