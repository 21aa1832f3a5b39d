// The window's run over many small files in nested folders, as a user makes
// it: the folder added to the list, 行内容替换 selected, 处理 pressed. Each
// count is timed with the backup on and off, on files written afresh (QtTest
// makes a warm-up run first; its RESULT is the second); it also
// tells how long the window took to answer after the press (the first time
// it handled its events). Run by hand, not by ctest:
//   QT_QPA_PLATFORM=offscreen build/tests/ui/ui_window_run_bench
// KELVARO_BENCH_FILES="1000,10000,100000" sets the counts.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include "ui/file_list.h"
#include "ui/panels.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

constexpr int kReplace = 8;
// Files per folder, and folders per parent, as in a source tree.
constexpr int kFilesPerFolder = 100;
constexpr int kFoldersPerParent = 10;

// 1 KB lines of text with an "a" to replace in each.
QByteArray FileBytes() {
  QByteArray line = "the quick brown fox jumps over a lazy dog\n";
  QByteArray bytes;
  while (bytes.size() + line.size() <= 1024) bytes += line;
  return bytes;
}

// `count` files under `root`, a folder of kFilesPerFolder files for each
// hundred, the folders nested kFoldersPerParent to a parent.
void WriteTree(const QString& root, int count) {
  const QByteArray bytes = FileBytes();
  for (int i = 0; i < count; ++i) {
    const int folder = i / kFilesPerFolder;
    const QString path = root + u"/%1/%2/f%3.txt"_s.arg(folder / kFoldersPerParent)
                                    .arg(folder % kFoldersPerParent)
                                    .arg(i);
    if (i % kFilesPerFolder == 0) QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      qFatal("cannot write %s", qPrintable(path));
    }
  }
}

}  // namespace

class WindowRunBench : public QObject {
  Q_OBJECT

 private slots:
  void replaceInManyFiles_data();
  void replaceInManyFiles();
};

void WindowRunBench::replaceInManyFiles_data() {
  QTest::addColumn<int>("files");
  QTest::addColumn<bool>("backup");
  QList<int> counts = {1000, 10000};
  if (qEnvironmentVariableIsSet("KELVARO_BENCH_FILES")) {
    counts.clear();
    for (const QString& n : qEnvironmentVariable("KELVARO_BENCH_FILES").split(u',')) {
      counts << n.toInt();
    }
  }
  for (const int n : counts) {
    for (const bool backup : {false, true}) {
      QTest::addRow("%d files, backup %s", n, backup ? "on" : "off") << n << backup;
    }
  }
}

void WindowRunBench::replaceInManyFiles() {
  QFETCH(int, files);
  QFETCH(bool, backup);
  WindowFixture f;
  const QString root = f.Path(u"tree"_s);
  WriteTree(root, files);
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  f.window->AddListFile(f.Get<FileListView>(u"LstFiles"_s), root, u"*.txt?"_s);
  QCOMPARE(f.Rows().size(), files);
  if (f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked() != backup) {
    f.Get<QAction>(u"mnuKeepBackup"_s)->trigger();
  }
  f.Get<QRadioButton>(IndexedName("OptCommand", kReplace))->click();
  f.window->Settings().SetText("txtReplaceOld", u"a");
  f.window->Settings().SetText("txtReplaceNew", u"b");
  f.Get<QComboBox>(u"CmbReplaceN"_s)->setCurrentIndex(0);  // 所有

  QElapsedTimer clock;
  qint64 answered_ms = -1;
  // Fires the first time the window handles its events after the press.
  QTimer::singleShot(0, f.window.get(), [&] { answered_ms = clock.elapsed(); });
  // Timed by hand: the run changes the files, so it is made once only.
  clock.start();
  f.Get<QPushButton>(u"CmdDo"_s)->click();
  const qint64 total_ms = clock.elapsed();
  QTest::setBenchmarkResult(static_cast<qreal>(total_ms), QTest::WalltimeMilliseconds);
  QCOMPARE(f.dialogs.log, (QStringList{u"message:处理完成！"_s}));
  QFile last(f.Rows().back());
  QVERIFY(last.open(QIODevice::ReadOnly));
  QCOMPARE(last.readAll(), FileBytes().replace('a', 'b'));
  qInfo("%d files, backup %s: %lld ms, %.1f us a file; the window answered after %lld ms", files,
        backup ? "on" : "off", total_ms, 1000.0 * static_cast<double>(total_ms) / files,
        answered_ms);
}

}  // namespace kelvaro::ui::testing

QTEST_MAIN(kelvaro::ui::testing::WindowRunBench)
#include "window_run_bench.moc"
