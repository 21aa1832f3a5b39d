#include <unistd.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/run_cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kelvaro::cli::RunCli(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // A run catches this itself and names its file; this is what lies
    // outside one. The streams may need memory of their own.
    constexpr char kNote[] = "kelvaro-cli: out of memory\n";
    const ssize_t ignored = write(STDERR_FILENO, kNote, sizeof kNote - 1);
    (void)ignored;
    return kelvaro::cli::kExitFailed;
  }
}
