// The signals that ask a program to end: Ctrl-C (SIGINT), kill, timeout and
// service managers (SIGTERM), a closed terminal (SIGHUP). During a run each
// must stop it at its next safe point, not kill it in the middle of a
// replace. While an InterruptGuard lives, they only set a flag that the run
// looks at between files; another one, of the same kind or not, changes
// nothing more. A signal that was ignored when the guard came (SIGHUP under
// nohup) stays ignored.
//
// SIGPIPE is ignored while the guard lives: after a closed terminal or a
// reader that went away, a write to standard output or error fails instead
// of ending the program, and the run still gets to its safe point.
#pragma once

#include <csignal>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace kelvaro::cli {

class InterruptGuard {
 public:
  // Installs the handlers. When the first signal arrives, `note(heard)` (its
  // first 255 bytes) is written to standard error to tell the user it was
  // heard; `heard` names the signal: "interrupted" (SIGINT), "terminated"
  // (SIGTERM), "hung up" (SIGHUP). `note` is called here, not then.
  explicit InterruptGuard(const std::function<std::string(std::string_view heard)>& note);
  // Restores the handlers that were there before.
  ~InterruptGuard();

  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // True once one of the signals arrived while a guard was installed.
  static bool Interrupted();

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

  struct sigaction previous_[std::size(kSignals)]{};
};

}  // namespace kelvaro::cli
