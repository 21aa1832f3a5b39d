// A memory budget of a test's choosing for the lifetime of one object: small,
// so that what outgrows the budget (a sort's runs) happens on small fixtures.
#pragma once

#include <cstddef>

#include "core/memory_budget.h"

namespace kelvaro::testing {

class SmallBudget {
 public:
  explicit SmallBudget(std::size_t bytes = 16 * 1024) { SetMemoryBudget(bytes); }
  ~SmallBudget() { SetMemoryBudget(0); }
  SmallBudget(const SmallBudget&) = delete;
  SmallBudget& operator=(const SmallBudget&) = delete;
};

}  // namespace kelvaro::testing
