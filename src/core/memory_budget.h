// How much memory a run may use for what it keeps in memory at once: the
// distinct lines of dedupe and common lines, the keys and lines of a sort.
// What outgrows it goes to the temp folder. The default is a quarter of the
// machine's physical memory, at most 4 GiB and at least 16 MiB, and never
// more than the limits the process runs under leave room for (its address
// space and data limits, its memory cgroup's); the KELVARO_MEMORY_BUDGET
// environment variable ("64M", "2G", "500000") or a front end's own setting
// replaces it, so that tests can make it small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

// The budget in bytes: what SetMemoryBudget set, else the environment
// variable, else the default.
std::size_t MemoryBudget();

// Sets the budget for the rest of the process; 0 restores the default.
void SetMemoryBudget(std::size_t bytes);

// "64M", "2g", "1500k", "4096": a count of bytes with an optional binary
// suffix; nullopt for anything else, zero included.
std::optional<std::size_t> ParseMemorySize(std::string_view text);

// The memory a process may have, in bytes; 0 for a limit there is none of,
// or that could not be read.
struct MemoryLimits {
  std::uint64_t physical = 0;
  std::uint64_t address_space = 0;  // RLIMIT_AS
  std::uint64_t data = 0;           // RLIMIT_DATA
  // The smallest memory.max, memory.high (cgroup v2) or
  // memory.limit_in_bytes (v1) of the process's cgroup and those above it.
  std::uint64_t cgroup = 0;

  // The smallest of the address-space and data limits, which count what is
  // reserved and not only what is used; 0 when neither is set.
  std::uint64_t Reserved() const;
};

// This process's limits, read once.
const MemoryLimits& ProcessMemoryLimits();

// The default budget under `limits`: a quarter of physical memory, at most
// half of what the cgroup's limit leaves beside the program itself, and at
// most a third of what the address-space and data limits leave beside its
// code, libraries, thread stacks and the allocator's reservations, which
// they count as well; within [16 MiB, 4 GiB].
std::size_t DefaultMemoryBudget(const MemoryLimits& limits);

// The files whose limits bound the memory of the process whose
// /proc/self/cgroup reads `proc_self_cgroup`, under the cgroup file system
// at `root` (normally /sys/fs/cgroup): for its v2 cgroup ("0::/path") and
// each one above it memory.max and memory.high, for its v1 memory cgroup
// ("N:memory:/path" or a list of controllers holding memory) and each one
// above it memory/.../memory.limit_in_bytes. A cgroup namespace can show a
// path that is not there under `root`; its parents, which are, still count.
std::vector<std::string> CgroupLimitFiles(std::string_view proc_self_cgroup, std::string_view root);

// The limit a cgroup memory file holds: nullopt for "max", for a value too
// large to be a limit (v1 writes "no limit" as about 2^63), and for text that
// is no number.
std::optional<std::uint64_t> ParseCgroupMemoryLimit(std::string_view text);

// The smallest limit in `files`, each read by `read` (nullopt: no such
// file); 0 when none holds one.
std::uint64_t CgroupMemoryLimit(
    const std::vector<std::string>& files,
    const std::function<std::optional<std::string>(const std::string& path)>& read);

}  // namespace kelvaro
