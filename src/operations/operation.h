// The operation contract. An operation validates its settings, walks the
// files in list order and ends in one of three ways.
#pragma once

#include <string>
#include <vector>

namespace kelvaro {

class FileSystem;
class Host;
class OperationSettings;
class Status;

enum class OperationResult {
  kRefused,    // a setting was missing or invalid; the operation said so itself
  kCompleted,  // every file was processed; the driver shows the completion message
  kFailed,     // a file could not be read, written or replaced; the operation
               // showed a message naming it (see ReportFailure) and stopped
};

struct RunContext {
  // The paths of the run, one per listed row, "?" names resolved.
  const std::vector<std::string>& files;
  OperationSettings& settings;
  Host& host;
  FileSystem* fs;
  // Starts as "处理完成！"; an operation may replace it.
  std::u16string& completion_message;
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

// The message ReportFailure shows.
std::u16string FailureMessage(const Status& status);

}  // namespace kelvaro
