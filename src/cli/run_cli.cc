#include "cli/run_cli.h"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/dry_run.h"
#include "cli/interrupt.h"
#include "cli/map_settings.h"
#include "cli/stream_host.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/shown_text.h"
#include "history/backup_system.h"
#include "history/run_preview.h"
#include "operations/operation_table.h"
#include "operations/run_driver.h"

namespace kelvaro::cli {
namespace {

// A line for standard error that may quote an argument or a path: its control
// characters escaped, as in every message (core/shown_text.h).
std::string ErrorLine(std::string_view text) { return TextToUtf8(ShownText(text)); }

int UsageError(std::ostream& err, const std::string& explanation) {
  err << "kelvaro-cli: " << ErrorLine(explanation) << " (see kelvaro-cli --help)\n";
  err.flush();
  return kExitUsage;
}

// What a stop signal prints, for InterruptGuard. On a terminal it first
// erases the progress line it lands in.
std::function<std::string(std::string_view)> InterruptNote(const CliEnvironment& environment,
                                                           std::string_view what) {
  const std::string erase = environment.err_is_terminal ? "\r\x1b[K" : "";
  // Both strings are captured by value: the returned function outlives this call, and `what` may
  // view a temporary.
  return [erase, what = std::string(what)](std::string_view heard) {
    return erase + "kelvaro-cli: " + std::string(heard) + "; " + what + "\n";
  };
}

int ExitStatusOf(RunOutcome outcome, const OperationName& operation, std::ostream& err) {
  switch (outcome) {
    case RunOutcome::kCompleted:
      return kExitCompleted;
    case RunOutcome::kEmptyList:
    case RunOutcome::kRefused:
      return kExitRefused;
    case RunOutcome::kFailed:
    case RunOutcome::kMissingFiles:
      return kExitFailed;
    case RunOutcome::kStopped:
      return kExitStopped;
    case RunOutcome::kNotAvailable:
      break;
  }
  return UsageError(
      err, "the operation '" + std::string(operation.name) + "' is not part of this build yet");
}

// --dry-run: the run under a preview, its messages on standard error so
// that standard output holds the diff alone, then the diff. The kept
// contents go with the preview.
int DryRunCli(const CommandLine& command, MapSettings& settings, std::ostream& out,
              std::ostream& err, const CliEnvironment& environment) {
  FileSystem* fs = environment.fs != nullptr ? environment.fs : FileSystem::Default();
  const std::string data_folder =
      environment.data_folder.empty() ? DefaultDataFolder() : environment.data_folder;
  const OperationName& operation = OperationNames()[static_cast<std::size_t>(command.operation)];
  StreamHost host(err, err, environment.err_is_terminal);
  host.SetCrLfEverywhere(command.crlf_everywhere);
  const std::string_view result_box = FindOperationInfo(command.operation)->result_box;
  if (!result_box.empty()) host.EchoBoxBeforeMessages(&settings, std::string(result_box));
  std::unique_ptr<RunPreview> preview;
  RunOutcome outcome;
  {
    InterruptGuard guard(InterruptNote(environment, "stopping after the current file"));
    outcome = PreviewBatch(command.files, settings, host, fs, data_folder, &preview);
  }
  host.ClearCaption();
  err.flush();
  if (outcome != RunOutcome::kCompleted && outcome != RunOutcome::kMissingFiles) {
    return ExitStatusOf(outcome, operation, err);
  }
  DryRunOptions options;
  options.stat = command.stat;
  options.current_folder = environment.current_folder;
  const bool text = command.dry_run == DryRun::kText ||
                    (command.dry_run == DryRun::kDefault && environment.out_is_terminal);
  options.form = text ? DryRunForm::kText : DryRunForm::kPatch;
  Status s = WriteDryRun(*preview, fs, options, out);
  out.flush();
  if (!s.ok()) {
    err << "kelvaro-cli: " << ErrorLine(s.ToString()) << "\n";
    err.flush();
    return kExitFailed;
  }
  return ExitStatusOf(outcome, operation, err);
}

}  // namespace

CliEnvironment SystemEnvironment() {
  CliEnvironment environment;
  // A current folder that was removed has no name; relative files are then
  // refused rather than guessed.
  for (std::string folder(4096, '\0');; folder.resize(folder.size() * 2)) {
    // ERANGE means the name did not fit, so the buffer doubles (4096, 8192, ...) and the call is
    // repeated. Another error ends the loop with current_folder still empty.
    if (getcwd(folder.data(), folder.size()) != nullptr) {
      // Linux can report a folder outside the current root with a name that does not start with
      // '/', which is no base for relative files. c_str() cuts the copy at the terminating NUL,
      // dropping the buffer's padding.
      if (folder[0] == '/') environment.current_folder = folder.c_str();
      break;
    }
    if (errno != ERANGE) break;
  }
  // These ask about the process's own descriptors, not the streams handed to RunCli; a caller with
  // other streams passes its own environment.
  environment.err_is_terminal = isatty(STDERR_FILENO) == 1;
  environment.out_is_terminal = isatty(STDOUT_FILENO) == 1;
  environment.fs = FileSystem::Default();
  environment.data_folder = DefaultDataFolder();
  return environment;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCli(args, out, err, SystemEnvironment());
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  CommandLine command;
  Status status = ParseCommandLine(args, environment.current_folder, &command);
  if (!status.ok()) return UsageError(err, status.what());
  if (command.action == CliAction::kHelp) {
    out << HelpText();
    out.flush();
    return kExitCompleted;
  }
  if (command.action == CliAction::kComplete) {
    for (const std::string& candidate : Completions(command.words)) out << candidate << '\n';
    out.flush();
    return kExitCompleted;
  }
  if (command.action == CliAction::kVersion) {
    out << "Kelvaro " KELVARO_VERSION_TEXT "\n";
    out.flush();
    return kExitCompleted;
  }
  FileSystem* fs = environment.fs != nullptr ? environment.fs : FileSystem::Default();
  const std::string data_folder =
      environment.data_folder.empty() ? DefaultDataFolder() : environment.data_folder;
  if (command.action == CliAction::kRecover) {
    StreamHost host(out, err, environment.err_is_terminal);
    InterruptGuard guard(InterruptNote(environment, "finishing the recovery first"));
    const RecoveryOutcome recovered = RunRecovery(host, fs, /*tell_when_nothing=*/true);
    out.flush();
    return recovered == RecoveryOutcome::kFailed ? kExitFailed : kExitCompleted;
  }
  {
    // Whatever a killed run left half-done is finished before anything else
    // reads or writes the user's files.
    StreamHost host(out, err, environment.err_is_terminal);
    RunRecovery(host, fs);
    out.flush();
  }
  if (command.action == CliAction::kUndo) {
    StreamHost host(out, err, environment.err_is_terminal);
    // An undo killed in the middle of a restore would leave that file
    // neither old nor new.
    InterruptGuard guard(InterruptNote(environment, "finishing the undo first"));
    const UndoOutcome undone = RunUndo(data_folder, host, fs, environment.backup_system);
    out.flush();
    switch (undone) {
      case UndoOutcome::kUndone:
        return kExitCompleted;
      case UndoOutcome::kNothingToUndo:
      case UndoOutcome::kBusy:
        return kExitRefused;
      case UndoOutcome::kFailed:
        break;
    }
    return kExitFailed;
  }

  MapSettings settings;
  settings.SelectOperation(command.operation);
  for (const ControlAssignment& assignment : command.assignments) {
    status = settings.Assign(assignment.control, assignment.value);
    if (!status.ok()) return UsageError(err, status.what());
  }

  // An empty list gets the window's message whatever the operation, so only
  // a run with files learns that its operation is missing.
  const OperationName& operation = OperationNames()[static_cast<std::size_t>(command.operation)];
  const bool built =
      RegisteredOperations()[static_cast<std::size_t>(command.operation)].run != nullptr;
  if (!command.files.empty() && !built) {
    return UsageError(
        err, "the operation '" + std::string(operation.name) + "' is not part of this build yet");
  }

  if (command.dry_run != DryRun::kNone) return DryRunCli(command, settings, out, err, environment);

  StreamHost host(out, err, environment.err_is_terminal);
  host.SetCrLfEverywhere(command.crlf_everywhere);
  const std::string_view result_box = FindOperationInfo(command.operation)->result_box;
  if (!result_box.empty()) host.EchoBoxBeforeMessages(&settings, std::string(result_box));
  RunOutcome outcome;
  InterruptGuard guard(InterruptNote(environment, "stopping after the current file"));
  if (command.backup) {
    BackupReport report;
    // The user asked for a backup: a run that cannot have one does not start.
    const BackupSettings backup{.data_folder = data_folder,
                                .system = environment.backup_system,
                                .ask_when_no_backup = false};
    outcome = RunBatch(command.files, settings, host, fs, RegisteredOperations(), backup, &report);
    host.ClearCaption();
    out.flush();
    if (!report.status.ok()) {
      err << "kelvaro-cli: the backup of this run may be incomplete: "
          << ErrorLine(report.status.ToString())
          << "\n";
    }
    err.flush();
  } else {
    outcome = RunBatch(command.files, settings, host, fs);
    host.ClearCaption();
    out.flush();
  }

  return ExitStatusOf(outcome, operation, err);
}

}  // namespace kelvaro::cli
