/*
 * Runs a program in a child process with a rebuilt environment, waits for it, and reports its exit
 * status or the signal that ended it. EndedByCut checks the Exit that RunProgram returns against
 * the given cut. CutName supplies the text that PrintTo streams.
 */
#include "cut_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvaro::power_cut {

const char* CutName(Cut cut) {
  switch (cut) {
    case Cut::kKill:
      return "kill";
    case Cut::kDrop:
      return "drop";
    case Cut::kNames:
      return "names";
    case Cut::kTorn:
      return "torn";
    case Cut::kData:
      return "data";
  }
  return "";
}

void PrintTo(Cut cut, std::ostream* out) { *out << CutName(cut); }

bool EndedByCut(Cut cut, const Exit& exit) {
  // An Exit left at its defaults (-1 and 0), as after a failed fork, matches no cut.
  return cut == Cut::kKill ? exit.signal == SIGKILL : exit.status == kCutStatus;
}

Exit RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                const Variables& variables, const std::string& out) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    // Whatever the tests run under (a sanitizer's preload, a user's choice
    // of flushing) must not reach the program they cut.
    bool dropped =
        name == "LD_PRELOAD" || name == "KELVARO_FSYNC" || name.starts_with("KELVARO_CUT_");
    // An inherited entry gives way to the caller's; otherwise the name would stand twice and
    // getenv would find the inherited one first.
    for (const auto& [set, value] : variables) dropped = dropped || name == set;
    if (!dropped) environment.push_back(variable);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);

  std::vector<std::string> arguments = argv;
  // These pointers lead into `arguments`, which must not change before execve.
  std::vector<char*> args;
  for (std::string& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // Opened before chdir: a relative `out` is resolved in the caller's folder, a relative argv[0]
    // in `folder`.
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  Exit exit;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return exit;
  if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

}  // namespace kelvaro::power_cut
