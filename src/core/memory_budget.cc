#include "core/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

namespace kelvaro {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kMinimum = 16 * kMiB;
constexpr std::size_t kMaximum = 4096 * kMiB;

std::atomic<std::size_t> chosen_budget{0};

std::size_t DefaultBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 256 * kMiB;
  const std::size_t physical =
      static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
  return std::clamp(physical / 4, kMinimum, kMaximum);
}

}  // namespace

std::optional<std::size_t> ParseMemorySize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t shift = 0;
  switch (text.back()) {
    case 'k':
    case 'K':
      shift = 10;
      break;
    case 'm':
    case 'M':
      shift = 20;
      break;
    case 'g':
    case 'G':
      shift = 30;
      break;
    default:
      break;
  }
  if (shift != 0) text.remove_suffix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value == 0 || value > (std::numeric_limits<std::size_t>::max() >> shift)) {
    return std::nullopt;
  }
  return value << shift;
}

std::size_t MemoryBudget() {
  const std::size_t chosen = chosen_budget.load(std::memory_order_relaxed);
  if (chosen != 0) return chosen;
  if (const char* variable = std::getenv("KELVARO_MEMORY_BUDGET")) {
    if (std::optional<std::size_t> bytes = ParseMemorySize(variable)) return *bytes;
  }
  static const std::size_t fallback = DefaultBudget();
  return fallback;
}

void SetMemoryBudget(std::size_t bytes) { chosen_budget.store(bytes, std::memory_order_relaxed); }

}  // namespace kelvaro
