/*
 * Checks which paths PrivateFolder accepts, using real folders, links and owners below a temporary
 * directory. A table pairs each layout with whether opening it should succeed, and one loop builds
 * the layout, opens the path, then inspects either the open descriptor or the error and the
 * untouched mode. A second test looks at the modes of newly made folders and at opening without
 * creating. Layouts owned by another user need the right to chown, so without it the table stops
 * early.
 */
#include "core/private_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::TempDir;

// Only has to differ from the uid running the test; no account with this number is needed, as
// chown takes any number.
constexpr uid_t kSomeoneElse = 65534;

// Uses lstat, so a link gives its own mode and not its target's. A path that does not exist gives
// 0, because st starts zeroed and the result of the call is not looked at.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A folder is had only when every step to it is ours or root's and no one
// else can change it; the folders made on the way are private.
TEST(PrivateFolder, IsMadeOrFoundOnlyWhereNoOneElseCanHaveMadeIt) {
  struct Case {
    // An empty string returned from here means that ownership could not be changed.
    const char* name;
    // Sets up below `base` (ends with "/") and returns the path to open.
    std::function<std::string(const std::string& base)> setup;
    bool usable;
  };
  const Case cases[] = {
      {"missing, made private", [](const std::string& b) { return b + "a/b/c"; }, true},
      {"present and private",
       [](const std::string& b) {
         ::mkdir((b + "p").c_str(), 0700);
         return b + "p/";
       },
       true},
      {"below a sticky folder anyone may add to",
       [](const std::string& b) {
         ::mkdir((b + "sticky").c_str(), 0777);
         ::chmod((b + "sticky").c_str(), 01777);
         // The chmod above is needed because mkdir's mode is cut by the umask: with 022, 0777
         // would become 0755. Sticky keeps other users from renaming or removing our entry.
         return b + "sticky/mine";
       },
       true},
      {"through our own link in a folder only we can change",
       [](const std::string& b) {
         ::mkdir((b + "real").c_str(), 0700);
         ::symlink("real", (b + "link").c_str());
         return b + "link/inside";
       },
       true},
      {"through a link to an absolute path, then '..'",
       [](const std::string& b) {
         ::mkdir((b + "x").c_str(), 0700);
         ::mkdir((b + "x/y").c_str(), 0700);
         ::symlink((b + "x/y").c_str(), (b + "abs").c_str());
         // Followed step by step, abs leads to x/y and '..' to x, so the folder meant is x/z, not
         // z beside the link.
         return b + "abs/../z";
       },
       true},
      {"the last folder open to others",
       [](const std::string& b) {
         ::mkdir((b + "open").c_str(), 0755);
         ::chmod((b + "open").c_str(), 0755);
         return b + "open";
       },
       false},
      {"the last folder someone else's",
       [](const std::string& b) {
         ::mkdir((b + "theirs").c_str(), 0700);
         if (::chown((b + "theirs").c_str(), kSomeoneElse, kSomeoneElse) != 0) return std::string();
         return b + "theirs";
       },
       false},
      {"an ancestor anyone may write, not sticky",
       [](const std::string& b) {
         ::mkdir((b + "w").c_str(), 0777);
         ::chmod((b + "w").c_str(), 0777);
         ::mkdir((b + "w/mine").c_str(), 0700);
         // The last folder is private, but anyone who may write w could rename it away and put
         // another in its place.
         return b + "w/mine";
       },
       false},
      {"an ancestor someone else's",
       [](const std::string& b) {
         ::mkdir((b + "o").c_str(), 0755);
         ::mkdir((b + "o/mine").c_str(), 0700);
         if (::chown((b + "o").c_str(), kSomeoneElse, kSomeoneElse) != 0) return std::string();
         return b + "o/mine";
       },
       false},
      {"someone else's folder in a sticky one",
       [](const std::string& b) {
         ::mkdir((b + "s").c_str(), 0777);
         ::chmod((b + "s").c_str(), 01777);
         ::mkdir((b + "s/planted").c_str(), 0777);
         ::chmod((b + "s/planted").c_str(), 0777);
         if (::chown((b + "s/planted").c_str(), kSomeoneElse, kSomeoneElse) != 0) {
           return std::string();
         }
         return b + "s/planted/recovery";
       },
       false},
      {"a link in a sticky folder, even our own",
       [](const std::string& b) {
         ::mkdir((b + "t").c_str(), 0777);
         ::chmod((b + "t").c_str(), 01777);
         ::mkdir((b + "t/real").c_str(), 0700);
         ::symlink("real", (b + "t/link").c_str());
         // The link's target is ours and 0700, so only the link's place in a sticky folder can
         // cause the refusal.
         return b + "t/link";
       },
       false},
      {"someone else's link",
       [](const std::string& b) {
         ::mkdir((b + "real2").c_str(), 0700);
         ::symlink("real2", (b + "their-link").c_str());
         // lchown changes the link itself; chown would follow it and give real2 away instead.
         if (::lchown((b + "their-link").c_str(), kSomeoneElse, kSomeoneElse) != 0) {
           return std::string();
         }
         return b + "their-link";
       },
       false},
      {"the last step a file",
       [](const std::string& b) {
         const int fd = ::open((b + "file").c_str(), O_WRONLY | O_CREAT, 0600);
         ::close(fd);
         return b + "file";
       },
       false},
      {"a relative path", [](const std::string&) { return std::string("relative/folder"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Keeps the base private whatever the umask, so that the result depends on the layout alone.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    const std::string path = c.setup(dir.path());
    if (path.empty()) GTEST_SKIP() << "cannot give a file to another user here";
    // Taken before Open, for the comparison after a refusal. For s/planted/recovery it is 0, so a
    // folder made there despite the refusal would show too.
    const mode_t before = ModeOf(path);
    PrivateFolder folder;
    const Status s = PrivateFolder::Open(path, &folder);
    EXPECT_EQ(s.ok(), c.usable) << s.ToString();
    EXPECT_EQ(folder.is_open(), c.usable);
    if (c.usable) {
      struct stat st;
      // Asks the descriptor, so the checks are on the folder really opened.
      ASSERT_EQ(::fstat(folder.fd(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 077, 0u);
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_TRUE(folder.path().ends_with("/"));
    } else {
      EXPECT_FALSE(s.what().empty());
      EXPECT_FALSE(s.path().empty());
      // Reported, never repaired.
      EXPECT_EQ(ModeOf(path), before);
    }
  }
}

// Every folder made on the way is private, not only the last.
TEST(PrivateFolder, FoldersItMakesArePrivate) {
  TempDir dir;
  PrivateFolder folder;
  ASSERT_TRUE(PrivateFolder::Open(dir.path() + "state/Kelvaro/recovery", &folder).ok());
  for (const char* made : {"state", "state/Kelvaro", "state/Kelvaro/recovery"}) {
    EXPECT_EQ(ModeOf(dir.path() + made), 0700u) << made;
  }
  PrivateFolder missing;
  // OpenExisting reports a missing folder as not found, and the lstat below confirms that it did
  // not make one.
  EXPECT_TRUE(PrivateFolder::OpenExisting(dir.path() + "other", &missing).IsNotFound());
  struct stat st;
  EXPECT_NE(::lstat((dir.path() + "other").c_str(), &st), 0);
}

}  // namespace
}  // namespace kelvaro
