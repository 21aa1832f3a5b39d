#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace {

// A find result can be hundreds of megabytes: into a pipe of the default
// 64 KB, the writer and the reader would take turns at every few lines.
// Refused (a pipe-max-size lower than that), the pipe stays as it was.
void WidenOutputPipe() {
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  WidenOutputPipe();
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
