#include "cli/interrupt.h"

#include <unistd.h>

#include <cstring>

namespace kelvaro::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;
const char* interrupt_note = "";

extern "C" void OnInterrupt(int) {
  if (interrupted == 0) {
    // write() is one of the few calls a handler may make.
    const ssize_t ignored = write(STDERR_FILENO, interrupt_note, std::strlen(interrupt_note));
    (void)ignored;
  }
  interrupted = 1;
}

}  // namespace

InterruptGuard::InterruptGuard(const char* note) {
  interrupted = 0;
  interrupt_note = note;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

bool InterruptGuard::Interrupted() { return interrupted != 0; }

}  // namespace kelvaro::cli
