/*
 * Works out how many bytes a run may keep in memory. A budget set by the program wins, then one
 * parsed from the environment, then a default computed from the limits of the machine and the
 * process. Those limits are gathered once from sysconf, getrlimit and the cgroup files, and the
 * default keeps the smallest share that any of them allows. Throughout, 0 stands for "no limit
 * known" or "nothing set", so limits are combined with SmallestSet and not with a plain minimum.
 */
#include "core/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelvaro {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kMinimum = 16 * kMiB;
constexpr std::size_t kMaximum = 4096 * kMiB;
// What the program needs beside its budget: under a cgroup, its resident
// code and buffers; under an address-space limit, also its libraries' whole
// mappings, its threads' stacks and the allocator's arenas.
constexpr std::uint64_t kResidentReserve = 64 * kMiB;
constexpr std::uint64_t kReservedReserve = 128 * kMiB;
// A cgroup without a limit reads as "max" in v2 and as about 2^63 in v1.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

std::atomic<std::size_t> chosen_budget{0};

// The soft limit, which is the one the kernel enforces. Failure and "unlimited" both come back as
// 0, so callers need a single test.
std::uint64_t RlimitOf(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// An empty file gives an empty string, not nullopt: inserting nothing sets failbit on `text`,
// while only `in` is checked.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

MemoryLimits ReadProcessLimits() {
  MemoryLimits limits;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it can't tell; physical then stays 0 and DefaultMemoryBudget starts
  // from 256 MiB.
  if (pages > 0 && page_size > 0) {
    limits.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }
  limits.address_space = RlimitOf(RLIMIT_AS);
  limits.data = RlimitOf(RLIMIT_DATA);
  if (std::optional<std::string> cgroup = ReadSmallFile("/proc/self/cgroup")) {
    limits.cgroup = CgroupMemoryLimit(CgroupLimitFiles(*cgroup, "/sys/fs/cgroup"), ReadSmallFile);
  }
  return limits;
}

// A plain std::min would let an unset 0 win over a real limit: SmallestSet(0, 512) is 512.
std::uint64_t SmallestSet(std::uint64_t a, std::uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// `path` and each folder above it, the root ("") last.
std::vector<std::string> PathAndParents(std::string_view path) {
  std::vector<std::string> paths;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  for (;;) {
    // Added before the test for empty, so that the root is listed too: "/a/b" gives "/a/b", "/a"
    // and "", while "/" gives only "".
    paths.emplace_back(path);
    if (path.empty()) break;
    const std::size_t slash = path.rfind('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
  return paths;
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
  // A suffix alone, such as "M", is empty by now. Eighteen digits stay below 10^18, so the loop
  // can't overflow a 64-bit size_t.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  // Compares against the maximum shifted down, because shifting the value up first could lose its
  // high bits unnoticed. "64M" passes as 64 with shift 20 and returns 67108864.
  if (value == 0 || value > (std::numeric_limits<std::size_t>::max() >> shift)) {
    return std::nullopt;
  }
  return value << shift;
}

std::uint64_t MemoryLimits::Reserved() const { return SmallestSet(address_space, data); }

const MemoryLimits& ProcessMemoryLimits() {
  static const MemoryLimits limits = ReadProcessLimits();
  return limits;
}

// Each known limit can only lower the budget. With 8 GiB physical, a 1 GiB cgroup limit and a 2
// GiB address-space limit, it goes from 2048 MiB to (1024 - 64) / 2 = 480 MiB, and (2048 - 128) /
// 3 = 640 MiB leaves it there.
std::size_t DefaultMemoryBudget(const MemoryLimits& limits) {
  std::uint64_t budget = limits.physical != 0 ? limits.physical / 4 : 256 * kMiB;
  if (limits.cgroup != 0) {
    const std::uint64_t left =
        limits.cgroup > kResidentReserve ? limits.cgroup - kResidentReserve : 0;
    budget = std::min(budget, left / 2);
  }
  if (const std::uint64_t reserved = limits.Reserved(); reserved != 0) {
    const std::uint64_t left = reserved > kReservedReserve ? reserved - kReservedReserve : 0;
    budget = std::min(budget, left / 3);
  }
  // A limit smaller than its reserve makes the budget 0 above; the lower bound then lifts it to 16
  // MiB.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(budget, kMinimum, kMaximum));
}

std::vector<std::string> CgroupLimitFiles(std::string_view proc_self_cgroup,
                                          std::string_view root) {
  std::vector<std::string> files;
  const std::string base(root);
  std::istringstream lines{std::string(proc_self_cgroup)};
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-ID:controller-list:path; the path may hold ':' itself.
    const std::size_t first = line.find(':');
    if (first == std::string::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view hierarchy = std::string_view(line).substr(0, first);
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    const std::string_view path = std::string_view(line).substr(second + 1);
    // The v2 line. "0::/app" under "/sys/fs/cgroup" gives memory.max and memory.high in
    // /sys/fs/cgroup/app, then in /sys/fs/cgroup.
    if (hierarchy == "0" && controllers.empty()) {
      for (const std::string& folder : PathAndParents(path)) {
        files.push_back(base + folder + "/memory.max");
        files.push_back(base + folder + "/memory.high");
      }
      continue;
    }
    bool memory = false;
    // Compares whole list items, so "cpu,memory" matches but a longer name containing "memory"
    // does not. After the last item `at` is one past the size, which ends the loop.
    for (std::size_t at = 0; at <= controllers.size();) {
      std::size_t comma = controllers.find(',', at);
      if (comma == std::string_view::npos) comma = controllers.size();
      memory = memory || controllers.substr(at, comma - at) == "memory";
      at = comma + 1;
    }
    if (!memory) continue;
    for (const std::string& folder : PathAndParents(path)) {
      files.push_back(base + "/memory" + folder + "/memory.limit_in_bytes");
    }
  }
  return files;
}

std::optional<std::uint64_t> ParseCgroupMemoryLimit(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // Nineteen digits stay below 10^19 and so fit in 64 bits; v1's "no limit" value has nineteen and
  // must get through to the comparison with kNoLimit.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value >= kNoLimit) return std::nullopt;
  return value;
}

std::uint64_t CgroupMemoryLimit(
    const std::vector<std::string>& files,
    const std::function<std::optional<std::string>(const std::string& path)>& read) {
  std::uint64_t smallest = 0;
  for (const std::string& file : files) {
    const std::optional<std::string> text = read(file);
    // Files that can't be read are skipped, as are those without a limit, so one missing folder
    // doesn't hide a parent's limit.
    if (!text) continue;
    if (const std::optional<std::uint64_t> limit = ParseCgroupMemoryLimit(*text)) {
      smallest = SmallestSet(smallest, *limit);
    }
  }
  return smallest;
}

std::size_t MemoryBudget() {
  const std::size_t chosen = chosen_budget.load(std::memory_order_relaxed);
  if (chosen != 0) return chosen;
  // Looked up on each call while nothing is set. Text that doesn't parse falls through to the
  // default, and a parsed value is not clamped to the default's range.
  if (const char* variable = std::getenv("KELVARO_MEMORY_BUDGET")) {
    if (std::optional<std::size_t> bytes = ParseMemorySize(variable)) return *bytes;
  }
  static const std::size_t fallback = DefaultMemoryBudget(ProcessMemoryLimits());
  return fallback;
}

// Relaxed order is enough because the number stands alone and publishes no other data.
void SetMemoryBudget(std::size_t bytes) { chosen_budget.store(bytes, std::memory_order_relaxed); }

}  // namespace kelvaro
