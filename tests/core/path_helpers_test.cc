/*
 * Checks how paths are cut into folder, extension and base name, which environment variable
 * supplies the temporary folder, and that the program's own folder holds the running binary. The
 * cutting test compares strings from a table. The temporary-folder test creates real files and
 * folders and sets the variables afresh for each row, while its fixture saves the old values
 * beforehand and restores them afterwards.
 */
#include "core/path_helpers.h"

#include <errno.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

struct PartsCase {
  std::string path;
  std::string folder;
  // A path with no dot at all comes back whole, so "list" gives "list" and "/data/" gives
  // "/data/".
  std::string extension;
  std::string base_name;
};

TEST(PathHelpersTest, CutsPathIntoFolderExtensionAndBaseName) {
  const std::vector<PartsCase> cases = {
      {"/data/list.txt", "/data/", ".txt", "list"},
      {"a.b.txt", "", ".txt", "a.b"},
      {"list", "", "list", "list"},
      {"/", "/", "/", ""},
      {"/data/", "/data/", "/data/", ""},
      {"/data/.profile", "/data/", ".profile", ""},
      {"/data/archive.", "/data/", ".", "archive"},
      // A dot in a folder name is not an extension of the file, but
      // ExtensionPart still cuts at the last dot of the whole path.
      {"/data.d/list", "/data.d/", ".d/list", "list"},
      {"/数据/文件.文本", "/数据/", ".文本", "文件"},
  };
  for (const PartsCase& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtensionPart(c.path), c.extension) << c.path;
    EXPECT_EQ(BaseNamePart(c.path), c.base_name) << c.path;
  }
}

// Sets the temporary-folder variables for one test and puts the old values back.
class GetTempFolderTest : public ::testing::Test {
 protected:
  // saved_ and the row values in the test are matched to this array by index, so the three must
  // keep the same order.
  static constexpr const char* kNames[] = {"tmp", "temp", "TMPDIR"};

  GetTempFolderTest() {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // An unset variable is kept apart from one set to an empty string, so the destructor can
      // restore either. The copy is made before unsetenv, which may invalidate the pointer.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~GetTempFolderTest() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }

  std::vector<std::optional<std::string>> saved_;
  kelvaro::testing::TempDir dir_;
};

TEST_F(GetTempFolderTest, TakesFirstVariableNamingAFolder) {
  ASSERT_TRUE(FileSystem::Default()->CreateFolder(dir_.path() + "one").ok());
  ASSERT_TRUE(FileSystem::Default()->CreateFolder(dir_.path() + "two").ok());
  const std::string file = dir_.WriteFile("file", "x");
  const std::string one = dir_.path() + "one";
  const std::string two = dir_.path() + "two/";

  struct Case {
    const char* what;
    const char* tmp;
    const char* temp;
    const char* tmpdir;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"tmp without final slash", one.c_str(), nullptr, nullptr, one + "/"},
      {"tmp first", one.c_str(), two.c_str(), nullptr, one + "/"},
      {"temp after missing tmp", "/no/such/folder", one.c_str(), nullptr, one + "/"},
      {"temp with final slash", nullptr, two.c_str(), nullptr, two},
      {"a file is no folder", file.c_str(), nullptr, two.c_str(), two},
      {"empty value skipped", "", "", one.c_str(), one + "/"},
      {"nothing set", nullptr, nullptr, nullptr, "/tmp/"},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.tmp, c.temp, c.tmpdir};
    for (int i = 0; i < 3; ++i) {
      // Null means unset, and the variable has to be removed because the row before may have set
      // it: "nothing set" follows a row that put a folder in TMPDIR.
      if (values[i]) {
        setenv(kNames[i], values[i], 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
    EXPECT_EQ(GetTempFolder(), c.expected) << c.what;
  }
}

TEST(ProgramFolderTest, HoldsTheRunningProgram) {
  const std::string folder = ProgramFolder();
  // front() and back() are undefined on an empty string, so the test must stop here.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(FileSystem::Default()->FileExists(folder + program_invocation_short_name)) << folder;
}

}  // namespace
}  // namespace kelvaro
