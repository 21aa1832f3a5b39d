#include "cli/interrupt.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvaro::cli {
namespace {

// The signal that stopped the run; 0 while none has.
volatile std::sig_atomic_t heard_signal = 0;

// Copies of their own: the handler may read nothing that can move.
struct Note {
  char text[256];
  std::size_t size = 0;
};
Note interrupted_note;
Note terminated_note;
Note hung_up_note;

void Keep(const std::string& text, Note* note) {
  note->size = std::min(text.size(), sizeof note->text - 1);
  std::copy_n(text.data(), note->size, note->text);
}

extern "C" void OnStopSignal(int signal) {
  // The sa_mask of each handler holds the others: no two run at once.
  if (heard_signal != 0) return;
  heard_signal = signal;
  const Note& note = signal == SIGTERM  ? terminated_note
                     : signal == SIGHUP ? hung_up_note
                                        : interrupted_note;
  // write() is one of the few calls a handler may make; it may fail on a
  // terminal that is gone, which changes nothing. The code it interrupted
  // may be about to read errno.
  const int saved_errno = errno;
  const ssize_t ignored = write(STDERR_FILENO, note.text, note.size);
  (void)ignored;
  errno = saved_errno;
}

}  // namespace

InterruptGuard::InterruptGuard(const std::function<std::string(std::string_view heard)>& note) {
  heard_signal = 0;
  Keep(note("interrupted"), &interrupted_note);
  Keep(note("terminated"), &terminated_note);
  Keep(note("hung up"), &hung_up_note);

  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (const int signal : kSignals) sigaddset(&stop.sa_mask, signal);
  stop.sa_flags = SA_RESTART;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);

  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &previous_[i]);
    if (kSignals[i] == SIGPIPE) {
      sigaction(SIGPIPE, &ignore, nullptr);
    } else if ((previous_[i].sa_flags & SA_SIGINFO) != 0 || previous_[i].sa_handler != SIG_IGN) {
      sigaction(kSignals[i], &stop, nullptr);
    }
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

bool InterruptGuard::Interrupted() { return heard_signal != 0; }

}  // namespace kelvaro::cli
