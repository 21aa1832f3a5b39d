#include "core/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kelvaro {
namespace {

// Paths relative to the current folder, which the test moves into a folder
// of its own: "a.txt" exists, "link.txt" is a link to it, "b.txt" exists,
// "sub/" is a folder, nothing else exists.
TEST(SameFileTest, ComparesIdentitiesAndNamesYetToBeMade) {
  testing::TempDir dir;
  dir.WriteFile("a.txt", "a");
  dir.WriteFile("b.txt", "b");
  ASSERT_EQ(::symlink((dir.path() + "a.txt").c_str(), (dir.path() + "link.txt").c_str()), 0);
  ASSERT_EQ(::mkdir((dir.path() + "sub").c_str(), 0700), 0);
  std::string previous(4096, '\0');
  ASSERT_NE(::getcwd(previous.data(), previous.size()), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);

  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"one_file_two_spellings", "a.txt", dir.path() + "a.txt", true},
      {"a_link_and_its_target", "link.txt", "./a.txt", true},
      {"two_files", "a.txt", "b.txt", false},
      {"only_one_exists", "a.txt", "new.txt", false},
      {"bare_name_beside_dot_slash", "new.txt", "./new.txt", true},
      {"bare_name_beside_full_path", "new.txt", dir.path() + "new.txt", true},
      {"other_folder", "new.txt", "sub/new.txt", false},
      {"other_name", "new.txt", "other.txt", false},
      {"folder_that_does_not_exist", "gone/new.txt", "gone/new.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSameFile(c.a, c.b), c.same);
    EXPECT_EQ(IsSameFile(c.b, c.a), c.same);
  }
  ASSERT_EQ(::chdir(previous.c_str()), 0);
}

}  // namespace
}  // namespace kelvaro
