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

// Every line goes through the transform and is ended with the line end it
// is written with: the CR before an LF stays the line's text in an LF file
// written with LF, and goes with the line end otherwise.
TEST(RewriteLines, TransformsEveryLineAndEndsEachWithItsLineEnd) {
  const struct {
    const char* name;
    LineEnds ends;
    std::string after;
  } cases[] = {
      {"crlf file", {LineEnd::kCrLf, LineEnd::kCrLf}, "a!\r\nc!\r\n"},
      {"lf file", {LineEnd::kLf, LineEnd::kLf}, "a!\nb\r!\nc!\n"},
      {"lf file written crlf", {LineEnd::kLf, LineEnd::kCrLf}, "a!\r\nc!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::WorkFolder work_folder(dir.path());
    std::string path = dir.WriteFile("f", "a\nb\r\nc");
    Status s = RewriteLines(FileSystem::Default(), path, LineForm::kAnsi, c.ends,
                            [](const std::u16string& line, LineWriter& out) {
                              return line == u"b" ? Status::OK() : out.WriteLine(line + u"!");
                            });
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(TempDir::ReadFile(path), c.after);
  }
}

TEST(RewriteLines, AFailureLeavesTheTargetAsItWas) {
  TempDir dir;
  testing::WorkFolder work_folder(dir.path());
  const std::string old_bytes(3 << 20, 'x');  // several writer buffers of lines
  std::string path = dir.WriteFile("f", old_bytes);
  auto copy = [](const std::u16string& line, LineWriter& out) { return out.WriteLine(line); };

  FaultyFileSystem fs;
  fs.FailWritesFrom(2);
  EXPECT_FALSE(RewriteLines(&fs, path, LineForm::kAnsi, LineEnds{}, copy).ok());
  EXPECT_EQ(TempDir::ReadFile(path), old_bytes);

  Status refused = RewriteLines(
      FileSystem::Default(), path, LineForm::kAnsi, LineEnds{},
      [](const std::u16string&, LineWriter&) { return Status::IOError("stop", "here"); });
  EXPECT_EQ(refused.path(), "here");
  EXPECT_EQ(TempDir::ReadFile(path), old_bytes);

  EXPECT_TRUE(work_folder.Empty()) << "work file left behind";
}

}  // namespace
}  // namespace kelvaro
