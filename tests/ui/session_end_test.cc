// What ends the program from outside, delivered to the window's own process
// (SIGTERM, SIGHUP, SIGINT): during a run, the run stops once the file it is
// on is written whole and the window closes then; idle, the window closes as
// by its close box. Without the handlers each signal would end this test
// program (QtTest reports the signal).

#include <signal.h>

#include <QDeadlineTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "core/file_system.h"
#include "core/status.h"
#include "core/text_file.h"
#include "operations/operation.h"
#include "ui/session_end.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

constexpr int kReverse = 12;

Form1* g_window = nullptr;
int g_signal = 0;

// Rewrites each file. The signal arrives in the middle of the first, and
// the operation goes on letting the window handle its events, as a long
// file would, until the window has heard it; then the file is finished.
OperationResult RewriteEach(RunContext& run) {
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (!ContinueWithFile(run, i)) return StopRun(run);
    if (i == 0) {
      ::raise(g_signal);
      const QDeadlineTimer deadline(5000);
      while (!g_window->StopRequested() && !deadline.hasExpired()) run.host.ProcessEvents();
    }
    const Status s = ReplaceFileBytes(run.fs, run.files[i], "done");
    if (!s.ok()) return ReportFailure(run, s);
  }
  return OperationResult::kCompleted;
}

OperationTable RewritingTable() {
  OperationTable operations{};
  operations[kReverse] = {RewriteEach};
  return operations;
}

void AddSignalColumn() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGHUP") << SIGHUP;
  QTest::newRow("SIGINT") << SIGINT;
}

void (*Disposition(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

}  // namespace

class SessionEndTest : public QObject {
  Q_OBJECT

 private slots:
  void aSignalDuringARunStopsItBetweenFilesThenCloses_data() { AddSignalColumn(); }
  void aSignalDuringARunStopsItBetweenFilesThenCloses();
  void aSignalWhileIdleClosesTheWindow_data() { AddSignalColumn(); }
  void aSignalWhileIdleClosesTheWindow();
  void aSignalIgnoredBeforeStaysIgnored();
};

void SessionEndTest::aSignalDuringARunStopsItBetweenFilesThenCloses() {
  QFETCH(int, signal);
  g_signal = signal;
  const OperationTable operations = RewritingTable();
  WindowFixture f(operations);
  g_window = f.window.get();
  SessionEnd session_end(f.window.get());
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
    f.WriteFile(name, "original");
    f.AddRow(f.Path(name));
  }
  f.Get<QRadioButton>(IndexedName("OptCommand", kReverse))->click();
  f.Get<QPushButton>(u"CmdDo"_s)->click();

  QCOMPARE(f.ReadFile(u"a.txt"_s), QByteArray("done"));
  QCOMPARE(f.ReadFile(u"b.txt"_s), QByteArray("original"));
  QCOMPARE(f.ReadFile(u"c.txt"_s), QByteArray("original"));
  QCOMPARE(f.dialogs.log,
           (QStringList{u"message:处理已停止：已处理完 1 个文件，其余 2 个文件未作改动。"_s}));
  QVERIFY(!f.window->isVisible());
  QVERIFY(!f.window->Running());
  // The close went on to save the settings.
  QCOMPARE(f.store->Read(u"Command"_s, u"Command"_s, u"missing"_s), QString::number(kReverse));
  g_window = nullptr;
}

void SessionEndTest::aSignalWhileIdleClosesTheWindow() {
  QFETCH(int, signal);
  WindowFixture f;
  SessionEnd session_end(f.window.get());
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  f.Get<QRadioButton>(IndexedName("OptCommand", kReverse))->click();
  ::raise(signal);
  QTRY_VERIFY(!f.window->isVisible());
  QCOMPARE(f.store->Read(u"Command"_s, u"Command"_s, u"missing"_s), QString::number(kReverse));
}

// Under nohup, SIGHUP is ignored before the program starts; the window must
// not close for it either, and gets the same handlers back after.
void SessionEndTest::aSignalIgnoredBeforeStaysIgnored() {
  const auto terminate_before = Disposition(SIGTERM);
  ::signal(SIGHUP, SIG_IGN);
  {
    WindowFixture f;
    SessionEnd session_end(f.window.get());
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    ::raise(SIGHUP);
    QTest::qWait(100);
    QVERIFY(f.window->isVisible());
  }
  QVERIFY(Disposition(SIGHUP) == SIG_IGN);
  QVERIFY(Disposition(SIGTERM) == terminate_before);
  ::signal(SIGHUP, SIG_DFL);
}

}  // namespace kelvaro::ui::testing

QTEST_MAIN(kelvaro::ui::testing::SessionEndTest)
#include "session_end_test.moc"
