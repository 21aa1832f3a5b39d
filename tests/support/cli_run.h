// kelvaro-cli run as a script starts it, for the tests that go end to end.
// CTest passes the program's path in KELVARO_CLI.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::testing {

// What kelvaro-cli did: its exit status (-1 when it did not exit normally)
// and its standard output. Standard error is dropped.
struct CliResult {
  int status = -1;
  std::string out;
};

// Runs kelvaro-cli with `args` in the test's own folder and environment.
// Nothing when KELVARO_CLI is not set.
std::optional<CliResult> RunCli(const std::vector<std::string>& args);

// Runs kelvaro-cli with `args` in `folder`, its work files kept in `folder`
// (so relative names are taken from there and a test sees any work file left
// behind). Nothing when KELVARO_CLI is not set.
std::optional<CliResult> RunCliIn(const std::string& folder, const std::vector<std::string>& args);

}  // namespace kelvaro::testing
