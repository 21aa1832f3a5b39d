// kelvaro-cli's arguments, any of them.
//
// Input: the current folder, then the arguments, each ended by a zero byte.
//
// Properties: parsing gives a usage error with an explanation, or an action;
// a run names one of the operations, and every argument after it is the
// first "--", a pair (the text before its first "=" and the rest) or a file,
// in order, the file made absolute against the folder exactly when it is
// relative.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "fuzz_support.h"

namespace kelvaro::cli {
namespace {

void CheckRun(const std::vector<std::string>& args, std::string_view folder,
              const CommandLine& command) {
  FUZZ_CHECK(command.operation >= 0 &&
             command.operation < static_cast<int>(OperationNames().size()));
  // The options before OPERATION, each at most once.
  const std::size_t first = (command.backup ? 1 : 0) + (command.crlf_everywhere ? 1 : 0) +
                            (command.dry_run != DryRun::kNone ? 1 : 0) + (command.stat ? 1 : 0);
  FUZZ_CHECK(!(command.backup && command.dry_run != DryRun::kNone));
  FUZZ_CHECK(!command.stat || command.dry_run != DryRun::kNone);
  for (std::size_t i = 0; i < first; ++i) {
    const std::string& option = args[i];
    FUZZ_CHECK(option == "--backup" || option == "--crlf" || option == "--stat" ||
               option == "--dry-run" || option == "--dry-run=text" || option == "--dry-run=patch");
  }
  FUZZ_CHECK(FindOperation(args[first]) == command.operation);

  std::size_t pair = 0;
  std::size_t file = 0;
  bool pairs_ended = false;
  for (std::size_t i = first + 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!pairs_ended && arg == "--") {
      pairs_ended = true;
    } else if (!pairs_ended && arg.find('=') != std::string::npos) {
      FUZZ_CHECK(pair < command.assignments.size());
      const ControlAssignment& assignment = command.assignments[pair++];
      FUZZ_CHECK(assignment.control.find('=') == std::string::npos);
      FUZZ_CHECK(assignment.control + "=" + assignment.value == arg);
    } else {
      FUZZ_CHECK(file < command.files.size());
      const std::string& path = command.files[file++];
      if (arg.starts_with('/')) {
        FUZZ_CHECK(path == arg);
      } else {
        FUZZ_CHECK(!folder.empty());
        FUZZ_CHECK(path.starts_with(folder) && path.ends_with(arg));
        FUZZ_CHECK(path.size() == folder.size() + arg.size() + (folder.ends_with('/') ? 0 : 1));
      }
    }
  }
  FUZZ_CHECK(pair == command.assignments.size());
  FUZZ_CHECK(file == command.files.size());
}

}  // namespace
}  // namespace kelvaro::cli

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  using namespace kelvaro::cli;
  fuzz::FuzzInput input(data, size);
  const std::string folder(input.Until('\0'));
  std::vector<std::string> args;
  while (!input.empty()) args.emplace_back(input.Until('\0'));

  CommandLine command;
  const Status parsed = ParseCommandLine(args, folder, &command);
  if (!parsed.ok()) {
    FUZZ_CHECK(parsed.code() == Status::Code::kInvalidArgument);
    FUZZ_CHECK(!parsed.what().empty());
    return 0;
  }
  switch (command.action) {
    case CliAction::kHelp:
      FUZZ_CHECK(args[0] == "--help");
      break;
    case CliAction::kVersion:
      FUZZ_CHECK(args[0] == "--version");
      break;
    case CliAction::kUndo:
      FUZZ_CHECK(args == std::vector<std::string>{"undo"});
      break;
    case CliAction::kRecover:
      FUZZ_CHECK(args == std::vector<std::string>{"recover"});
      break;
    case CliAction::kComplete:
      FUZZ_CHECK(args[0] == "--complete");
      break;
    case CliAction::kRun:
      CheckRun(args, folder, command);
      break;
  }
  return 0;
}
