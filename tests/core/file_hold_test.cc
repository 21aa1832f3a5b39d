#include "core/file_hold.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

// Whether another process could hold `identity` now.
bool AnotherProcessCanHold(const FileIdentity& identity) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<FileHold> hold;
    const Status s = FileHold::TryHold(identity, &hold);
    ::_exit(!s.ok() ? 2 : hold != nullptr ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FileHoldTest : public ::testing::Test {
 protected:
  FileHoldTest() : state_("XDG_STATE_HOME", (dir_.path() + "state").c_str()) {
    a_.device = 1;
    a_.inode = 100;
    b_.device = 1;
    b_.inode = 101;
  }

  TempDir dir_;
  ScopedEnvironment state_;
  FileIdentity a_;
  FileIdentity b_;
};

// Holds nest within the process (a run that holds its files copies over
// them) and keep every other process out until the last one goes.
TEST_F(FileHoldTest, KeepsOtherProcessesOutUntilTheLastHoldGoes) {
  std::unique_ptr<FileHold> outer;
  ASSERT_TRUE(FileHold::TryHold(a_, &outer).ok());
  ASSERT_NE(outer, nullptr);
  std::unique_ptr<FileHold> inner;
  ASSERT_TRUE(FileHold::TryHold(a_, &inner).ok());
  ASSERT_NE(inner, nullptr);

  EXPECT_FALSE(AnotherProcessCanHold(a_));
  EXPECT_TRUE(AnotherProcessCanHold(b_));
  inner.reset();
  EXPECT_FALSE(AnotherProcessCanHold(a_));
  outer.reset();
  EXPECT_TRUE(AnotherProcessCanHold(a_));
}

TEST_F(FileHoldTest, AHolderThatDiesHoldsNothing) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<FileHold> hold;
    FileHold::TryHold(a_, &hold);
    ::_exit(0);  // no destructor runs, as under SIGKILL
  }
  ::waitpid(child, nullptr, 0);
  std::unique_ptr<FileHold> hold;
  ASSERT_TRUE(FileHold::TryHold(a_, &hold).ok());
  EXPECT_NE(hold, nullptr);
}

}  // namespace
}  // namespace kelvaro
