// How much memory a run may use for what it keeps in memory at once: the
// distinct lines of dedupe and common lines, the keys and lines of a sort.
// What outgrows it goes to the temp folder. The default is a quarter of the
// machine's physical memory, at most 4 GiB and at least 16 MiB; the
// KELVARO_MEMORY_BUDGET environment variable ("64M", "2G", "500000") or a
// front end's own setting replaces it, so that tests can make it small.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvaro {

// The budget in bytes: what SetMemoryBudget set, else the environment
// variable, else the default.
std::size_t MemoryBudget();

// Sets the budget for the rest of the process; 0 restores the default.
void SetMemoryBudget(std::size_t bytes);

// "64M", "2g", "1500k", "4096": a count of bytes with an optional binary
// suffix; nullopt for anything else, zero included.
std::optional<std::size_t> ParseMemorySize(std::string_view text);

}  // namespace kelvaro
