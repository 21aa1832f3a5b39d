/*
 * Checks BackwardScan, which looks for a separator from the end of a file toward its start,
 * reading through a window of limited size. The random searches are compared with PlainFindLast, a
 * reference working on the whole content in memory, and each match found becomes the upper bound
 * of the next search. The other cases copy ranges out through a callback, replace the path under
 * an open scan, and make opening fail.
 */
#include "core/backward_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "core/file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::TempDir;

// With alignment 2, a UTF-16 separator counts only when it starts an even number of bytes after
// the start of the search, so bytes straddling two code units are no match.
struct Separator {
  const char* name;
  std::string bytes;
  std::size_t alignment;
};

// The s suffix keeps the NUL bytes; as a plain literal each UTF-16 entry would end at its first
// NUL.
const Separator kSeparators[] = {
    {"lf", "\n", 1},
    {"crlf", "\r\n", 1},
    {"utf16le_crlf", "\r\0\n\0"s, 2},
    {"utf16be_crlf", "\0\r\0\n"s, 2},
};

// The answer of FindLast written plainly: the last match in [from, before)
// that starts a multiple of the alignment after `from`.
std::uint64_t PlainFindLast(const std::string& bytes, const Separator& sep, std::uint64_t from,
                            std::uint64_t before) {
  // The condition compares o before decrementing it, so the body still sees `from` itself and
  // never runs with a wrapped unsigned value.
  for (std::uint64_t o = before; o-- > from;) {
    // The whole match must end by `before`: CR LF at offsets 4 and 5 is found with before 6 but
    // not with before 5.
    if (o + sep.bytes.size() > before) continue;
    if ((o - from) % sep.alignment != 0) continue;
    if (bytes.compare(o, sep.bytes.size(), sep.bytes) == 0) return o;
  }
  return BackwardScan::kNone;
}

// Every separator found from the end, back to `from`, as a rewrite walks
// them, in random files of the bytes separators are made of, with blocks
// small enough that matches straddle every window edge.
TEST(BackwardScanTest, FindsEveryMatchFromTheEndWhateverTheBlocks) {
  TempDir dir;
  std::mt19937 random(7);
  const std::string symbols = "\r\n\0a"s;
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 60, '\0');
    for (char& c : bytes) c = symbols[random() % symbols.size()];
    const std::string path = dir.WriteFile("f", bytes);
    for (const Separator& sep : kSeparators) {
      const std::size_t block = 8 + random() % 9;
      // Gives 0, 1 or 2, kept within the file's size; 1 puts the two-byte grid on odd file
      // offsets.
      const std::uint64_t from = bytes.empty() ? 0 : random() % 3 % (bytes.size() + 1);
      SCOPED_TRACE("round " + std::to_string(round) + " " + sep.name + " block " +
                   std::to_string(block) + " from " + std::to_string(from));
      std::unique_ptr<BackwardScan> scan;
      ASSERT_TRUE(BackwardScan::Open(FileSystem::Default(), path, &scan, block).ok());
      ASSERT_EQ(scan->size(), bytes.size());
      EXPECT_EQ(scan->head(), bytes.substr(0, 4));
      // Each match lies wholly below `before`, so the bound shrinks every time and the walk ends
      // at kNone.
      for (std::uint64_t before = bytes.size();;) {
        std::uint64_t at = 0;
        ASSERT_TRUE(scan->FindLast(sep.bytes, sep.alignment, from, before, &at).ok());
        ASSERT_EQ(at, PlainFindLast(bytes, sep, from, before)) << "before " << before;
        if (at == BackwardScan::kNone) break;
        before = at;
      }
    }
  }
}

TEST(BackwardScanTest, CopiesRangesInsideAndOutsideItsWindow) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += "line " + std::to_string(i) + "\n";
  const std::string path = dir.WriteFile("f", bytes);
  std::unique_ptr<BackwardScan> scan;
  ASSERT_TRUE(BackwardScan::Open(FileSystem::Default(), path, &scan, 16).ok());
  std::uint64_t at = 0;
  ASSERT_TRUE(scan->FindLast("\n", 1, 0, bytes.size() - 1, &at).ok());
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
      {0, 0}, {0, bytes.size()}, {at, bytes.size()}, {3, 77}, {bytes.size() - 1, bytes.size()}};
  for (const auto& [from, to] : ranges) {
    std::string copied;
    ASSERT_TRUE(scan->CopyRange(from, to,
                                [&](std::string_view piece) {
                                  EXPECT_LE(piece.size(), 16u);
                                  copied += piece;
                                  return Status::OK();
                                })
                    .ok());
    EXPECT_EQ(copied, bytes.substr(from, to - from));
  }
  char byte = 0;
  // The last range copied was the file's final byte, so this read goes back to the other end.
  ASSERT_TRUE(scan->ByteAt(0, &byte).ok());
  EXPECT_EQ(byte, 'l');
}

// The file opened is the file read to the end, though a save renames
// another over its path meanwhile.
TEST(BackwardScanTest, ReadsTheFileItOpened) {
  TempDir dir;
  const std::string path = dir.WriteFile("f", "a\r\nb\r\nc");
  std::unique_ptr<BackwardScan> scan;
  ASSERT_TRUE(BackwardScan::Open(FileSystem::Default(), path, &scan, 8).ok());
  const std::string fresh = dir.WriteFile("save", "the user's save");
  // The rename gives the path new content, while the scan must still deliver the 7 bytes present
  // when it was opened.
  ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
  std::string copied;
  ASSERT_TRUE(scan->CopyRange(0, scan->size(),
                              [&](std::string_view piece) {
                                copied += piece;
                                return Status::OK();
                              })
                  .ok());
  EXPECT_EQ(copied, "a\r\nb\r\nc");
}

TEST(BackwardScanTest, FileThatCannotBeOpenedGivesNoScan) {
  TempDir dir;
  const std::string path = dir.WriteFile("f", "a");
  testing::FaultyFileSystem fs;
  fs.FailReadOf("f");
  std::unique_ptr<BackwardScan> scan;
  EXPECT_FALSE(BackwardScan::Open(&fs, path, &scan).ok());
  EXPECT_EQ(scan, nullptr);
}

}  // namespace
}  // namespace kelvaro
