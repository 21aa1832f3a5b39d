// Runs a check in a child process as an unprivileged user, so that the
// kernel's permission checks apply even when the tests run as root (CI does).
#pragma once

#include <functional>
#include <string>

namespace kelvaro::testing {

inline constexpr int kCannotDropPrivileges = 125;

// Forks; the child drops to uid/gid 65534 when it is root, runs `check` and
// exits with its result. Returns that exit code, 126 when the child crashed,
// or kCannotDropPrivileges.
// Paths the child uses must be reachable by "nobody" (see OpenToEveryone).
int RunUnprivileged(const std::function<int()>& check);

// Makes a TempDir folder traversable and readable by everyone, so the child
// can reach the files a test made in it.
void OpenToEveryone(const std::string& folder);

}  // namespace kelvaro::testing
