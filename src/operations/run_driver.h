// The run behind the Process button: refuses an empty list, resolves listed
// names, calls the selected operation and closes the run with its completion
// message.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "operations/operation.h"
#include "operations/operation_table.h"

namespace kelvaro {

class BackupSystem;
class RunPreview;

enum class RunOutcome {
  kEmptyList,     // "没有需要处理的文件！" was shown
  kRefused,       // the operation refused with its own message
  kCompleted,     // the completion message was shown, naming any file left alone
  kMissingFiles,  // as kCompleted, and some of the files it named are not there
  kFailed,        // stopped on a file that could not be reached, read, written or
                  // replaced, or for want of memory; the message named the file
  kStopped,       // stopped between files at the user's request; the message said how far
  kNotAvailable,  // the selected operation is not part of this build
};

// What the driver calls, by OptCommand index: the run and after-completion
// steps of the operations' rows. Tests pass a table of their own.
const std::array<OperationEntry, kOperationCount>& RegisteredOperations();

using OperationTable = std::array<OperationEntry, kOperationCount>;

// `file_list` holds the rows of the list, in order. `operations` is the
// table to dispatch on; tests pass their own. The run shows its progress
// before it looks at any listed file, and counts its checks of the list
// (names resolved, files held) as it goes; a stop asked for then ends it
// kStopped with "处理已停止，没有写出或改动任何文件。" and nothing changed.
RunOutcome RunBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                    Host& host, FileSystem* fs,
                    const OperationTable& operations = RegisteredOperations());

// A run that keeps the originals of what it changes, for undo (see
// history/run_backup.h).
struct BackupSettings {
  // The folder backups live in: the window's data folder, or
  // DefaultDataFolder() on the command line.
  std::string data_folder;
  // Null: the kernel's.
  BackupSystem* system = nullptr;
  // When the backup cannot be made or would not fit: true asks the host
  // whether to go on without one (the window); false refuses the run with a
  // message saying why, how much room it needs and how much there is (the
  // command line, where the user asked for a backup and nobody may be there
  // to answer).
  bool ask_when_no_backup = true;
};

// What became of a run's backup.
struct BackupReport {
  // The run changed files and their originals are kept: undo can take the
  // run back.
  bool kept = false;
  // The backup could not be made, or would not fit, and the user chose to go
  // on without it.
  bool skipped = false;
  // A failure of the backup after the run (its manifest could not be
  // completed); the run itself went as its outcome says.
  Status status;
};

// The free space the data folder must keep beyond the backup of a run.
inline constexpr std::uint64_t kBackupSpareBytes = std::uint64_t{1} << 30;

// The completion message, and the one of a run stopped between files, is
// followed by the names of the listed files the run left alone, each with
// why (SkippedFiles::ClosingText), as many as host.NamesPerMessage() allows.

// RunBatch with a backup; the measure of the backup counts among the checks
// of the list, and may be stopped as they may. Before the run, when the listed files that the
// operation rewrites in place would not fit in the data folder's free space
// with kBackupSpareBytes to spare, or the backup cannot be made at all, the
// host is asked (Confirm) whether to go on without a backup; No ends the run
// refused with nothing done. Without ask_when_no_backup the run is refused
// at once, with a message. A run that changed nothing leaves no backup.
// Afterwards the backups are pruned to the newest kKeptBackupRuns.
RunOutcome RunBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                    Host& host, FileSystem* fs, const OperationTable& operations,
                    const BackupSettings& backup, BackupReport* report);

// A run that changes nothing: RunBatch over a RunPreview of `fs`
// (history/run_preview.h), which keeps each new content aside instead of
// writing it. The run shows the messages it would show; a report it writes
// is not opened. *preview receives what the run would change, whatever the
// outcome; `data_folder` is the program's own (files there pass through).
RunOutcome PreviewBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                        Host& host, FileSystem* fs, const std::string& data_folder,
                        std::unique_ptr<RunPreview>* preview,
                        const OperationTable& operations = RegisteredOperations());

// Puts what a preview kept in place as one run (RunPreview::Apply), with a
// backup as RunBatch makes one when `backup` is given. A file changed since
// the preview refuses the whole run with a message naming every such file;
// nothing is touched then. Shows "处理完成！" when done, or the failure
// naming its file.
RunOutcome ApplyPreview(RunPreview& preview, Host& host, FileSystem* fs,
                        const BackupSettings* backup, BackupReport* report);

enum class UndoOutcome {
  kNothingToUndo,  // "没有可以撤销的处理。" was shown
  kBusy,           // a run with a backup is under way; its message was shown
  kUndone,         // the closing message (files restored, files left alone) was shown
  kFailed,         // a file could not be restored; the message names it
};

// The undo command: undoes the last run made with a backup in `data_folder`
// (history/undo.h) and shows how it went. `system` null: the kernel's.
UndoOutcome RunUndo(const std::string& data_folder, Host& host, FileSystem* fs,
                    BackupSystem* system = nullptr);

enum class RecoveryOutcome {
  kNothingLeft,  // nothing was interrupted (dead runs' work files may have been removed)
  kFinished,     // every interrupted copy was finished; the message named the files
  kFailed,       // a file could not be finished; the message names it
};

// What the program does first at every start (core/recovery.h): finishes the
// copies killed runs left half-done and tells the user in one message naming
// the files. `tell_when_nothing`: say so when nothing was left (the
// command line's `recover`).
RecoveryOutcome RunRecovery(Host& host, FileSystem* fs, bool tell_when_nothing = false);

// The path of each row for the run: a row holding "?" becomes its folder part
// followed by the name of the first file its name matches (the folder part
// alone when none does).
std::vector<std::string> ResolveFileList(const std::vector<std::string>& file_list, FileSystem* fs);

}  // namespace kelvaro
