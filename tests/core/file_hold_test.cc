#include "core/file_hold.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/file_system.h"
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

// Whether another process, looking the file up by `path` itself, could hold it now.
bool AnotherProcessCanHoldFile(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    FileIdentity identity;
    std::unique_ptr<FileHold> hold;
    if (!FileSystem::Default()->GetFileIdentity(path, &identity).ok() ||
        !FileHold::TryHold(identity, &hold).ok()) {
      ::_exit(2);
    }
    ::_exit(hold != nullptr ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A run's hold on a real file keeps out every later look at the same file,
// however its name or content changed meanwhile.
TEST_F(FileHoldTest, KeepsTheSameFileHeldWhateverBecameOfIt) {
  struct Case {
    const char* name;
    // Changes the held file `held`; returns the path another run then lists.
    std::string (*change)(const TempDir& dir, const std::string& held);
  };
  const Case cases[] = {
      {"unchanged", [](const TempDir&, const std::string& held) { return held; }},
      {"rewritten in place, longer",
       [](const TempDir& dir, const std::string&) {
         return dir.WriteFile("held.txt", "ab\ncd\n");
       }},
      {"renamed",
       [](const TempDir& dir, const std::string& held) {
         const std::string moved = dir.path() + "moved.txt";
         EXPECT_EQ(::rename(held.c_str(), moved.c_str()), 0);
         return moved;
       }},
      {"reached through a second link",
       [](const TempDir& dir, const std::string& held) {
         const std::string link = dir.path() + "link.txt";
         EXPECT_EQ(::link(held.c_str(), link.c_str()), 0);
         return link;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir files;
    const std::string held = files.WriteFile("held.txt", "a\n");
    FileIdentity identity;
    ASSERT_TRUE(FileSystem::Default()->GetFileIdentity(held, &identity).ok());
    std::unique_ptr<FileHold> hold;
    ASSERT_TRUE(FileHold::TryHold(identity, &hold).ok());
    ASSERT_NE(hold, nullptr);
    const std::string listed = c.change(files, held);
    EXPECT_FALSE(AnotherProcessCanHoldFile(listed));
    hold.reset();
    EXPECT_TRUE(AnotherProcessCanHoldFile(listed));
  }
}

// An editor-like save (a new file renamed over the held one) frees the held
// inode while the run still holds it; the file system gives it to the next
// new file, which is another file and must not be kept out.
TEST_F(FileHoldTest, LeavesANewFileAtAFreedInodeFree) {
  TempDir files;
  const std::string held = files.WriteFile("held.txt", "a\n");
  FileIdentity identity;
  ASSERT_TRUE(FileSystem::Default()->GetFileIdentity(held, &identity).ok());
  std::unique_ptr<FileHold> hold;
  ASSERT_TRUE(FileHold::TryHold(identity, &hold).ok());
  ASSERT_NE(hold, nullptr);

  const std::string saved = files.WriteFile("held.txt.new", "b\n");
  ASSERT_EQ(::rename(saved.c_str(), held.c_str()), 0);
  std::string reused;
  for (int i = 0; i < 1000 && reused.empty(); ++i) {
    const std::string path = files.WriteFile("new" + std::to_string(i) + ".txt", "c\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (st.st_dev == identity.device && st.st_ino == identity.inode) reused = path;
  }
  if (reused.empty()) GTEST_SKIP() << "this file system does not hand freed inodes out again soon";

  EXPECT_TRUE(AnotherProcessCanHoldFile(reused));
  EXPECT_TRUE(AnotherProcessCanHoldFile(held));
}

// A lock file is believed only as a regular file of the user's, mode 0600,
// one link, in a private folder: a hold through anything else would take
// locks on, or create, a file that is not the program's. The holds are
// spread over lock files "holds-00" to "holds-ff"; each of them is planted.
TEST_F(FileHoldTest, ALockFileOrFolderNotPrivatelyOursHoldsNothing) {
  struct Case {
    const char* name;
    // Plants what is found at `lock` (the lock file's path, in its folder).
    void (*plant)(const std::string& lock, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a hard link to another file",
       [](const std::string& lock, const std::string& elsewhere) {
         ::chmod(elsewhere.c_str(), 0600);
         ::link(elsewhere.c_str(), lock.c_str());
       }},
      {"a symbolic link to another file",
       [](const std::string& lock, const std::string& elsewhere) {
         ::symlink(elsewhere.c_str(), lock.c_str());
       }},
      {"a file others may read",
       [](const std::string& lock, const std::string&) {
         ::close(::open(lock.c_str(), O_WRONLY | O_CREAT, 0644));
         ::chmod(lock.c_str(), 0644);
       }},
      {"a recovery folder others may enter",
       [](const std::string& lock, const std::string&) {
         ::chmod(lock.substr(0, lock.rfind('/')).c_str(), 0755);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir.path() + "state/Kelvaro/recovery/";
    ASSERT_EQ(::mkdir((dir.path() + "state").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir.path() + "state/Kelvaro").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string elsewhere = dir.WriteFile("elsewhere", "not a lock file");
    ::chmod(elsewhere.c_str(), 0644);
    for (int i = 0; i < 256; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "holds-%02x", i);
      c.plant(folder + name, elsewhere);
    }
    struct stat before;
    ASSERT_EQ(::stat(elsewhere.c_str(), &before), 0);
    ScopedEnvironment state("XDG_STATE_HOME", (dir.path() + "state").c_str());

    std::unique_ptr<FileHold> hold;
    const Status s = FileHold::TryHold(a_, &hold);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(hold, nullptr);
    EXPECT_FALSE(s.path().empty());
    struct stat after;
    ASSERT_EQ(::stat(elsewhere.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(TempDir::ReadFile(elsewhere), "not a lock file");
  }
}

// Many holds at once land in many lock files; each is still kept from other
// processes, and giving back some frees exactly those.
TEST_F(FileHoldTest, ManyHoldsEachKeepTheirFileAndGoBackAlone) {
  constexpr int kFiles = 3000;
  std::vector<FileIdentity> identities(kFiles);
  std::vector<std::unique_ptr<FileHold>> holds(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    identities[i].device = 7;
    identities[i].inode = 5000 + static_cast<std::uint64_t>(i);
    identities[i].generation = static_cast<std::uint64_t>(i) * 31;
    ASSERT_TRUE(FileHold::TryHold(identities[i], &holds[i]).ok());
    ASSERT_NE(holds[i], nullptr);
  }
  for (int i = 0; i < kFiles; i += 2) holds[i].reset();

  // One child looks at all of them: it exits with the first index whose
  // hold it got wrong, or 255 when every one was as expected.
  const pid_t child = ::fork();
  if (child == 0) {
    for (int i = 0; i < kFiles; ++i) {
      std::unique_ptr<FileHold> hold;
      if (!FileHold::TryHold(identities[i], &hold).ok()) ::_exit(254);
      if ((hold != nullptr) != (i % 2 == 0)) ::_exit(i % 250);
    }
    ::_exit(255);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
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
