#include "core/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvaro {
namespace {

TEST(MemoryBudgetTest, SizesParse) {
  struct Case {
    const char* text;
    std::optional<std::size_t> bytes;
  };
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
  SetMemoryBudget(0);
  ::setenv("KELVARO_MEMORY_BUDGET", "nonsense", 1);
  const std::size_t fallback = MemoryBudget();
  EXPECT_GE(fallback, std::size_t{16} << 20);
  EXPECT_LE(fallback, std::size_t{4096} << 20);
  ::unsetenv("KELVARO_MEMORY_BUDGET");
}

}  // namespace
}  // namespace kelvaro
