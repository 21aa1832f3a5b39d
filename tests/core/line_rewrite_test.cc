/*
 * Runs RewriteLines on real files, once to the end and twice into a failure. The callback gets
 * each line without its terminator and chooses what the writer receives; a failing status from it
 * fails the run. Reading the target back shows new lines after success and the old bytes after a
 * failure.
 */
#include "core/line_rewrite.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;

TEST(RewriteLines, TransformsEveryLineAndEndsEachWithCrLf) {
  TempDir dir;
  testing::WorkFolder work_folder(dir.path());
  std::string path = dir.WriteFile("f", "a\nb\r\nc");
  Status s = RewriteLines(FileSystem::Default(), path, LineForm::kAnsi,
                          [](const std::u16string& line, LineWriter& out) {
                            // Returning OK without writing drops the line.
                            return line == u"b" ? Status::OK() : out.WriteLine(line + u"!");
                          });
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(TempDir::ReadFile(path), "a!\r\nc!\r\n");
}

TEST(RewriteLines, AFailureLeavesTheTargetAsItWas) {
  TempDir dir;
  testing::WorkFolder work_folder(dir.path());
  const std::string old_bytes(3 << 20, 'x');  // several writer buffers of lines
  std::string path = dir.WriteFile("f", old_bytes);
  auto copy = [](const std::u16string& line, LineWriter& out) { return out.WriteLine(line); };

  FaultyFileSystem fs;
  // The first write goes through, so the run fails with output already written.
  fs.FailWritesFrom(2);
  EXPECT_FALSE(RewriteLines(&fs, path, LineForm::kAnsi, copy).ok());
  EXPECT_EQ(TempDir::ReadFile(path), old_bytes);

  Status refused = RewriteLines(
      FileSystem::Default(), path, LineForm::kAnsi,
      [](const std::u16string&, LineWriter&) { return Status::IOError("stop", "here"); });
  // The callback's own status comes back, with its path rather than the target's.
  EXPECT_EQ(refused.path(), "here");
  EXPECT_EQ(TempDir::ReadFile(path), old_bytes);

  EXPECT_TRUE(work_folder.Empty()) << "work file left behind";
}

}  // namespace
}  // namespace kelvaro
