#include "operations/external_sort.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/codec.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::SmallDisk;
using testing::TempDir;
using testing::WorkFolder;

// Lines in UTF-8 of every length that matters to a batch: short ones, some
// of them repeated, and a few longer than the batches of a small budget.
std::vector<std::string> RandomLines(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  const std::u16string alphabet = u"aAbBzZ09中阿白 ";
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    if (!lines.empty() && random() % 8 == 0) {
      lines.push_back(lines[random() % lines.size()]);
      continue;
    }
    const std::size_t length = random() % 50 == 0 ? 3000 + random() % 3000 : random() % 30;
    std::u16string line;
    for (std::size_t j = 0; j < length; ++j) line += alphabet[random() % alphabet.size()];
    lines.push_back(TextToUtf8(line));
  }
  return lines;
}

class ExternalSortTest : public ::testing::Test {
 protected:
  // The lines in sorted order, and how many runs that took.
  std::vector<std::string> Sorted(const std::vector<std::string>& lines, LineSortOptions options,
                                  std::size_t* runs = nullptr) {
    LineSorter sorter(Charset::Utf8, options);
    for (const std::string& line : lines) {
      const Status s = sorter.Add(line);
      EXPECT_TRUE(s.ok()) << s.ToString();
    }
    std::vector<std::string> sorted;
    const Status s = sorter.Finish([&](std::string_view line) {
      sorted.emplace_back(line);
      return Status::OK();
    });
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (runs != nullptr) *runs = sorter.runs_written();
    return sorted;
  }

  TempDir dir_;
  WorkFolder work_{dir_.path()};
};

// However the lines are cut into batches and runs, and by however many
// threads their keys are made, they come out in one order.
TEST_F(ExternalSortTest, TheOrderIsTheSameForEveryBudgetAndNumberOfThreads) {
  const std::vector<std::string> lines = RandomLines(5, 3000);
  struct Case {
    const char* name;
    std::size_t budget;
    bool runs;  // whether the lines go through runs
  };
  const Case cases[] = {
      {"in memory", std::size_t{64} << 20, false},
      {"through runs", 64 * 1024, true},
      {"through runs merged in several passes", 4 * 1024, true},
  };
  for (const bool descending : {false, true}) {
    LineSortOptions options;
    options.descending = descending;
    options.threads = 1;
    options.memory_budget = std::size_t{64} << 20;
    const std::vector<std::string> reference = Sorted(lines, options);
    ASSERT_EQ(reference.size(), lines.size());
    ASSERT_NE(reference, lines);
    for (const Case& c : cases) {
      for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads" +
                     (descending ? ", descending" : ""));
        options.threads = threads;
        options.memory_budget = c.budget;
        std::size_t runs = 0;
        EXPECT_EQ(Sorted(lines, options, &runs), reference);
        EXPECT_EQ(runs > 0, c.runs);
        EXPECT_TRUE(work_.Empty());
      }
    }
  }
}

// Many lines in memory are merged by several threads at once, each a range
// of keys, into the output or into a run; the order is the one a single
// merge gives, identical lines (which may fall at a range's edge) included.
TEST_F(ExternalSortTest, AMergeSharedAmongThreadsGivesTheOrderOfOne) {
  const std::vector<std::string> lines = RandomLines(11, 140000);
  for (const bool descending : {false, true}) {
    LineSortOptions options;
    options.descending = descending;
    options.memory_budget = std::size_t{256} << 20;
    options.threads = 1;
    const std::vector<std::string> reference = Sorted(lines, options);
    for (const unsigned threads : {2u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (descending ? ", descending" : ""));
      options.threads = threads;
      options.memory_budget = std::size_t{256} << 20;
      EXPECT_TRUE(Sorted(lines, options) == reference);
      // The lines go to runs in two halves, each merged by the threads.
      options.memory_budget = std::size_t{56} << 20;
      std::size_t runs = 0;
      EXPECT_TRUE(Sorted(lines, options, &runs) == reference);
      EXPECT_GT(runs, 0u);
      EXPECT_TRUE(work_.Empty());
    }
  }
}

// The room is asked before the first run is written; without it nothing is
// written and the message names the folder.
TEST_F(ExternalSortTest, AFolderWithoutRoomForTheRunsStopsTheSortBeforeAnyIsWritten) {
  SmallDisk disk(/*free_bytes=*/100 * 1024);
  LineSortOptions options;
  options.memory_budget = 16 * 1024;
  options.space = &disk;
  const std::vector<std::string> lines = RandomLines(7, 3000);
  std::uint64_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  options.file_size = size;
  LineSorter sorter(Charset::Utf8, options);
  Status s;
  for (const std::string& line : lines) {
    s = sorter.Add(line);
    if (!s.ok()) break;
  }
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.what().starts_with("临时文件夹空间不足：" + work_.path() + "（排序需要约 "))
      << s.what();
  EXPECT_TRUE(s.what().ends_with("，只有 0 MB 可用）")) << s.what();
  EXPECT_EQ(sorter.runs_written(), 0u);
  EXPECT_TRUE(work_.Empty());
  // The failure stays.
  EXPECT_FALSE(sorter.Add("a").ok());
  EXPECT_FALSE(sorter.Finish([](std::string_view) { return Status::OK(); }).ok());
}

}  // namespace
}  // namespace kelvaro
