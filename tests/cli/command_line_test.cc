/*
 * Checks how the words typed after the program name are cut into an action, an operation index,
 * control assignments and file paths, and which candidates are offered to complete a partly typed
 * line. Nearly all of it goes through ParseCommandLine, which fills a CommandLine and returns a
 * Status, and through Completions, which returns plain strings. The folder for relative names is
 * passed in as an argument, so the expected "/work/..." paths do not depend on where the test
 * runs. Operation indices such as 12 for reverse are written out in the cases, so renumbering the
 * operation table means changing them here too.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cli/control_table.h"
#include "operations/operation_table.h"

namespace kelvaro::cli {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, OperationsAreNamedByIndexOrName) {
  // The loop below visits only the rows that exist, so a missing operation would go unnoticed
  // without this count.
  ASSERT_EQ(OperationNames().size(), static_cast<std::size_t>(kOperationCount));
  for (const OperationName& operation : OperationNames()) {
    // A lookup returns a single index, so two rows sharing a name but not an index would fail
    // here.
    EXPECT_EQ(FindOperation(operation.name), operation.index);
    EXPECT_EQ(FindOperation(std::to_string(operation.index)), operation.index);
  }
  EXPECT_EQ(FindOperation("delete-lines"), 2);
  EXPECT_EQ(FindOperation("reverse"), 12);
  EXPECT_EQ(FindOperation("03"), 3);
  EXPECT_EQ(FindOperation("003"), 3);
  // A name must match whole and in its case, so "Split" and "split " both fail. An index is digits
  // only: "+3" is refused although 3 is valid.
  for (const char* text : {"999", "-1", "+3", "0999", "Split", "split ", "", "OptCommand(3)"}) {
    EXPECT_EQ(FindOperation(text), -1) << text;
  }
}

TEST(CommandLineTest, CutsPairsAndFiles) {
  struct Case {
    Args args;
    int operation;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> files;
  };
  // Files keep their typed order even with pairs between them: in the replace case a.txt and b.txt
  // stand on either side of a pair and come out next to each other. "txtReplaceNew=" is a pair
  // with an empty value, not an error and not a file.
  const std::vector<Case> cases = {
      {{"reverse"}, 12, {}, {}},
      {{"12", "a.txt"}, 12, {}, {"/work/a.txt"}},
      {{"split", "txtLines=1000", "OptSplitMode=0", "data.csv"},
       0,
       {{"txtLines", "1000"}, {"OptSplitMode", "0"}},
       {"/work/data.csv"}},
      // Pairs and files may mix before "--"; the control ends at the first "=".
      {{"replace", "a.txt", "txtReplaceOld=x=y", "b.txt", "txtReplaceNew="},
       8,
       {{"txtReplaceOld", "x=y"}, {"txtReplaceNew", ""}},
       {"/work/a.txt", "/work/b.txt"}},
      // After "--" everything is a file, "=" and a second "--" included.
      {{"merge", "txtUniteFile=all.txt", "--", "a=b.txt", "--", "c.txt"},
       1,
       {{"txtUniteFile", "all.txt"}},
       {"/work/a=b.txt", "/work/--", "/work/c.txt"}},
      // Options after OPERATION are files like any other argument.
      {{"find", "--help", "-x"}, 3, {}, {"/work/--help", "/work/-x"}},
      {{"count", "/abs/x.txt", "sub/../y.txt", "./z"},
       10,
       {},
       {"/abs/x.txt", "/work/sub/../y.txt", "/work/./z"}},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so that nothing left by an earlier parse can satisfy the
    // checks.
    CommandLine command;
    const Status status = ParseCommandLine(c.args, "/work", &command);
    ASSERT_TRUE(status.ok()) << c.args[0] << ": " << status.what();
    EXPECT_EQ(command.action, CliAction::kRun);
    EXPECT_EQ(command.operation, c.operation);
    // Copied into plain pairs so that one comparison covers the number, the order and both halves
    // of the assignments.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const ControlAssignment& a : command.assignments) pairs.emplace_back(a.control, a.value);
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(command.files, c.files);
  }
}

TEST(CommandLineTest, HelpAndVersionComeFirst) {
  CommandLine command;
  ASSERT_TRUE(ParseCommandLine({"--help"}, "/work", &command).ok());
  EXPECT_EQ(command.action, CliAction::kHelp);
  // A word after "--version" is ignored, whereas one after "undo" is a usage error (see
  // UsageErrors).
  ASSERT_TRUE(ParseCommandLine({"--version", "extra"}, "/work", &command).ok());
  EXPECT_EQ(command.action, CliAction::kVersion);
}

// "--backup" belongs before OPERATION; after it, it is a file like "--help".
TEST(CommandLineTest, BackupComesBeforeTheOperationAndUndoStandsAlone) {
  // One object takes all three parses, so each parse must also reset what the one before it set:
  // backup is true after the first call and has to be false after the second.
  CommandLine command;
  ASSERT_TRUE(
      ParseCommandLine({"--backup", "replace", "txtReplaceOld=a", "a.txt"}, "/work", &command)
          .ok());
  EXPECT_EQ(command.action, CliAction::kRun);
  EXPECT_TRUE(command.backup);
  EXPECT_EQ(command.operation, 8);
  ASSERT_EQ(command.assignments.size(), 1u);
  EXPECT_EQ(command.files, std::vector<std::string>{"/work/a.txt"});

  ASSERT_TRUE(ParseCommandLine({"reverse", "--backup"}, "/work", &command).ok());
  EXPECT_FALSE(command.backup);
  EXPECT_EQ(command.files, std::vector<std::string>{"/work/--backup"});

  ASSERT_TRUE(ParseCommandLine({"undo"}, "", &command).ok());
  EXPECT_EQ(command.action, CliAction::kUndo);
  EXPECT_FALSE(command.backup);
}

// "--crlf" goes with a run or a dry run, before OPERATION, in any order with
// the other options; after it, it is a file.
TEST(CommandLineTest, CrLfComesBeforeTheOperation) {
  struct Case {
    Args args;
    bool crlf_everywhere;
    bool backup;
    DryRun dry_run;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {{"--crlf", "reverse", "a.txt"}, true, false, DryRun::kNone, {"/work/a.txt"}},
      {{"--backup", "--crlf", "reverse", "a.txt"}, true, true, DryRun::kNone, {"/work/a.txt"}},
      {{"--crlf", "--dry-run=patch", "reverse", "a.txt"},
       true,
       false,
       DryRun::kPatch,
       {"/work/a.txt"}},
      {{"reverse", "a.txt"}, false, false, DryRun::kNone, {"/work/a.txt"}},
      {{"reverse", "--crlf"}, false, false, DryRun::kNone, {"/work/--crlf"}},
  };
  for (const Case& c : cases) {
    // Reads two words, so every case in this table needs at least two arguments.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    CommandLine command;
    ASSERT_TRUE(ParseCommandLine(c.args, "/work", &command).ok());
    EXPECT_EQ(command.action, CliAction::kRun);
    EXPECT_EQ(command.operation, 12);
    EXPECT_EQ(command.crlf_everywhere, c.crlf_everywhere);
    EXPECT_EQ(command.backup, c.backup);
    EXPECT_EQ(command.dry_run, c.dry_run);
    EXPECT_EQ(command.files, c.files);
  }
}

TEST(CommandLineTest, DryRunAndStatComeBeforeTheOperationInAnyOrder) {
  struct Case {
    Args args;
    DryRun dry_run;
    bool stat;
  };
  // A bare "--dry-run" parses to a value of its own instead of to text or patch, so the choice of
  // form is still open after parsing.
  const std::vector<Case> cases = {
      {{"--dry-run", "reverse", "a.txt"}, DryRun::kDefault, false},
      {{"--dry-run=patch", "reverse", "a.txt"}, DryRun::kPatch, false},
      {{"--stat", "--dry-run=text", "reverse", "a.txt"}, DryRun::kText, true},
      {{"reverse", "a.txt"}, DryRun::kNone, false},
  };
  for (const Case& c : cases) {
    CommandLine command;
    ASSERT_TRUE(ParseCommandLine(c.args, "/work", &command).ok()) << c.args[0];
    EXPECT_EQ(command.dry_run, c.dry_run) << c.args[0];
    EXPECT_EQ(command.stat, c.stat) << c.args[0];
    EXPECT_EQ(command.operation, 12);
    EXPECT_EQ(command.files, std::vector<std::string>{"/work/a.txt"});
  }
}

TEST(CommandLineTest, UsageErrors) {
  struct Case {
    Args args;
    // Searched for as a part of the message, so the wording around it may change freely.
    const char* explanation;
  };
  // An option is taken once; its repeat is read as the operation, which is why a second "--backup"
  // is reported as an unknown operation. In the same way "undo" is recognised only as the first
  // word: after "--backup" or "--crlf" it is looked up among the operations and not found.
  const std::vector<Case> cases = {
      {{}, "missing OPERATION"},
      {{"--"}, "missing OPERATION"},
      {{"txtLines=5", "a.txt"}, "missing OPERATION before 'txtLines=5'"},
      {{"frobnicate"}, "unknown operation 'frobnicate'"},
      {{"999", "a.txt"}, "unknown operation '999'"},
      {{"-v"}, "unknown operation '-v'"},
      {{"--backup"}, "missing OPERATION"},
      {{"--backup", "--", "a.txt"}, "missing OPERATION"},
      {{"--backup", "undo"}, "unknown operation 'undo'"},
      {{"--backup", "--backup", "reverse"}, "unknown operation '--backup'"},
      {{"undo", "a.txt"}, "'undo' takes no arguments"},
      {{"--dry-run", "--dry-run", "reverse"}, "unknown operation '--dry-run'"},
      {{"--dry-run=diff", "reverse"}, "--dry-run takes 'text' or 'patch', not 'diff'"},
      {{"--dry-run", "--backup", "reverse"}, "keeps no --backup"},
      {{"--stat", "reverse"}, "--stat goes with --dry-run"},
      {{"--crlf"}, "missing OPERATION"},
      {{"--crlf", "--crlf", "reverse"}, "unknown operation '--crlf'"},
      {{"--crlf", "undo"}, "unknown operation 'undo'"},
      {{"undo", "--crlf"}, "'undo' takes no arguments"},
      {{"recover", "--crlf"}, "'recover' takes no arguments"},
      {{"--dry-run", "--stat"}, "missing OPERATION"},
  };
  for (const Case& c : cases) {
    CommandLine command;
    const Status status = ParseCommandLine(c.args, "/work", &command);
    // The first case has no arguments at all, so args[0] may not be read without this check.
    ASSERT_FALSE(status.ok()) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_NE(status.what().find(c.explanation), std::string::npos) << status.what();
  }
}

// An absolute file and a pair need no folder to be joined to. A relative file without one fails
// the parse instead of being passed on as typed.
TEST(CommandLineTest, RelativeFilesNeedAKnownFolder) {
  CommandLine command;
  EXPECT_TRUE(ParseCommandLine({"reverse", "/abs.txt", "txtLines=1"}, "", &command).ok());
  EXPECT_FALSE(ParseCommandLine({"reverse", "rel.txt"}, "", &command).ok());
}

// A slash is added only when the folder does not end in one, so "/" gives "/a.txt" and not
// "//a.txt". Dots and double slashes stay as typed: cutting out "x/.." as text could name another
// file when x is a symbolic link.
TEST(CommandLineTest, MakeAbsolutePrefixesTheFolderOnly) {
  struct Case {
    const char* path;
    const char* folder;
    const char* absolute;
  };
  const std::vector<Case> cases = {
      {"a.txt", "/home/u", "/home/u/a.txt"},
      {"a.txt", "/home/u/", "/home/u/a.txt"},
      {"a.txt", "/", "/a.txt"},
      {"../x/./a.txt", "/home/u", "/home/u/../x/./a.txt"},
      {"/etc//x", "/home/u", "/etc//x"},
      {"", "/home/u", "/home/u/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAbsolute(c.path, c.folder), c.absolute) << c.path << " in " << c.folder;
  }
}

// Every operation and every settable control, from the tables, so that a
// new one is completed without a word here.
TEST(CommandLineTest, CompletionsComeFromTheTables) {
  std::vector<std::string> operations;
  for (const OperationName& operation : OperationNames()) operations.emplace_back(operation.name);
  std::vector<std::string> pairs;
  for (const ControlSpec& info : ControlTable()) {
    if (info.settable) pairs.push_back(std::string(info.name) + "=");
  }
  // The comparisons are on whole vectors, so the order counts too: options first, then undo and
  // recover, then the operations in table order.
  std::vector<std::string> first = {"--help", "--version", "--backup", "--crlf", "undo", "recover"};
  first.insert(first.end(), operations.begin(), operations.end());

  // No words and one empty word both mean that the first word is being completed.
  EXPECT_EQ(Completions({}), first);
  EXPECT_EQ(Completions({""}), first);
  // Once an option is typed, the words that must come first (--help, --version, undo, recover) are
  // gone, and so is the option itself.
  std::vector<std::string> after_backup = {"--crlf"};
  after_backup.insert(after_backup.end(), operations.begin(), operations.end());
  EXPECT_EQ(Completions({"--backup", ""}), after_backup);
  EXPECT_EQ(Completions({"--backup", "--crlf", ""}), operations);
  // The controls offered are not narrowed to the operation: merge gets the settable controls of
  // the whole table.
  EXPECT_EQ(Completions({"merge", ""}), pairs);
  EXPECT_EQ(Completions({"--backup", "1", "a.txt", ""}), pairs);
  // By prefix, and the case counts: "tx" is not "Tx".
  std::vector<std::string> tx;
  std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(tx),
               [](const std::string& pair) { return pair.starts_with("tx"); });
  // Makes sure that the prefix selects several controls; with an empty list the next comparison
  // would prove little.
  EXPECT_GT(tx.size(), 1u);
  EXPECT_EQ(Completions({"merge", "tx"}), tx);
  // Two names written out, because the expected list comes from the same table as the candidates
  // and would shrink along with it unnoticed.
  EXPECT_TRUE(std::find(pairs.begin(), pairs.end(), "OptDelLine=") != pairs.end());
  EXPECT_TRUE(std::find(pairs.begin(), pairs.end(), "ChkCount=") != pairs.end());
}

TEST(CommandLineTest, CompletionsFollowWhatWasTyped) {
  struct Case {
    const char* name;
    // The last word is the one being completed; those before it only set the context.
    Args words;
    std::vector<std::string> candidates;
  };
  // Bash by default breaks words at "=", so "txtUniteFile=a" can arrive as three words. The word
  // after a lone "=" is then a value and gets no candidates, while the one after that value is a
  // new argument: in {"merge", "txtUniteFile", "=", "o.txt", "Txt"} controls are offered for
  // "Txt". Candidates keep table order, not alphabetical order, so delete-lines comes before
  // dedupe.
  const std::vector<Case> cases = {
      {"options_by_prefix", {"--"}, {"--help", "--version", "--backup", "--crlf"}},
      {"the_other_option_after_crlf", {"--crlf", "--"}, {"--backup"}},
      {"controls_after_both_options", {"--crlf", "--backup", "merge", "txtU"}, {"txtUniteFile="}},
      {"operations_by_prefix", {"de"}, {"delete-lines", "dedupe", "decorate", "delete-columns"}},
      {"option_and_operation", {"re"}, {"recover", "replace", "reverse"}},
      {"no_option_twice", {"--backup", "--b"}, {}},
      {"operation_after_backup", {"--backup", "me"}, {"merge"}},
      {"controls_by_prefix", {"merge", "txtU"}, {"txtUniteFile="}},
      {"controls_after_pairs_and_files",
       {"find", "txtSearchKey=x", "a.txt", "ChkT"},
       {"ChkTxtCompare="}},
      {"a_value_in_the_word", {"merge", "txtUniteFile=a"}, {}},
      {"a_value_after_a_split_pair", {"merge", "txtUniteFile", "=", ""}, {}},
      {"the_split_equals_sign", {"merge", "txtUniteFile", "="}, {}},
      {"controls_after_a_split_pair",
       {"merge", "txtUniteFile", "=", "o.txt", "Txt"},
       {"TxtUniteBlankLines=", "TxtDelLineKeyCount="}},
      {"files_after_the_end_of_pairs", {"merge", "--", "txt"}, {}},
      {"nothing_after_undo", {"undo", ""}, {}},
      {"nothing_after_recover", {"recover", ""}, {}},
      {"nothing_after_an_unknown_operation", {"merged", "txt"}, {}},
      {"operation_by_index", {"1", "TxtU"}, {"TxtUniteBlankLines="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Completions(c.words), c.candidates);
  }
}

TEST(CommandLineTest, CompleteTakesEveryWordAfterIt) {
  CommandLine command;
  // The words are kept raw: "--" does not end the pairs here, and the empty last word must survive
  // because it is the one being completed.
  ASSERT_TRUE(ParseCommandLine({"--complete", "merge", "--", "=", ""}, "/work", &command).ok());
  EXPECT_EQ(command.action, CliAction::kComplete);
  // The parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(command.words, (Args{"merge", "--", "=", ""}));
}

}  // namespace
}  // namespace kelvaro::cli
