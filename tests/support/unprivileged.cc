/*
 * Runs a check in a forked child that gives up root first, and hands its exit code to the parent.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kelvaro::testing {

int RunUnprivileged(const std::function<int()>& check) {
  pid_t child = ::fork();
  if (child < 0) return kCannotDropPrivileges;
  if (child == 0) {
    // The uid goes last: without root the process could no longer change its groups or gid.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      _exit(kCannotDropPrivileges);
    }
    // _exit keeps the child from running the parent's exit handlers.
    _exit(check());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return kCannotDropPrivileges;
  // A child that crashed is a failed check, never a skipped one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

void OpenToEveryone(const std::string& folder) { ::chmod(folder.c_str(), 0755); }

}  // namespace kelvaro::testing
