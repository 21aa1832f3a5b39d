/*
 * Turns the arguments of the command line into a CommandLine, and builds the help text and the
 * shell's completions. Operations() makes one list from the operation table on first use, and
 * FindOperation, HelpText and Completions all read it, so a new row reaches the parser, the help
 * and the completions together. ParseCommandLine and Completions each walk the leading options
 * first and then take one word as the operation; a change to the option rules in one usually needs
 * the matching change in the other. Control names and values are passed on as typed, and no file
 * is opened here.
 */
#include "cli/command_line.h"

#include <array>
#include <string>
#include <vector>

#include "cli/control_table.h"
#include "core/codec.h"
#include "history/run_backup.h"
#include "operations/operation_table.h"
#include "operations/run_driver.h"

namespace kelvaro::cli {
namespace {

// The table's rows as the command line names them, captions in UTF-8.
const std::vector<OperationName>& Operations() {
  static const std::vector<OperationName>* names = [] {
    // The list holds views of these strings, so they need a fixed place. A growing vector would
    // move its strings, and the text of a short one lives inside the string object itself, which
    // would leave its view dangling.
    static std::array<std::string, kOperationCount> captions;
    auto* list = new std::vector<OperationName>;
    for (const OperationInfo* row : OperationRows()) {
      // The caption is stored before the view of it is taken on the next line. The row's id is the
      // subscript, so ids must stay below kOperationCount.
      captions[static_cast<std::size_t>(row->id)] = TextToUtf8(row->caption);
      list->push_back({row->id, row->cli_name, captions[static_cast<std::size_t>(row->id)]});
    }
    return list;
  }();
  return *names;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// True when every member of the group is "Group(code)", so that the codes
// are the indexes and need no explanation.
bool CodesAreIndexes(const ControlSpec& group) {
  for (const OptionMember& member : group.members) {
    // A member with code 1 in a group named OptOrder passes as "OptOrder(1)". One differing member
    // is enough to make ValueForm list the whole group; a group without members counts as plain.
    if (member.control != std::string(group.name) + "(" + std::to_string(member.code) + ")") {
      return false;
    }
  }
  return true;
}

// The part after "NAME=" in the help: what may be typed, then the initial value in brackets. A
// text control whose initial text is empty gets no brackets.
std::string ValueForm(const ControlSpec& info) {
  switch (info.kind) {
    case ControlKind::kText: {
      std::string form = "TEXT";
      if (!info.initial_text.empty()) form += " [" + TextToUtf8(info.initial_text) + "]";
      return form;
    }
    case ControlKind::kCheckBox:
      return "0|1 [" + std::to_string(info.initial) + "]";
    case ControlKind::kList:
      return "0.." + std::to_string(info.count - 1) + " [" + std::to_string(info.initial) + "]";
    case ControlKind::kOptionGroup: {
      std::string form = "0.." + std::to_string(info.members.size() - 1) + " [" +
                         std::to_string(info.initial) + "]";
      if (!CodesAreIndexes(info)) {
        for (const OptionMember& member : info.members) {
          // Each code goes on a line of its own, indented deeper than the control's line, with the
          // name of the member it selects.
          form += "\n        " + std::to_string(member.code) + " " + std::string(member.control);
        }
      }
      return form;
    }
    case ControlKind::kCheckBoxArray: {
      std::string checked;
      for (int box = 0; box < info.count; ++box) {
        // Here the initial value is a bit mask, with bit n standing for box n. With a count of 3
        // and an initial value of 5, bits 0 and 2 are set and the form reads "DIGITS of 0..2
        // [02]". One character per box works only for boxes 0 to 9.
        if ((info.initial & (1 << box)) != 0) checked += static_cast<char>('0' + box);
      }
      return "DIGITS of 0.." + std::to_string(info.count - 1) + " [" + checked + "]";
    }
    // These kinds take no value and fall through to the empty form. Naming them instead of writing
    // a default lets the compiler warn when a new kind is added without a case.
    case ControlKind::kLabel:
    case ControlKind::kButton:
      break;
  }
  return {};
}

}  // namespace

std::span<const OperationName> OperationNames() { return Operations(); }

int FindOperation(std::string_view text) {
  for (const OperationName& operation : Operations()) {
    if (text == operation.name) return operation.index;
  }
  // An index in decimal digits, read like a list index of a pair.
  if (text.empty() || text.size() > 9) return -1;
  // The limit of nine digits keeps the sum within a 32-bit int: 999999999 fits, while ten digits
  // might not. "12" goes 1, then 1 * 10 + 2 = 12. Leading zeros are accepted, so "03" is 3; a sign
  // or a space is not.
  int index = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    index = index * 10 + (c - '0');
  }
  return index < kOperationCount ? index : -1;
}

std::string MakeAbsolute(std::string_view path, std::string_view folder) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string absolute(folder);
  // The root folder already ends in "/", so "/" and "a" give "/a", not "//a". An empty folder
  // would also give "/a", which is why ParseCommandLine refuses relative files when the folder is
  // unknown.
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  absolute += path;
  return absolute;
}

// On an error `command` may already hold the options and pairs read so far, so its content counts
// only when the status is OK.
Status ParseCommandLine(const std::vector<std::string>& args, std::string_view current_folder,
                        CommandLine* command) {
  *command = CommandLine();
  // The words that replace a whole run are recognised only as the very first argument. After
  // "--backup", for instance, "undo" is looked up as an operation.
  if (!args.empty() && args[0] == "--help") {
    command->action = CliAction::kHelp;
    return Status::OK();
  }
  if (!args.empty() && args[0] == "--complete") {
    command->action = CliAction::kComplete;
    command->words.assign(args.begin() + 1, args.end());
    return Status::OK();
  }
  if (!args.empty() && args[0] == "--version") {
    command->action = CliAction::kVersion;
    return Status::OK();
  }
  if (!args.empty() && args[0] == "undo") {
    if (args.size() > 1) return Status::InvalidArgument("'undo' takes no arguments");
    command->action = CliAction::kUndo;
    return Status::OK();
  }
  if (!args.empty() && args[0] == "recover") {
    if (args.size() > 1) return Status::InvalidArgument("'recover' takes no arguments");
    command->action = CliAction::kRecover;
    return Status::OK();
  }
  // Each option once, before OPERATION; a repeated one is taken for the
  // operation, and so is no operation.
  std::size_t first_index = 0;
  // Stops at the first argument that is not an option still free to be given, leaving first_index
  // on the word to be read as OPERATION.
  for (; first_index < args.size(); ++first_index) {
    const std::string& option = args[first_index];
    if (option == "--backup" && !command->backup) {
      command->backup = true;
    } else if (option == "--crlf" && !command->crlf_everywhere) {
      command->crlf_everywhere = true;
    } else if (option.starts_with("--dry-run") && command->dry_run == DryRun::kNone) {
      if (option == "--dry-run") {
        command->dry_run = DryRun::kDefault;
      } else if (option == "--dry-run=patch") {
        command->dry_run = DryRun::kPatch;
      } else if (option == "--dry-run=text") {
        command->dry_run = DryRun::kText;
      } else if (option.starts_with("--dry-run=")) {
        // "--dry-run=" is 10 characters long, so for "--dry-run=html" the message quotes 'html'.
        return Status::InvalidArgument("--dry-run takes 'text' or 'patch', not " +
                                       Quoted(option.substr(10)));
      } else {
        // Something like "--dry-runs" only shares the prefix. It ends the options and is then
        // reported as an unknown operation.
        break;
      }
    } else if (option == "--stat" && !command->stat) {
      command->stat = true;
    } else {
      break;
    }
  }
  // Combinations are checked after the loop because the options may come in any order: "--stat
  // --dry-run" is as good as "--dry-run --stat".
  if (command->backup && command->dry_run != DryRun::kNone) {
    return Status::InvalidArgument("--dry-run changes nothing, so it keeps no --backup");
  }
  if (command->stat && command->dry_run == DryRun::kNone) {
    return Status::InvalidArgument("--stat goes with --dry-run");
  }
  if (args.size() <= first_index || args[first_index] == "--") {
    return Status::InvalidArgument("missing OPERATION");
  }
  const std::string& first = args[first_index];
  command->operation = FindOperation(first);
  if (command->operation < 0) {
    // An "=" suggests a pair typed where the operation belongs, so the message names what is
    // missing instead of calling the pair an unknown operation.
    if (first.find('=') != std::string::npos) {
      return Status::InvalidArgument("missing OPERATION before " + Quoted(first));
    }
    return Status::InvalidArgument("unknown operation " + Quoted(first));
  }

  bool pairs_ended = false;
  for (std::size_t i = first_index + 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" is a separator; a second one is taken as a file of that name.
    if (!pairs_ended && arg == "--") {
      pairs_ended = true;
      continue;
    }
    // Once the pairs have ended, an "=" is part of a file's name, so the search is skipped.
    const std::size_t equals = pairs_ended ? std::string::npos : arg.find('=');
    if (equals != std::string::npos) {
      // Cut at the first "=", so "A=b=c" sets A to "b=c". Repeated controls all stay in the list,
      // in the order given.
      command->assignments.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
      continue;
    }
    // The test for an empty argument must come first, since front() may not be called on an empty
    // string.
    const bool relative = arg.empty() || arg.front() != '/';
    if (relative && current_folder.empty()) {
      return Status::InvalidArgument("the current folder is unknown, so " + Quoted(arg) +
                                     " cannot be made absolute");
    }
    command->files.push_back(MakeAbsolute(arg, current_folder));
  }
  // A command without files is not a usage error here; the list is simply left empty.
  return Status::OK();
}

std::string HelpText() {
  // The backup figures are spliced in from the constants, so the help follows them when they
  // change. Shifting the byte count right by 30 divides it by 2^30, rounding down.
  std::string text =
      "Usage:\n"
      "  kelvaro-cli OPERATION [CONTROL=VALUE ...] [--] FILE ...\n"
      "  kelvaro-cli --help\n"
      "  kelvaro-cli --version\n"
      "  kelvaro-cli [--backup] [--crlf] OPERATION ...\n"
      "  kelvaro-cli --dry-run[=text|=patch] [--stat] OPERATION ...\n"
      "  kelvaro-cli undo\n"
      "  kelvaro-cli recover\n"
      "  kelvaro-cli --complete WORD...   (for the shell: what may follow WORD...)\n"
      "\n"
      "Runs one operation over the files, in the order given, as the window does.\n"
      "Before \"--\" an argument holding \"=\" sets a control (CONTROL is the text\n"
      "before the first \"=\"); every other argument, and every argument after\n"
      "\"--\", is a file. Relative paths are taken from the current folder.\n"
      "\n"
      "--backup keeps the originals of every file the run changes, in\n"
      "$XDG_DATA_HOME/Kelvaro/backups (~/.local/share/Kelvaro/backups), for the\n"
      "last " +
      std::to_string(kKeptBackupRuns) +
      " such runs. A run whose backup cannot be made, or would not fit\n"
      "with " +
      std::to_string(kBackupSpareBytes >> 30) +
      " GB to spare, does not start. \"undo\" restores the files of the last\n"
      "run made with a backup, by the window or the command line, and deletes the\n"
      "files that run created; a file changed since that run is left alone and\n"
      "named.\n"
      "\n"
      "Each file keeps its own line end: one whose first line end is a lone LF\n"
      "is an LF file and every line written back to it ends with LF (a CR\n"
      "before an LF stays text of its line); any other file keeps CR LF. A\n"
      "file that ended with a line end still does, one that did not still does\n"
      "not. A merged file, split pieces and common lines take the line end of\n"
      "the first text file they are made from. --crlf ends every line of every\n"
      "file the run writes with CR LF instead.\n"
      "\n"
      "--dry-run runs the operation as it would run, with the same checks and\n"
      "messages (on standard error), but writes nothing: it prints what would\n"
      "change. \"=patch\" prints a unified diff of each file's own bytes, which\n"
      "\"patch -p1 --binary\" and \"git apply\" take (paths relative to the\n"
      "current folder below it, in full elsewhere; a \"Kelvaro-Encoding:\" line\n"
      "names each file's encoding; files it would create come from /dev/null).\n"
      "\"=text\" prints the same diff decoded into UTF-8 for reading (bytes that\n"
      "do not decode are shown as \\xHH) and lists the files it would create\n"
      "with their sizes; it is the default when standard output is a terminal.\n"
      "--stat prints one line a file and a total instead, like \"git diff\n"
      "--stat\". The exit status is the run's: 0, or 1 for a refusal.\n"
      "\n"
      "A run killed in the middle of writing a file is finished at the next\n"
      "start: every operation, \"undo\" and \"recover\" first complete such a\n"
      "file (it then holds the whole new content, never a mix of old and new)\n"
      "and remove the work files of runs that are gone; \"recover\" does only\n"
      "that. A file changed by another program while a run works on it is not\n"
      "overwritten, and two runs never rewrite the same file at once.\n"
      "\n"
      "On a terminal, standard error shows how far the run has got. Ctrl-C,\n"
      "SIGTERM and SIGHUP stop the run once the file under way is completely\n"
      "written; the later files are left untouched.\n"
      "\n"
      "Operations, by index or name:\n";
  for (const OperationName& operation : Operations()) {
    std::string index = std::to_string(operation.index);
    std::string name(operation.name);
    // Pads the index to 2 columns and the name to 16, so that "split" is followed by 11 spaces.
    // The lengths are unsigned: an index of three digits or a name of more than 16 characters
    // would make the subtraction wrap, so widen the columns before adding one.
    text += "  " + std::string(2 - index.size(), ' ') + index + "  " + name +
            std::string(16 - name.size(), ' ') + std::string(operation.caption) + "\n";
  }
  text +=
      "\n"
      "Controls, by panel. A control that is not set has its initial value,\n"
      "shown in brackets. TEXT is any text, possibly empty; 0|1 a check box;\n"
      "a range is a list index or an option group's code; DIGITS are the\n"
      "digits of the checked boxes, in any order. Any control may be set,\n"
      "whatever the operation.\n";
  for (const OperationName& operation : Operations()) {
    std::string lines;
    for (const ControlSpec& info : ControlTable()) {
      if (info.panel != operation.index || !info.settable) continue;
      lines += "    " + std::string(info.name) + "=" + ValueForm(info) + "\n";
    }
    // An operation whose panel has no settable control gets no heading.
    if (lines.empty()) continue;
    text += "  " + std::string(operation.name) + ":\n" + lines;
  }
  text +=
      "\n"
      "Exit status: 0 completed (the files it left alone are named after the\n"
      "completion message), 1 refused or no file (for undo: nothing to undo),\n"
      "2 usage error, 3 a file could not be reached, read, written, replaced or\n"
      "recovered, a listed file does not exist, or memory ran out, 4 stopped\n"
      "by Ctrl-C, SIGTERM or SIGHUP.\n";
  return text;
}

std::vector<std::string> Completions(const std::vector<std::string>& words) {
  const std::string_view word = words.empty() ? std::string_view() : words.back();
  std::vector<std::string> candidates;
  auto offer = [&](std::string_view candidate) {
    // Each match is copied, so a temporary string may be offered. An empty word is a prefix of
    // everything and lets all candidates through.
    if (candidate.starts_with(word)) candidates.emplace_back(candidate);
  };
  const std::size_t position = words.empty() ? 0 : words.size() - 1;
  // The options before OPERATION that complete, each once.
  bool backup = false, crlf = false;
  std::size_t operation_position = 0;
  // Stops short of the word being completed, so a "--backup" still under the cursor does not count
  // as given and is itself offered.
  for (; operation_position < position; ++operation_position) {
    const std::string& option = words[operation_position];
    if (option == "--backup" && !backup) {
      backup = true;
    } else if (option == "--crlf" && !crlf) {
      crlf = true;
    } else {
      break;
    }
  }
  if (position <= operation_position) {
    // With an option already typed, words that must be the first argument are left out, as
    // ParseCommandLine would not recognise them there.
    if (operation_position == 0) {
      for (std::string_view option : {"--help", "--version"}) offer(option);
    }
    if (!backup) offer("--backup");
    if (!crlf) offer("--crlf");
    if (operation_position == 0) {
      for (std::string_view option : {"undo", "recover"}) offer(option);
    }
    for (const OperationName& operation : Operations()) offer(operation.name);
    return candidates;
  }
  if (FindOperation(words[operation_position]) < 0) return candidates;
  for (std::size_t i = operation_position + 1; i < position; ++i) {
    if (words[i] == "--") return candidates;
  }
  // position is at least 1 here, because the operation stands before the word, so the look at the
  // previous word stays in range.
  if (word.find('=') != std::string_view::npos || words[position - 1] == "=") return candidates;
  for (const ControlSpec& info : ControlTable()) {
    if (info.settable) offer(std::string(info.name) + "=");
  }
  return candidates;
}

}  // namespace kelvaro::cli
