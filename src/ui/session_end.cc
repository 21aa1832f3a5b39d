#include "ui/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cerrno>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include "ui/form1.h"

namespace kelvaro::ui {
namespace {

// The pipe from the handler to the event loop: [0] is read, [1] written.
int signal_pipe[2] = {-1, -1};

extern "C" void OnEndSignal(int signal) {
  // The code the signal interrupted may be about to read errno. A full pipe
  // already holds a close request: the byte may be lost.
  const int saved_errno = errno;
  const char byte = static_cast<char>(signal);
  const ssize_t ignored = write(signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

}  // namespace

SessionEnd::SessionEnd(Form1* window) : window_(window) {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without the pipe the signals keep ending the program as before; the
    // session's end is still watched.
    signal_pipe[0] = signal_pipe[1] = -1;
  } else {
    notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::OnSignal);
    struct sigaction end {};
    end.sa_handler = OnEndSignal;
    sigemptyset(&end.sa_mask);
    end.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], nullptr, &previous_[i]);
      const bool ignored =
          (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_IGN;
      if (!ignored) installed_[i] = sigaction(kSignals[i], &end, nullptr) == 0;
    }
  }
#if QT_CONFIG(sessionmanager)
  connect(qApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::OnCommitData);
#endif
}

SessionEnd::~SessionEnd() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  if (signal_pipe[0] >= 0) {
    delete notifier_;
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
  }
}

void SessionEnd::OnSignal() {
  char bytes[64];
  while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
  // During a run the close asks it to stop and is done once it has.
  window_->close();
}

void SessionEnd::OnCommitData(QSessionManager&) {
  // The session ends after this returns, and may end the program with it.
  // An idle window is closed by the session as any other; a run must be
  // asked to stop first, so that it stops between files.
  if (window_->Running()) window_->close();
}

}  // namespace kelvaro::ui
