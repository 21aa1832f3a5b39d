/*
 * Checks how a memory budget is chosen: from a value set in the program, else from an environment
 * variable, else from the machine's limits. The cgroup tests follow the steps behind one of those
 * limits: the text of the process's cgroup file gives a list of limit files, each file's content
 * is parsed, and the smallest limit is kept. The default is then worked out from plain numbers, so
 * the expected budgets do not depend on the machine running the tests.
 */
#include "core/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kelvaro {
namespace {

TEST(MemoryBudgetTest, SizesParse) {
  struct Case {
    const char* text;
    std::optional<std::size_t> bytes;
  };
  // A size is a positive whole number with an optional binary suffix in either case, and nothing
  // may stand between them. The last row is all digits and a valid suffix, but its product, about
  // 10^26, is too large for 64 bits and must be refused instead of wrapping.
  const Case cases[] = {
      {"4096", 4096},
      {"64M", std::size_t{64} << 20},
      {"2g", std::size_t{2} << 30},
      {"1500k", std::size_t{1500} << 10},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"M", std::nullopt},
      {"-5M", std::nullopt},
      {"12 M", std::nullopt},
      {"99999999999999999G", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMemorySize(c.text), c.bytes) << c.text;
}

TEST(MemoryBudgetTest, SetValueWinsOverTheEnvironmentAndZeroRestores) {
  ::setenv("KELVARO_MEMORY_BUDGET", "32M", 1);
  EXPECT_EQ(MemoryBudget(), std::size_t{32} << 20);
  SetMemoryBudget(5000);
  EXPECT_EQ(MemoryBudget(), 5000u);
  // Zero clears the set value. Without this the next call would still give 5000 and the unreadable
  // variable would never be consulted.
  SetMemoryBudget(0);
  ::setenv("KELVARO_MEMORY_BUDGET", "nonsense", 1);
  const std::size_t fallback = MemoryBudget();
  // The fallback depends on the machine, so only its bounds are checked: the 16 MiB least and 4
  // GiB most that the default-budget table also shows.
  EXPECT_GE(fallback, std::size_t{16} << 20);
  EXPECT_LE(fallback, std::size_t{4096} << 20);
  ::unsetenv("KELVARO_MEMORY_BUDGET");
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(MemoryBudgetTest, CgroupFilesAreThoseOfTheProcessAndAboveIt) {
  using Files = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* proc_self_cgroup;
    Files files;
  };
  // Each level from the process's group up to the root adds its files, nearest first:
  // /user.slice/session-1.scope has three levels with two v2 files each, so six. Version 1 has one
  // file per level, under the memory controller's own folder. The controller must match as a whole
  // name, so memoryless gives nothing, and only the first two colons separate fields, so /a:b
  // stays whole.
  const Case cases[] = {
      {"v2",
       "0::/user.slice/session-1.scope\n",
       {"/cg/user.slice/session-1.scope/memory.max", "/cg/user.slice/session-1.scope/memory.high",
        "/cg/user.slice/memory.max", "/cg/user.slice/memory.high", "/cg/memory.max",
        "/cg/memory.high"}},
      {"v2 at the namespace's root", "0::/\n", {"/cg/memory.max", "/cg/memory.high"}},
      {"v1 memory among other controllers",
       "9:name=systemd:/\n8:pids:/\n5:cpu,memory:/jobs/a\n1:cpuset:/\n",
       {"/cg/memory/jobs/a/memory.limit_in_bytes", "/cg/memory/jobs/memory.limit_in_bytes",
        "/cg/memory/memory.limit_in_bytes"}},
      {"v1 beside an empty v2 hierarchy",
       "4:memory:/job\n0::/\n",
       {"/cg/memory/job/memory.limit_in_bytes", "/cg/memory/memory.limit_in_bytes",
        "/cg/memory.max", "/cg/memory.high"}},
      {"a path holding ':'",
       "0::/a:b\n",
       {"/cg/a:b/memory.max", "/cg/a:b/memory.high", "/cg/memory.max", "/cg/memory.high"}},
      {"no memory controller", "3:cpuset:/x\n2:memoryless:/y\n", {}},
      {"not the file's form", "garbage\n\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CgroupLimitFiles(c.proc_self_cgroup, "/cg"), c.files) << c.name;
  }
}

TEST(MemoryBudgetTest, CgroupLimitsParse) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> limit;
  };
  // Unlike a budget, a limit takes no suffix, though a trailing newline is allowed. The long
  // number is 2^63 - 4096, which fits in 64 bits, so it has to be recognised by its size and not
  // by overflow.
  const Case cases[] = {
      {"536870912\n", 536870912}, {"4096", 4096},
      {"max\n", std::nullopt},    {"9223372036854771712\n", std::nullopt},  // v1's "no limit"
      {"", std::nullopt},         {"12k\n", std::nullopt},
      {"-1\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCgroupMemoryLimit(c.text), c.limit) << c.text;
}

TEST(MemoryBudgetTest, TheSmallestCgroupLimitCounts) {
  const std::map<std::string, std::string> contents = {
      {"/cg/job/memory.max", "max\n"},
      {"/cg/job/memory.high", "805306368\n"},
      {"/cg/memory.max", "1073741824\n"},
      {"/cg/memory.high", "oops\n"},
  };
  // Stands in for reading files, so no real cgroup is touched; nullopt means the file is not
  // there.
  auto read = [&](const std::string& path) -> std::optional<std::string> {
    const auto at = contents.find(path);
    if (at == contents.end()) return std::nullopt;
    return at->second;
  };
  // Of the four files, max and oops give no limit, which leaves 768 MiB on the job and 1 GiB above
  // it; the smaller counts even though it comes from memory.high.
  EXPECT_EQ(CgroupMemoryLimit(CgroupLimitFiles("0::/job\n", "/cg"), read), 768 * kMiB);
  // Zero means that no limit was found, whether the files say max, are missing or were never
  // listed.
  EXPECT_EQ(CgroupMemoryLimit({"/cg/job/memory.max", "/cg/missing"}, read), 0u);
  EXPECT_EQ(CgroupMemoryLimit({}, read), 0u);
}

TEST(MemoryBudgetTest, TheDefaultLeavesRoomUnderEveryLimit) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    const char* name;
    MemoryLimits limits;
    std::size_t budget;
  };
  // Each known limit gives a candidate and the smallest wins, held between 16 MiB and 4 GiB. The
  // rows agree with a quarter of physical memory, (limit - 128 MiB) / 3 for address space and
  // data, and (limit - 64 MiB) / 2 for a cgroup: 728 MiB of data gives 600 / 3 = 200, and a 576
  // MiB cgroup gives 512 / 2 = 256. A field left out counts as unknown.
  const Case cases[] = {
      {"a quarter of physical memory", {.physical = 8 * kGiB}, 2 * kGiB},
      {"at most 4 GiB", {.physical = 64 * kGiB}, 4 * kGiB},
      {"physical memory unknown", {}, 256 * kMiB},
      {"an address-space limit", {.physical = 64 * kGiB, .address_space = 512 * kMiB}, 128 * kMiB},
      {"a data limit below the address-space one",
       {.physical = 64 * kGiB, .address_space = 4 * kGiB, .data = 728 * kMiB},
       200 * kMiB},
      {"a cgroup limit", {.physical = 64 * kGiB, .cgroup = 576 * kMiB}, 256 * kMiB},
      {"the cgroup's limit below the address space's",
       {.physical = 64 * kGiB, .address_space = 8 * kGiB, .cgroup = 1 * kGiB},
       480 * kMiB},
      {"physical memory below every limit",
       {.physical = 1 * kGiB, .address_space = 8 * kGiB, .cgroup = 4 * kGiB},
       256 * kMiB},
      {"a limit that leaves nothing still gets the least",
       {.address_space = 100 * kMiB},
       16 * kMiB},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultMemoryBudget(c.limits), c.budget) << c.name;
}

}  // namespace
}  // namespace kelvaro
