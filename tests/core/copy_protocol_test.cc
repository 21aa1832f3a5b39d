// The steps of a copy over a file that recovery relies on: the record names
// source and target as the copy opened them, and the old length stays until
// new bytes are written. A new file has no record: it gets its name only
// once it is complete, and never the name of a file someone else put there.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/recovery.h"
#include "core/replace_journal.h"
#include "core/target_watch.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kelvaro {
namespace {

using testing::TempDir;

std::vector<ReplaceRecord> Records() {
  FileSystem* fs = FileSystem::Default();
  std::vector<std::string> names;
  std::vector<ReplaceRecord> records;
  fs->ListFolder(RecoveryFolderPath(), &names);
  for (const std::string& name : names) {
    if (!name.starts_with(kRecordPrefix)) continue;
    std::string bytes;
    ReplaceRecord record;
    if (ReadFileToString(fs, RecoveryFolderPath() + name, &bytes).ok() &&
        ParseReplaceRecord(bytes, &record).ok()) {
      records.push_back(record);
    }
  }
  return records;
}

class CopyProtocolTest : public ::testing::Test {
 protected:
  void TearDown() override { SetCopyPauseForTesting(nullptr); }

  FileSystem* fs_ = FileSystem::Default();
  TempDir dir_;
};

TEST_F(CopyProtocolTest, TheRecordHoldsTheTargetAsTheCopyOpenedIt) {
  const std::string fresh(100000, 'n');
  const std::string source = dir_.WriteFile("work", fresh);
  struct Case {
    const char* name;
    bool existed;
    std::string old_content;
  };
  const Case cases[] = {
      {"an existing file", true, std::string(5000, 'o')},
      {"an empty existing file", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.path() + "target-" + std::to_string(&c - cases);
    if (c.existed) dir_.WriteFile("target-" + std::to_string(&c - cases), c.old_content);
    FileIdentity from;
    ASSERT_TRUE(fs_->GetFileIdentity(source, &from).ok());
    std::vector<ReplaceRecord> during;
    FileIdentity target_during;
    std::uint64_t size_during = 0;
    SetCopyPauseForTesting([&](const TargetWatch&) {
      during = Records();
      fs_->GetFileIdentity(target, &target_during);
      fs_->GetFileSize(target, &size_during);
    });
    const Status s = fs_->CopyFile(source, target);
    SetCopyPauseForTesting(nullptr);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(TempDir::ReadFile(target), fresh);
    EXPECT_TRUE(Records().empty()) << "the record outlived a complete copy";

    ASSERT_EQ(during.size(), 1u);
    const ReplaceRecord& r = during[0];
    EXPECT_EQ(r.source, source);
    EXPECT_EQ(r.source_device, from.device);
    EXPECT_EQ(r.source_inode, from.inode);
    EXPECT_EQ(r.source_generation, from.generation);
    EXPECT_EQ(r.source_size, fresh.size());
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.target_existed, c.existed);
    EXPECT_EQ(r.target_device, target_during.device);
    EXPECT_EQ(r.target_inode, target_during.inode);
    EXPECT_EQ(r.target_generation, target_during.generation);
    EXPECT_EQ(r.target_old_size, c.old_content.size());
    // Only the first block is written by then, and the room reserved for
    // the rest does not show as a length: a power cut here leaves the old
    // bytes past the new start, never zeros.
    EXPECT_EQ(size_during, std::max<std::uint64_t>(c.old_content.size(), 4096));
  }
}

TEST_F(CopyProtocolTest, ANewFileIsNamedOnlyWhenCompleteAndNeverOverAnother) {
  const std::string fresh(100000, 'n');
  const std::string source = dir_.WriteFile("work", fresh);
  struct Case {
    const char* name;
    bool user_saves_meanwhile;
  };
  const Case cases[] = {{"nobody else", false}, {"the user saves a file of that name", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.path() + "merged-" + std::to_string(&c - cases) + ".txt";
    bool there_during = true;
    std::vector<ReplaceRecord> during;
    SetCopyPauseForTesting([&](const TargetWatch&) {
      there_during = ::access(target.c_str(), F_OK) == 0;
      during = Records();
      if (c.user_saves_meanwhile) {
        dir_.WriteFile("merged-" + std::to_string(&c - cases) + ".txt", "the user's own\n");
      }
    });
    const Status s = fs_->CopyFile(source, target);
    SetCopyPauseForTesting(nullptr);
    EXPECT_FALSE(there_during) << "a half-made file had its name";
    EXPECT_TRUE(during.empty()) << "a new file needs no record";
    if (c.user_saves_meanwhile) {
      EXPECT_FALSE(s.ok());
      EXPECT_EQ(s.path(), target);
      EXPECT_EQ(TempDir::ReadFile(target), "the user's own\n");
    } else {
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(TempDir::ReadFile(target), fresh);
    }
    RecoveryReport report;
    RecoverInterruptedRuns(fs_, &report);
    EXPECT_FALSE(report.told_anything());
  }
}

// Lengths about the first block, which goes to the disk on its own, and
// about a step of the copy, between which the target is looked at.
TEST_F(CopyProtocolTest, EveryLengthIsCopiedWhole) {
  const std::size_t step = std::size_t{8} << 20;
  const std::size_t new_sizes[] = {0, 1, 4095, 4096, 4097, step + 4095, step + 4097};
  const std::size_t old_sizes[] = {0, 10, 4096, 20000};
  for (const std::size_t new_size : new_sizes) {
    std::string fresh(new_size, '\0');
    for (std::size_t i = 0; i < new_size; ++i) fresh[i] = static_cast<char>('a' + i % 23);
    const std::string source = dir_.WriteFile("source", fresh);
    for (const std::size_t old_size : old_sizes) {
      SCOPED_TRACE(std::to_string(new_size) + " over " + std::to_string(old_size));
      const std::string target = dir_.WriteFile("target", std::string(old_size, 'o'));
      const Status s = fs_->CopyFile(source, target);
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_TRUE(TempDir::ReadFile(target) == fresh);
    }
    const std::string created = dir_.path() + "created";
    ASSERT_TRUE(fs_->CopyFile(source, created).ok());
    EXPECT_TRUE(TempDir::ReadFile(created) == fresh);
    ::unlink(created.c_str());
  }
}

// A folder the user may write in but not list cannot be opened to flush
// its names; a new output there is still written, not refused.
TEST_F(CopyProtocolTest, AnOutputInAFolderTheUserMayNotListIsWritten) {
  testing::OpenToEveryone(dir_.path());
  const std::string source = dir_.WriteFile("work", "merged\n");
  ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
  const std::string state = dir_.path() + "state";
  const std::string drop_box = dir_.path() + "drop-box";
  ASSERT_EQ(::mkdir(state.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(state.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(drop_box.c_str(), 0333), 0);
  ASSERT_EQ(::chmod(drop_box.c_str(), 0333), 0);
  const std::string target = drop_box + "/merged.txt";
  const int result = testing::RunUnprivileged([&] {
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    return FileSystem::Default()->CopyFile(source, target).ok() ? 0 : 1;
  });
  if (result == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(TempDir::ReadFile(target), "merged\n");
}

}  // namespace
}  // namespace kelvaro
