// SessionEnd: what ends the program from outside closes the window as its
// close box does: the end of the desktop session, and the signals SIGTERM
// (kill, a service manager, a session that is going), SIGHUP (the terminal
// that started the window was closed) and SIGINT (Ctrl-C in that terminal).
// During a run the run stops once the file it is on is completely written
// and the window closes then; nothing ends the program in the middle of a
// file.
//
// A signal handler may do next to nothing, so the handler only writes a byte
// into a pipe; the window's event loop reads it (QSocketNotifier) and closes
// the window there. A signal that was ignored when the SessionEnd came
// (SIGHUP under nohup) stays ignored.
#pragma once

#include <signal.h>

#include <QObject>
#include <iterator>

class QSessionManager;
class QSocketNotifier;

namespace kelvaro::ui {

class Form1;

class SessionEnd : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers and watches the session for `window`, which must
  // outlive this (it is not the SessionEnd's parent). One SessionEnd at a
  // time.
  explicit SessionEnd(Form1* window);
  // Restores the handlers that were there before.
  ~SessionEnd() override;

  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

  void OnSignal();
  void OnCommitData(QSessionManager& manager);

  Form1* window_;
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previous_[std::size(kSignals)]{};
  bool installed_[std::size(kSignals)] = {};
};

}  // namespace kelvaro::ui
