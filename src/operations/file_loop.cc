/*
 * Runs the caller's step on the listed files one after another and turns the first thing that cuts
 * the walk short into the run's result; each way out calls `leave` once, ahead of its own host
 * calls.
 */
#include "operations/file_loop.h"

#include "operations/failure_naming.h"
#include "operations/host.h"
#include "operations/skipped_files.h"

namespace kelvaro {

OperationResult ForEachListedFile(RunContext& run, const FileLoop& loop, const PerFile& per_file) {
  const auto leave = [&loop](OperationResult ending) {
    if (loop.before_ending) loop.before_ending(ending);
  };
  if (loop.busy) run.host.SetBusy(true);
  if (loop.before_first) {
    Status s = loop.before_first();
    if (!s.ok()) {
      leave(OperationResult::kFailed);
      return ReportFailure(run, s);
    }
  }
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (!ContinueWithFile(run, i)) {
      leave(OperationResult::kStopped);
      return StopRun(run);
    }
    const std::string& path = run.files[i];
    bool take = false;
    Status s = TakeListedFile(run, path, &take);
    if (!s.ok()) {
      leave(OperationResult::kFailed);
      return ReportFailure(run, s);
    }
    // Indexes keep their place in run.files: with the second of three files not taken, `per_file`
    // gets 0 and 2.
    if (!take) continue;
    FileStep step = per_file(path, i);
    // Tested apart from the status, since Refused() carries an OK status and would pass for a
    // finished file.
    if (step.refused) {
      leave(OperationResult::kRefused);
      if (loop.busy) run.host.SetBusy(false);
      return OperationResult::kRefused;
    }
    if (!step.status.ok()) {
      leave(OperationResult::kFailed);
      return ReportFailure(run, AsFailureOf(step.status, path));
    }
  }
  // An empty list also ends here, as completed.
  leave(OperationResult::kCompleted);
  if (loop.busy) run.host.SetBusy(false);
  return OperationResult::kCompleted;
}

}  // namespace kelvaro
