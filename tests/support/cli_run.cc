/*
 * Builds one shell command line out of the program named in KELVARO_CLI and its quoted arguments,
 * runs it through popen, and gathers what it prints and how it ended. Both public functions go
 * through RunAfter and differ only in the shell text put before the program.
 */
#include "support/cli_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace kelvaro::testing {

namespace {

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again. Empty text becomes '', which the shell still passes as an argument.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the shell command `prefix` followed by the program and its arguments.
std::optional<CliResult> RunAfter(const std::string& prefix, const std::vector<std::string>& args) {
  const char* binary = std::getenv("KELVARO_CLI");
  if (binary == nullptr || *binary == '\0') return std::nullopt;
  std::string command = prefix + ShellQuoted(binary);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  command += " 2>/dev/null";
  CliResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A shell that could not be started gives status -1 and no output, not the empty optional that
  // stands for an unset KELVARO_CLI.
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

std::optional<CliResult> RunCli(const std::vector<std::string>& args) { return RunAfter("", args); }

std::optional<CliResult> RunCliIn(const std::string& folder, const std::vector<std::string>& args) {
  // With && the program does not start when cd fails, and the status is then that of the failed
  // cd. The assignment to tmp stands directly before the program, so it reaches that program's
  // environment only.
  return RunAfter("cd " + ShellQuoted(folder) + " && tmp=" + ShellQuoted(folder) + " ", args);
}

}  // namespace kelvaro::testing
