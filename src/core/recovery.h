// What the next start of the program does about a run that was killed: it
// finishes every copy over a file that the run left half-done (the journal of
// replace_journal.h), then removes the work files of runs that are gone.
//
// The window, every kelvaro-cli operation, `undo` and `recover` call it first.
// A replace of a copy of the program that is still alive is left to it.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace kelvaro {

class FileSystem;

struct RecoveryReport {
  // The files whose interrupted copy was finished: they now hold the
  // complete new content.
  std::vector<std::string> finished;
  // The files that could not be finished, each with the reason; a file
  // whose new content is still kept names it in kept_path().
  std::vector<Status> failed;
  // Work files of dead runs that were removed.
  int work_files_removed = 0;

  bool told_anything() const { return !finished.empty() || !failed.empty(); }
};

// Finishes what killed runs of this user left behind. `fs` is the kernel's,
// or a double over it in tests.
void RecoverInterruptedRuns(FileSystem* fs, RecoveryReport* report);

// Whether `name` is the name the program gives its work files
// ("~tmp" and ten letters or digits).
bool IsWorkFileName(const std::string& name);

}  // namespace kelvaro
