// A FIFO, a device or a folder where a regular file was expected: every call
// refuses it at once, before anything is written, and none blocks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/file_system.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::TempDir;

class SpecialFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A call that blocks on the FIFO ends the test program instead of the
    // test run.
    ::alarm(20);
    fifo_ = dir_.path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    folder_ = dir_.path() + "folder";
    ASSERT_TRUE(fs_->CreateFolder(folder_).ok());
    source_ = dir_.WriteFile("source", "new content");
  }
  void TearDown() override { ::alarm(0); }

  FileSystem* fs_ = FileSystem::Default();
  TempDir dir_;
  std::string fifo_;
  std::string folder_;
  std::string source_;
};

TEST_F(SpecialFilesTest, AreRefusedAsTargetsAndSources) {
  for (const std::string& special : {fifo_, folder_, std::string("/dev/null")}) {
    SCOPED_TRACE(special);
    Status s = fs_->CopyFile(source_, special);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.path(), special);
    for (OpenForWrite mode : {OpenForWrite::kTruncate, OpenForWrite::kAppend}) {
      std::unique_ptr<WritableFile> file;
      s = fs_->NewWritableFile(special, mode, &file);
      EXPECT_FALSE(s.ok());
      EXPECT_EQ(file, nullptr);
    }
    std::unique_ptr<SequentialFile> reader;
    EXPECT_FALSE(fs_->NewSequentialFile(special, &reader).ok());
    EXPECT_FALSE(fs_->CopyFile(special, dir_.path() + "copy").ok());
    FileIdentity identity;
    EXPECT_FALSE(fs_->GetFileIdentity(special, &identity).ok());
  }
  struct stat st;
  ASSERT_EQ(::stat(fifo_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(fs_->FileExists(dir_.path() + "copy"));
}

}  // namespace
}  // namespace kelvaro
