#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"

namespace kelvaro {
namespace {

// Hands out at most three bytes a call, then fails when `fail_at_end`.
class ShortReads : public SequentialFile {
 public:
  ShortReads(std::string bytes, bool fail_at_end)
      : bytes_(std::move(bytes)), fail_at_end_(fail_at_end) {}
  Status Read(std::size_t n, char* scratch, std::size_t* got) override {
    *got = std::min({n, std::size_t{3}, bytes_.size() - at_});
    if (*got == 0 && fail_at_end_) return Status::FromErrno("读取", "f", EIO);
    std::memcpy(scratch, bytes_.data() + at_, *got);
    at_ += *got;
    return Status::OK();
  }

 private:
  std::string bytes_;
  bool fail_at_end_;
  std::size_t at_ = 0;
};

// Short reads are joined into whole blocks; only the last block is short.
TEST(ReadFull, FillsEveryBlockUpToTheEnd) {
  ShortReads file("abcdefghij", false);
  std::vector<std::string> blocks;
  char block[4];
  for (;;) {
    std::size_t got = 0;
    ASSERT_TRUE(ReadFull(&file, sizeof block, block, &got).ok());
    if (got == 0) break;
    blocks.emplace_back(block, got);
  }
  EXPECT_EQ(blocks, (std::vector<std::string>{"abcd", "efgh", "ij"}));
}

TEST(ReadFull, AFailedReadIsReported) {
  ShortReads file("abcde", true);
  char block[8];
  std::size_t got = 0;
  Status s = ReadFull(&file, sizeof block, block, &got);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "f");
}

}  // namespace
}  // namespace kelvaro
