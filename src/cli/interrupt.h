// Ctrl-C during a run: the run is to stop at its next safe point, not die in
// the middle of a replace. While an InterruptGuard lives, SIGINT only sets a
// flag that the run looks at between files.
#pragma once

#include <csignal>
#include <string_view>

namespace kelvaro::cli {

class InterruptGuard {
 public:
  // Installs the handler; `note` (its first 255 bytes) is written to
  // standard error when the first interrupt arrives, to tell the user it was
  // heard.
  explicit InterruptGuard(std::string_view note);
  // Restores the handler that was there before.
  ~InterruptGuard();

  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // True once SIGINT arrived while a guard was installed.
  static bool Interrupted();

 private:
  struct sigaction previous_ {};
};

}  // namespace kelvaro::cli
