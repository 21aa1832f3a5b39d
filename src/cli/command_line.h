// The arguments of kelvaro-cli, cut into what to do: the operation, the
// CONTROL=VALUE pairs in the order given and the files made absolute.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kelvaro::cli {

struct OperationName {
  int index;                 // the OptCommand index
  std::string_view name;     // "split"
  std::string_view caption;  // the window's caption, UTF-8
};

// The operations of the table (operations/operation_table.h) in index order.
std::span<const OperationName> OperationNames();

// The index of the operation named by its index ("3") or its name ("find");
// -1 when `text` is neither.
int FindOperation(std::string_view text);

enum class CliAction {
  kRun,
  kHelp,
  kVersion,
  kUndo,      // "undo": undo the last run made with a backup
  kRecover,   // "recover": finish what killed runs left, and nothing else
  kComplete,  // "--complete WORD...": the shell's completions, see Completions
};

struct ControlAssignment {
  std::string control;  // the text before the first "="
  std::string value;    // the rest, possibly empty
};

enum class DryRun {
  kNone,     // a real run
  kDefault,  // "--dry-run": text on a terminal, a patch otherwise
  kPatch,    // "--dry-run=patch"
  kText,     // "--dry-run=text"
};

struct CommandLine {
  CliAction action = CliAction::kRun;
  // "--backup" came before OPERATION: keep the originals for undo.
  bool backup = false;
  // "--crlf" came before OPERATION: every file the run writes ends its lines
  // with CR LF, instead of each keeping its own line end.
  bool crlf_everywhere = false;
  // "--dry-run[=FORM]" came before OPERATION: show what the run would
  // change and change nothing; "--stat" with it: one line a file.
  DryRun dry_run = DryRun::kNone;
  bool stat = false;
  int operation = -1;
  std::vector<ControlAssignment> assignments;
  std::vector<std::string> files;
  // kComplete: the words after "--complete".
  std::vector<std::string> words;
};

// Cuts `args` (the arguments after the program name). The files are made
// absolute against `current_folder`; it may be empty when the folder is
// unknown, which only a relative FILE makes an error. InvalidArgument, whose
// what() is a one-line explanation, on a usage error. Pairs are cut here,
// not checked against the controls.
Status ParseCommandLine(const std::vector<std::string>& args, std::string_view current_folder,
                        CommandLine* command);

// `path` if it is absolute, else `folder` and `path` joined by one "/". The
// text is not normalised and links are not resolved.
std::string MakeAbsolute(std::string_view path, std::string_view folder);

// What --help prints: the synopsis, the operations and the controls.
std::string HelpText();

// What the shell may put in place of the last of `words`, the arguments
// typed so far (the last one possibly empty), each beginning with it: the
// options, "undo", "recover" and the operations' names first; after
// "--backup" or "--crlf" the other of the two and the operations; after an
// operation the settable controls, each as "NAME=". Nothing where a file or
// a value goes (after "--", after a "=", and where the shell split a pair at
// its "=" into "NAME", "=", "VALUE"), nor after "undo", "recover" or an
// unknown first word.
std::vector<std::string> Completions(const std::vector<std::string>& words);

}  // namespace kelvaro::cli
