#include "cli/interrupt.h"

#include <unistd.h>

#include <algorithm>

namespace kelvaro::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// A copy of its own: the handler may read nothing that can move.
char interrupt_note[256];
std::size_t interrupt_note_size = 0;

extern "C" void OnInterrupt(int) {
  if (interrupted == 0) {
    // write() is one of the few calls a handler may make.
    const ssize_t ignored = write(STDERR_FILENO, interrupt_note, interrupt_note_size);
    (void)ignored;
  }
  interrupted = 1;
}

}  // namespace

InterruptGuard::InterruptGuard(std::string_view note) {
  interrupted = 0;
  interrupt_note_size = std::min(note.size(), sizeof interrupt_note - 1);
  std::copy_n(note.data(), interrupt_note_size, interrupt_note);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

bool InterruptGuard::Interrupted() { return interrupted != 0; }

}  // namespace kelvaro::cli
