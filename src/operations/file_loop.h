// The walk over the listed files that the operations share: the hourglass,
// the progress before each file, a stop between files, and the first failure
// told with the file's name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "core/status.h"
#include "operations/operation.h"

namespace kelvaro {

// What became of one listed file: done (a skipped file too), failed, or the
// run refused by a setting read again before the file (the message, if any,
// has been shown).
struct FileStep {
  // Implicit, so that a step that only ever succeeds or fails returns its
  // Status.
  FileStep(Status s) : status(std::move(s)) {}
  static FileStep Refused() {
    FileStep step{Status::OK()};
    step.refused = true;
    return step;
  }

  Status status;
  bool refused = false;
};

struct FileLoop {
  // The hourglass is shown from before the first file until the loop ends.
  // Without it, a stop and a failure still turn it off (StopRun,
  // ReportFailure), as every ending of a run does.
  bool busy = true;
  // Called once the hourglass is on, before the first file, for what the
  // whole run shares: a failure ends the run with
  // ReportFailure, the failure told as it is.
  std::function<Status()> before_first;
  // Called once the loop is left, with the ending it is about to make
  // (kStopped, kFailed, kRefused or kCompleted), before that ending's own
  // host calls: the place to put back a caption or hand over a result that
  // every ending shows.
  std::function<void(OperationResult ending)> before_ending;
};

// Called for run.files[index], named `path`, after the file was shown as the
// current one.
using PerFile = std::function<FileStep(const std::string& path, std::size_t index)>;

// Walks run.files in list order, after loop.before_first. Before each file,
// a stop asked for by the user ends the run with StopRun; a file that is not
// there or not a regular file is recorded in run.skipped and never handed to
// `per_file`, and one that cannot be reached ends the run with ReportFailure
// (TakeListedFile); a failed step ends it with ReportFailure, the failure
// told as one of the file (AsFailureOf); a refused step ends it with
// kRefused, the hourglass turned off. After the last file the hourglass is
// turned off and the result is kCompleted.
OperationResult ForEachListedFile(RunContext& run, const FileLoop& loop, const PerFile& per_file);

}  // namespace kelvaro
