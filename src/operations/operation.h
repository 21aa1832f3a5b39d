// The operation contract. An operation validates its settings, walks the
// files in list order and ends in one of three ways.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvaro {

class FileSystem;
class Host;
class OperationSettings;
class RunProgress;
class SkippedFiles;
class Status;

enum class OperationResult {
  kRefused,    // a setting was missing or invalid; the operation said so itself
  kCompleted,  // every file was processed or skipped; the driver shows the completion
               // message, naming the skipped ones
  kFailed,     // a file could not be read, written or replaced; the operation
               // showed a message naming it (see ReportFailure) and stopped
  kStopped,    // the user asked the run to stop; it stopped between files and
               // set the completion message to say how far it got
};

struct RunContext {
  // The paths of the run, one per listed row, "?" names resolved.
  const std::vector<std::string>& files;
  OperationSettings& settings;
  Host& host;
  FileSystem* fs;
  // Starts as "处理完成！"; an operation may replace it.
  std::u16string& completion_message;
  RunProgress& progress;
  // The listed files the run leaves alone, named after the completion
  // message (skipped_files.h).
  SkippedFiles& skipped;
};

using OperationFunction = OperationResult (*)(RunContext& run);
// Runs after the completion message was closed (the statistics report is
// opened there).
using AfterCompletionFunction = void (*)(RunContext& run);

struct OperationEntry {
  OperationFunction run = nullptr;
  AfterCompletionFunction after_completion = nullptr;
};

// Shows the message for a file that could not be read, written or replaced
// and returns kFailed, for `return ReportFailure(run, s);`.
OperationResult ReportFailure(RunContext& run, const Status& status);

// Called before an operation starts on run.files[index]: shows the file as
// the current one. False once the user asked the run to stop; the operation
// then leaves that file and the later ones untouched and returns StopRun.
bool ContinueWithFile(RunContext& run, std::size_t index);

// Ends a run that stopped before a file: the completion message says how
// many files were processed and that the rest are untouched. Returns
// kStopped.
OperationResult StopRun(RunContext& run);
// The same for an operation whose one output is written only at the end
// (a merged file, a report): a stop abandons the output, and the message
// says that nothing was written or changed.
OperationResult StopRunWithoutOutput(RunContext& run);

// The message ReportFailure shows.
std::u16string FailureMessage(const Status& status);

}  // namespace kelvaro
