// kelvaro-cli as a function: the whole program but main(), driven by its
// arguments and writing to the streams it is given.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kelvaro {
class BackupSystem;
class FileSystem;
}  // namespace kelvaro

namespace kelvaro::cli {

// The exit statuses of kelvaro-cli.
enum ExitStatus : int {
  kExitCompleted = 0,  // the completion message was printed
  kExitRefused = 1,    // the operation refused, or there was no file
  kExitUsage = 2,      // the arguments were wrong; nothing ran
  kExitFailed = 3,     // a file could not be reached, read, written or replaced, or a
                       // listed file does not exist (the completion message names it)
  kExitStopped = 4,    // a signal (Ctrl-C, SIGTERM, SIGHUP) stopped the run between files
};
// undo: 0 when a run was undone, kExitRefused when there was nothing to
// undo or a run with a backup is still under way, kExitFailed when a file
// could not be restored.

// What the program takes from the system it runs on.
struct CliEnvironment {
  // The folder relative FILE arguments are taken from; empty when unknown.
  std::string current_folder;
  // Progress captions are shown only to a person at a terminal.
  bool err_is_terminal = false;
  // --dry-run shows a diff for reading to a person, a patch to a program.
  bool out_is_terminal = false;
  // Null: the kernel's file system.
  FileSystem* fs = nullptr;
  // Where --backup keeps the originals and undo finds them; empty:
  // DefaultDataFolder().
  std::string data_folder;
  // Null: the kernel's.
  BackupSystem* backup_system = nullptr;
};

// The current folder, whether standard error is a terminal, the kernel's
// file system, the default data folder.
CliEnvironment SystemEnvironment();

// Runs kelvaro-cli with `args`, the arguments after the program name, and
// returns its exit status. Messages and output go to `out`; usage errors (one
// line), progress captions and notes on the backup to `err`.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment);
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kelvaro::cli
