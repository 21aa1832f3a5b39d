#include "core/place_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

// A file of `size` bytes, each telling where it lies, read as a file is:
// a read past its end fails.
class FakeFile {
 public:
  explicit FakeFile(std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) bytes_ += static_cast<char>(i * 7 + i / 251);
  }
  PlaceReader::Read Reader() {
    return [this](std::uint64_t offset, std::uint64_t size, const PlaceReader::Put& put) {
      ++reads_;
      if (offset + size > bytes_.size())
        return Status::IOError("读取失败：文件在读取时变短了", "f");
      // In blocks, as a file gives them.
      for (std::uint64_t at = offset; at < offset + size; at += 4096) {
        Status s = put(
            std::string_view(bytes_).substr(at, std::min<std::uint64_t>(4096, offset + size - at)));
        if (!s.ok()) return s;
      }
      return Status::OK();
    };
  }
  const std::string& bytes() const { return bytes_; }
  int reads() const { return reads_; }

 private:
  std::string bytes_;
  int reads_ = 0;
};

std::string CopyOf(PlaceReader& places, std::uint64_t offset, std::uint64_t bytes, Status* s) {
  std::string got;
  *s = places.Copy(offset, bytes, [&got](std::string_view piece) {
    got.append(piece);
    return Status::OK();
  });
  return got;
}

// Ranges in the order of their offsets, short and long, across the windows'
// ends, empty ones and the last bytes of the file: each comes back whole.
TEST(PlaceReaderTest, GivesEveryRangeItsBytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  FakeFile file(3 * kMiB + 17);
  PlaceReader places(file.Reader(), file.bytes().size());
  struct Range {
    std::uint64_t offset;
    std::uint64_t bytes;
  };
  const std::vector<Range> ranges = {
      {0, 0},           {0, 100},           {102, 3},           {kMiB - 10, 20},    {kMiB + 5, 0},
      {kMiB + 7, kMiB}, {2 * kMiB + 9, 40}, {3 * kMiB - 1, 18}, {3 * kMiB + 17, 0},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(std::to_string(range.offset) + "+" + std::to_string(range.bytes));
    Status s;
    EXPECT_EQ(CopyOf(places, range.offset, range.bytes, &s),
              file.bytes().substr(range.offset, range.bytes));
    EXPECT_TRUE(s.ok()) << s.what();
  }
}

// A million short lines cost a read per window, not one per line.
TEST(PlaceReaderTest, ShortLinesShareTheirWindow) {
  FakeFile file(std::size_t{4} << 20);
  PlaceReader places(file.Reader(), file.bytes().size());
  Status s;
  for (std::uint64_t offset = 0; offset + 3 <= file.bytes().size() && s.ok(); offset += 4) {
    const std::string got = CopyOf(places, offset, 3, &s);
    if (got != file.bytes().substr(offset, 3)) ADD_FAILURE() << "at " << offset;
  }
  EXPECT_TRUE(s.ok()) << s.what();
  EXPECT_LE(file.reads(), 5);
}

// A file that became shorter than its lines fails the copy, and nothing is
// put of the missing line.
TEST(PlaceReaderTest, AFileShorterThanItsLinesFails) {
  FakeFile file(1000);
  PlaceReader places(file.Reader(), 2000);
  Status s;
  EXPECT_EQ(CopyOf(places, 10, 5, &s), "");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.what(), "读取失败：文件在读取时变短了");
}

}  // namespace
}  // namespace kelvaro
