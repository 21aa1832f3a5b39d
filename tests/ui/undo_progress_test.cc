// Undoing the last run from the File menu, the backups that make it possible,
// and the button bar during a run: how far it has got, which file it is on,
// and the stop button. The button bar is also written as pictures, idle and
// during a run, into the build folder, to be looked at.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/file_system.h"
#include "operations/operation.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

// Names two things that must agree: the slot WalkingTable fills with WalkFiles and the OptCommand
// button Process clicks. In a window built without that table, the same number runs the real
// operation, which turns "first, second" into "second, first".
constexpr int kReverse = 12;
// Compared character by character with the logged question, so a change of wording in the window
// has to be made here as well.
const QString kUndoQuestion = u"撤销上次处理，把文件恢复为处理前的内容？"_s;

// What the button bar showed as the run began on a file.
struct BarSeen {
  // On the bar's scale of 0 to 1000, not a percentage: one file of four done reads 250.
  int value;
  QString label;
  // Holds the full path even where the label shows it shortened, so the tests compare this field
  // to learn which file the bar is on.
  QString tool_tip;
  // Visibility is asked relative to g_window. A control that is not hidden counts as shown even in
  // tests that never show the window itself.
  bool bar_shown;
  bool label_shown;
  bool stop_enabled;
  bool process_enabled;
  bool undo_enabled;
};

// The window of the test under way, and what the test operation does on
// each file after looking at the bar.
Form1* g_window = nullptr;
// WalkFiles adds one entry for each file it begins, so the size also tells how many files were
// started before a run ended. init empties it between tests; a test that runs twice and counts
// again clears it itself.
std::vector<BarSeen> g_seen;
// Runs after SeeBar has recorded the file, so a click posted from here cannot alter what was
// recorded for that same file. Some tests store lambdas that refer to their local variables, so it
// must be reset before another test runs.
std::function<void(RunContext&, std::size_t)> g_on_file;
// Where the test operation ends other than by completing: refused before
// its first file, or failed on the file of this index.
bool g_refuse = false;
// Empty means no failure; index 2 fails on the third file, after two have been finished.
std::optional<std::size_t> g_fail_at;

// Finds a child of g_window by object name and type. The test must set g_window first. A wrong
// name or type ends the program through qFatal, so callers use the result without a null check.
template <typename T>
T* Control(const QString& name) {
  T* control = g_window->findChild<T*>(name);
  if (control == nullptr) qFatal("no control %s", qPrintable(name));
  return control;
}

// Copies the state instead of keeping pointers to the controls: the bar goes on changing during
// the run, and the tests compare these values after it has ended.
BarSeen SeeBar() {
  auto* bar = Control<QProgressBar>(u"prgProgress"_s);
  auto* label = Control<QLabel>(u"lblCurrentFile"_s);
  return {bar->value(),
          label->text(),
          label->toolTip(),
          bar->isVisibleTo(g_window),
          label->isVisibleTo(g_window),
          Control<QPushButton>(u"CmdStop"_s)->isEnabled(),
          Control<QPushButton>(u"CmdDo"_s)->isEnabled(),
          Control<QAction>(u"mnuUndo"_s)->isEnabled()};
}

// An operation that walks its files as the real ones do, looking at the bar
// as each begins.
OperationResult WalkFiles(RunContext& run) {
  // Refuses before the loop, so g_seen stays empty. The operation shows its own message here and
  // returns just the result.
  if (g_refuse) {
    run.host.ShowMessage(u"请输入有效的数字！", MessageIcon::kInformation);
    return OperationResult::kRefused;
  }
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    // Asked before the file is looked at. A stop pressed during file 0 is noticed here when i is
    // 1, so g_seen holds one entry and file 1 is never begun.
    if (!ContinueWithFile(run, i)) return StopRun(run);
    g_seen.push_back(SeeBar());
    if (g_on_file) g_on_file(run, i);
    // An empty optional compares unequal to any index, so nothing fails unless a test has set one.
    // The failing file has already been recorded and handed to g_on_file by then.
    if (g_fail_at == i) return ReportFailure(run, Status::IOError("cannot be read", run.files[i]));
  }
  return OperationResult::kCompleted;
}

// The braces value-initialise the table, and just the slot at kReverse is filled, so a test using
// it has to select that operation. Tests keep the table in a local declared before the window
// fixture, which therefore is destroyed first.
OperationTable WalkingTable() {
  OperationTable operations{};
  operations[kReverse] = {WalkFiles};
  return operations;
}

// A press of the mouse on `button` as the user makes it: it waits in the
// event queue until the window handles what is pending.
void PostClick(QWidget* button) {
  // A mouse event carries the position twice, in the button's own coordinates and on the screen.
  // The centre is certain to lie inside the button, which a release needs in order to count as a
  // click.
  const QPointF centre = QRectF(button->rect()).center();
  const QPointF global = button->mapToGlobal(centre);
  // postEvent takes ownership of the event, so it must come from new and must not be deleted here.
  // Press and release are posted in this order because a button reports its click on the release.
  QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                      Qt::LeftButton, Qt::LeftButton, {}));
  QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                      Qt::LeftButton, Qt::NoButton, {}));
}

// A failed QVERIFY2 marks the test as failed but returns from this helper alone; the calling test
// goes on. The same holds for the Expect helpers below.
void SavePicture(QWidget* widget, const QString& name) {
  // Beside the test program, with the panel pictures.
  const QString folder = QCoreApplication::applicationDirPath() + u"/pictures"_s;
  // mkpath also succeeds when the folder is already there, so pictures can be saved in any order
  // and over those of an earlier run.
  QDir().mkpath(folder);
  const QString path = folder + u'/' + name;
  QVERIFY2(widget->grab().save(path), qPrintable(path));
}

// The button bar as it is now: its visible controls one row, left to right
// in reading order (bar, file, Stop, Process), none over another or outside
// the frame, no caption cut off.
void ExpectBarInReadingOrder(const QStringList& expected) {
  // The frame is the reference for the bounds checks. Geometry is relative to a widget's parent,
  // so comparing it with the frame's rect is right for controls that are direct children of the
  // frame.
  auto* frame = Control<QGroupBox>(u"FrameBottom"_s);
  QList<QWidget*> shown;
  for (const QString& name :
       {u"prgProgress"_s, u"lblCurrentFile"_s, u"CmdPreview"_s, u"CmdStop"_s, u"CmdDo"_s}) {
    auto* control = Control<QWidget>(name);
    // Hidden controls are left out, which lets one helper check both states: three buttons when
    // idle, and all five controls during a run. A control wrongly shown or hidden then appears as
    // a difference in the order.
    if (control->isVisibleTo(g_window)) shown << control;
  }
  // The names above are in a fixed order that proves nothing, so the controls are sorted by where
  // they really stand before their names are compared.
  std::sort(shown.begin(), shown.end(),
            [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
  QStringList order;
  for (const QWidget* control : shown) order << control->objectName();
  QCOMPARE(order, expected);

  // CmdDo sets the row. The bar and the label may be lower than it but must lie within it; the
  // other two buttons must match its top and height exactly.
  const QRect row = Control<QWidget>(u"CmdDo"_s)->geometry();
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const QByteArray name = shown[i]->objectName().toUtf8();
    const QRect r = shown[i]->geometry();
    QVERIFY2(frame->rect().contains(r), "outside the bar: " + name);
    QVERIFY2(r.top() >= row.top() && r.bottom() <= row.bottom(), "off the row: " + name);
    // QRect::right() is left plus width minus one, so neighbours that touch still pass: a control
    // at x 0 with width 10 has right 9, and the next may begin at 10.
    if (i > 0) QVERIFY2(shown[i - 1]->geometry().right() < r.left(), "overlaps: " + name);
  }
  for (const QString& name : {u"CmdPreview"_s, u"CmdStop"_s}) {
    auto* button = Control<QPushButton>(name);
    QCOMPARE(button->geometry().top(), row.top());
    QCOMPARE(button->height(), row.height());
    // The margin comes from the style in use, and the caption needs it on both sides; a fixed
    // number would hold for one style alone.
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    QVERIFY(button->width() >=
            button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin);
    QVERIFY(button->height() >= button->sizeHint().height());
  }
  auto* label = Control<QLabel>(u"lblCurrentFile"_s);
  if (label->isVisibleTo(g_window)) {
    // Measures the text the label holds now, which may already be shortened. A shortened path
    // passes when its short form fits; a text wider than the label's contents fails.
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
             "file name cut off");
    QVERIFY(label->height() >= label->sizeHint().height());
  }
}

// Expects the bar and label to be hidden and also emptied, so nothing of a finished run is left to
// appear when the next begins. Stop stays visible but disabled, which keeps its place in the row.
// g_window must be set.
void ExpectIdleBar() {
  const BarSeen idle = SeeBar();
  QVERIFY(!idle.bar_shown);
  QVERIFY(!idle.label_shown);
  QCOMPARE(idle.value, 0);
  QCOMPARE(idle.label, QString());
  QCOMPARE(idle.tool_tip, QString());
  QVERIFY(!idle.stop_enabled);
  QVERIFY(idle.undo_enabled);
  QVERIFY(Control<QPushButton>(u"CmdStop"_s)->isVisibleTo(g_window));
}

// The window as the run first looks at a listed file (the backup's measure
// or the first hold); then 停止 is pressed. Each look takes a while, as on a
// list of thousands, so that the checks go on long enough to be shown again.
class WatchingFileSystem : public FileSystemWrapper {
 public:
  // The paths are encoded as file names because the file system calls receive byte strings. Calls
  // that are not overridden pass straight to the default file system.
  explicit WatchingFileSystem(const QStringList& listed)
      : FileSystemWrapper(FileSystem::Default()) {
    for (const QString& path : listed) listed_.insert(QFile::encodeName(path).toStdString());
  }
  // Looks before forwarding, so the bar is recorded before the first query about a listed file has
  // been answered. GetFileSize does the same, and whichever of the two comes first takes the
  // record.
  Status GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    Look(path);
    return FileSystemWrapper::GetFileIdentity(path, identity);
  }
  Status GetFileSize(const std::string& path, std::uint64_t* size) override {
    Look(path);
    return FileSystemWrapper::GetFileSize(path, size);
  }

  // Stays empty if no listed file was ever asked about, so the test checks has_value before it
  // reads the record.
  std::optional<BarSeen> at_first_look;
  // Starts as true, the value the test rejects, so a look that never happened cannot pass for a
  // disabled button.
  bool preview_enabled_at_first_look = true;

 private:
  void Look(const std::string& path) {
    // Queries about other paths, such as files the program keeps for itself, neither count as the
    // first look nor cost any time.
    if (listed_.count(path) == 0) return;
    if (!at_first_look) {
      at_first_look = SeeBar();
      preview_enabled_at_first_look = Control<QPushButton>(u"CmdPreview"_s)->isEnabled();
      ExpectBarInReadingOrder(
          {u"prgProgress"_s, u"lblCurrentFile"_s, u"CmdPreview"_s, u"CmdStop"_s, u"CmdDo"_s});
      SavePicture(g_window, u"window_checking.png"_s);
      SavePicture(Control<QGroupBox>(u"FrameBottom"_s), u"button_bar_checking.png"_s);
      // Posted, not clicked directly: the press takes effect when the window next handles its
      // events, which shows that the checks do let events through.
      PostClick(Control<QPushButton>(u"CmdStop"_s));
    }
    // A pass that looks at each of the 400 listed files once therefore takes at least 400
    // milliseconds, unless the stop ends it sooner.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Holds the encoded form of the paths, the form in which Look receives them.
  std::set<std::string> listed_;
};

// The operation has to be selected before the start button is pressed. click() returns after the
// button's handlers have run, so the tests read the dialogs and files directly after this call.
void Process(WindowFixture& f) {
  f.Get<QRadioButton>(IndexedName("OptCommand", kReverse))->click();
  f.Get<QPushButton>(u"CmdDo"_s)->click();
}

// Joins the object name and the caption, so one comparison covers the order, wording and names of
// the items and the place of the separator.
QStringList MenuCaptions(QMenu* menu) {
  QStringList captions;
  for (const QAction* action : menu->actions()) {
    captions << (action->isSeparator() ? u"-"_s : action->objectName() + u' ' + action->text());
  }
  return captions;
}

}  // namespace

// QtTest runs the private slots as tests. It calls init before each test function and before each
// row of a data-driven one; a slot ending in _data supplies the rows for the slot of the same name
// without that ending.
class UndoProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void fileMenuHoldsUndoAndBackup();
  void keepBackupComesBackAfterAClose();
  void storedKeepBackup_data();
  void storedKeepBackup();
  void crLfEverywhereComesBackAfterAClose();
  void storedCrLfEverywhere_data();
  void storedCrLfEverywhere();
  void runsAndPreviewsAskTheMenuForCrLf();
  void undoPutsBackTheLastRun();
  void runWithoutBackupLeavesNothingToUndo();
  void incompleteBackupIsReported();
  void barFollowsTheRun();
  void barShowsOverallProgress_data();
  void barShowsOverallProgress();
  void runEndsBeforeItsMessage_data();
  void runEndsBeforeItsMessage();
  void checksShowFirstAndStop_data();
  void checksShowFirstAndStop();
  void checksCaptionFitsTheBar();
  void stopButtonStopsBetweenFiles();
  void closeDuringARunStopsIt();
};

// The globals outlive each test's window and locals. Without this reset, a later test could call a
// lambda whose captured variables are gone, or search a window that no longer exists.
void UndoProgressTest::init() {
  g_window = nullptr;
  g_seen.clear();
  g_on_file = nullptr;
  g_refuse = false;
  g_fail_at.reset();
}

void UndoProgressTest::fileMenuHoldsUndoAndBackup() {
  WindowFixture f;
  QCOMPARE(MenuCaptions(f.Get<QMenu>(u"mnuFile"_s)),
           (QStringList{u"mnuUndo 撤销上次处理"_s, u"mnuKeepBackup 处理前备份原文件"_s,
                        u"mnuCrLfEverywhere 统一使用 CR LF 换行"_s, u"-"_s, u"mnuExit 退出"_s}));
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  auto* menu = f.Get<QMenu>(u"mnuFile"_s);
  // popup returns at once, where exec would block until the menu is closed. The item sizes checked
  // below are read while the menu is open.
  menu->popup(f.window->mapToGlobal(QPoint(0, 0)));
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  SavePicture(menu, u"file_menu.png"_s);
  // Every caption whole: the widest item sets the menu's width.
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const QRect item = menu->actionGeometry(const_cast<QAction*>(action));
    // Strictly less, because an item also needs room around its text.
    QVERIFY2(menu->fontMetrics().horizontalAdvance(action->text()) < item.width(),
             qPrintable(action->text()));
    QVERIFY2(menu->rect().contains(item), qPrintable(action->text()));
  }
  menu->hide();
  // A fresh window keeps backups and leaves line ends alone; the tests below that trigger one of
  // these switches rely on these starting states.
  auto* keep = f.Get<QAction>(u"mnuKeepBackup"_s);
  QVERIFY(keep->isCheckable());
  QVERIFY(keep->isChecked());
  QVERIFY(f.Get<QAction>(u"mnuUndo"_s)->isEnabled());
  auto* crlf = f.Get<QAction>(u"mnuCrLfEverywhere"_s);
  QVERIFY(crlf->isCheckable());
  QVERIFY(!crlf->isChecked());
}

void UndoProgressTest::keepBackupComesBackAfterAClose() {
  WindowFixture f;
  // Triggered twice over the test, so that both the off and the on state go through a restart. The
  // fallback "missing" tells a value that was never saved from a saved "0".
  f.Get<QAction>(u"mnuKeepBackup"_s)->trigger();
  QVERIFY(!f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked());
  f.Restart();
  QVERIFY(!f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked());
  QCOMPARE(f.store->Read(u"Controls"_s, u"KeepBackup"_s, u"missing"_s), u"0"_s);
  f.Get<QAction>(u"mnuKeepBackup"_s)->trigger();
  f.Restart();
  QVERIFY(f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked());
  QCOMPARE(f.store->Read(u"Controls"_s, u"KeepBackup"_s, u"missing"_s), u"1"_s);
}

void UndoProgressTest::storedKeepBackup_data() {
  QTest::addColumn<QByteArray>("ini");
  QTest::addColumn<bool>("checked");
  // This is the one row that turns the backup off. An absent, empty or unreadable value leaves it
  // on, so a damaged settings file does not cost the user the undo.
  QTest::newRow("0") << QByteArray("[Controls]\nKeepBackup=0\n") << false;
  QTest::newRow("1") << QByteArray("[Controls]\nKeepBackup=1\n") << true;
  QTest::newRow("missing") << QByteArray("[Controls]\ntxtLines=5\n") << true;
  QTest::newRow("empty") << QByteArray("[Controls]\nKeepBackup=\n") << true;
  QTest::newRow("2") << QByteArray("[Controls]\nKeepBackup=2\n") << true;
  QTest::newRow("garbage") << QByteArray("[Controls]\nKeepBackup=no\n") << true;
}

void UndoProgressTest::storedKeepBackup() {
  QFETCH(QByteArray, ini);
  QFETCH(bool, checked);
  WindowFixture f;
  // The file is written in Restart's callback so that the window opened by the restart reads it.
  // WriteOnly empties what was there, and the QFile closes and flushes as the callback returns,
  // before the check.
  f.Restart(false, [&] {
    QFile file(f.SettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
  });
  QCOMPARE(f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked(), checked);
}

void UndoProgressTest::crLfEverywhereComesBackAfterAClose() {
  WindowFixture f;
  f.Get<QAction>(u"mnuCrLfEverywhere"_s)->trigger();
  f.Restart();
  QVERIFY(f.Get<QAction>(u"mnuCrLfEverywhere"_s)->isChecked());
  QCOMPARE(f.store->Read(u"Controls"_s, u"CrLfEverywhere"_s, u"missing"_s), u"1"_s);
  // The two switches are saved apart.
  QVERIFY(f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked());
  // Switches back off and restarts once more, so a stored "1" has to be replaced by "0" and not
  // just left in place.
  f.Get<QAction>(u"mnuCrLfEverywhere"_s)->trigger();
  f.Restart();
  QVERIFY(!f.Get<QAction>(u"mnuCrLfEverywhere"_s)->isChecked());
  QCOMPARE(f.store->Read(u"Controls"_s, u"CrLfEverywhere"_s, u"missing"_s), u"0"_s);
}

void UndoProgressTest::storedCrLfEverywhere_data() {
  QTest::addColumn<QByteArray>("ini");
  QTest::addColumn<bool>("checked");
  // The opposite default to KeepBackup: exactly "1" turns this on, and any other stored value in
  // these rows leaves it off.
  QTest::newRow("1") << QByteArray("[Controls]\nCrLfEverywhere=1\n") << true;
  QTest::newRow("0") << QByteArray("[Controls]\nCrLfEverywhere=0\n") << false;
  // A settings file from before the switch: each file keeps its line end.
  QTest::newRow("missing") << QByteArray("[Controls]\nKeepBackup=0\n") << false;
  QTest::newRow("empty") << QByteArray("[Controls]\nCrLfEverywhere=\n") << false;
  QTest::newRow("2") << QByteArray("[Controls]\nCrLfEverywhere=2\n") << false;
  QTest::newRow("garbage") << QByteArray("[Controls]\nCrLfEverywhere=yes\n") << false;
}

void UndoProgressTest::storedCrLfEverywhere() {
  QFETCH(QByteArray, ini);
  QFETCH(bool, checked);
  WindowFixture f;
  f.Restart(false, [&] {
    QFile file(f.SettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
  });
  QCOMPARE(f.Get<QAction>(u"mnuCrLfEverywhere"_s)->isChecked(), checked);
}

void UndoProgressTest::runsAndPreviewsAskTheMenuForCrLf() {
  const OperationTable operations = WalkingTable();
  WindowFixture f(operations);
  g_window = f.window.get();
  f.WriteFile(u"a.txt"_s, "a\nb\n");
  f.AddRow(f.Path(u"a.txt"_s));
  std::vector<bool> asked;
  bool item_enabled = true;
  // The list holds one file, so each run or preview adds one answer. item_enabled starts as true
  // and must be made false from inside a run for the later check to pass.
  g_on_file = [&](RunContext& run, std::size_t) {
    asked.push_back(run.host.CrLfEverywhere());
    item_enabled = Control<QAction>(u"mnuCrLfEverywhere"_s)->isEnabled();
  };
  Process(f);
  f.Get<QAction>(u"mnuCrLfEverywhere"_s)->trigger();
  Process(f);
  QCOMPARE(asked, (std::vector<bool>{false, true}));
  // Switched in the middle of a run, its files would end their lines two ways.
  QVERIFY(!item_enabled);
  QVERIFY(f.Get<QAction>(u"mnuCrLfEverywhere"_s)->isEnabled());

  // The preview goes through the same operation, still selected from the runs above, and must get
  // the same answer as a run does: asked grows from {false, true} to {false, true, true}.
  f.Get<QPushButton>(u"CmdPreview"_s)->click();
  QCOMPARE(asked, (std::vector<bool>{false, true, true}));
}

void UndoProgressTest::undoPutsBackTheLastRun() {
  WindowFixture f;
  const QByteArray original("first\r\nsecond\r\nthird\r\n");
  f.WriteFile(u"a.txt"_s, original);
  f.AddRow(f.Path(u"a.txt"_s));
  Process(f);
  // The log holds just the completion message, so this also proves that the backup raised no
  // complaint.
  QCOMPARE(f.dialogs.log, (QStringList{u"message:处理完成！"_s}));
  const QByteArray reversed = f.ReadFile(u"a.txt"_s);
  QVERIFY(reversed != original);
  // The backup went where the window was told, not into the user's folder.
  QCOMPARE(QDir(f.DataFolder() + u"backups"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
           1);

  // No: nothing happens.
  f.dialogs.log.clear();
  // No answer has been queued here, and the fixture then counts the question as answered with no.
  // The yes cases below queue one answer before each question.
  f.Get<QAction>(u"mnuUndo"_s)->trigger();
  QCOMPARE(f.dialogs.log, (QStringList{u"question:"_s + kUndoQuestion}));
  QCOMPARE(f.ReadFile(u"a.txt"_s), reversed);

  f.dialogs.log.clear();
  f.dialogs.yes_no_answers = {true};
  f.Get<QAction>(u"mnuUndo"_s)->trigger();
  QCOMPARE(f.dialogs.log,
           (QStringList{u"question:"_s + kUndoQuestion, u"message:已恢复 1 个文件。"_s}));
  QCOMPARE(f.dialogs.messages.back().icon, MessageIcon::kInformation);
  QCOMPARE(f.ReadFile(u"a.txt"_s), original);
  // An override cursor left in place would stay over the whole application, so it must be gone
  // once the undo has finished.
  QVERIFY(QApplication::overrideCursor() == nullptr);

  // That run is undone; there was none before it.
  f.dialogs.log.clear();
  f.dialogs.yes_no_answers = {true};
  // The question is asked even when nothing is left to undo; that there is nothing is told after
  // the yes.
  f.Get<QAction>(u"mnuUndo"_s)->trigger();
  QCOMPARE(f.dialogs.log,
           (QStringList{u"question:"_s + kUndoQuestion, u"message:没有可以撤销的处理。"_s}));
  QCOMPARE(f.ReadFile(u"a.txt"_s), original);
}

void UndoProgressTest::runWithoutBackupLeavesNothingToUndo() {
  WindowFixture f;
  f.WriteFile(u"a.txt"_s, "first\r\nsecond\r\n");
  f.AddRow(f.Path(u"a.txt"_s));
  // The backup is on in a fresh window, so a single trigger turns it off.
  f.Get<QAction>(u"mnuKeepBackup"_s)->trigger();
  Process(f);
  const QByteArray reversed = f.ReadFile(u"a.txt"_s);
  QCOMPARE(reversed, QByteArray("second\r\nfirst\r\n"));
  // Stronger than an empty backup folder: a run without a backup does not even create the data
  // folder.
  QVERIFY(!QDir(f.DataFolder()).exists());

  f.dialogs.log.clear();
  f.dialogs.yes_no_answers = {true};
  f.Get<QAction>(u"mnuUndo"_s)->trigger();
  QCOMPARE(f.dialogs.log,
           (QStringList{u"question:"_s + kUndoQuestion, u"message:没有可以撤销的处理。"_s}));
  QCOMPARE(f.ReadFile(u"a.txt"_s), reversed);
}

void UndoProgressTest::incompleteBackupIsReported() {
  const OperationTable operations = WalkingTable();
  WindowFixture f(operations);
  g_window = f.window.get();
  f.WriteFile(u"a.txt"_s, "old\r\n");
  f.AddRow(f.Path(u"a.txt"_s));
  // A rewrite whose file is gone before the backup can record what it holds.
  g_on_file = [](RunContext& run, std::size_t i) {
    std::unique_ptr<WritableFile> file;
    // The rewrite goes through run.fs, the run's own file system, while the delete below goes
    // straight to the default one, so the run is not told by that call that the file has gone.
    QVERIFY(run.fs->NewWritableFile(run.files[i], OpenForWrite::kTruncate, &file).ok());
    QVERIFY(file->Append("new\r\n").ok());
    QVERIFY(FileSystem::Default()->DeleteFile(run.files[i]).ok());
  };
  Process(f);

  // The order counts: the completion message comes first and the remark about the backup second,
  // since the run itself did succeed.
  QCOMPARE(f.dialogs.messages.size(), 2u);
  QCOMPARE(f.dialogs.messages[0].text, u"处理完成！"_s);
  const ShownMessage& backup = f.dialogs.messages[1];
  const QString expected_start = u"本次处理的备份可能不完整："_s + f.Path(u"a.txt"_s) + u"\r\n"_s;
  QVERIFY2(backup.text.startsWith(expected_start), qPrintable(backup.text));
  // The reason after the path is checked for being there and not for its wording.
  QVERIFY2(backup.text.size() > expected_start.size(), "no reason given");
  QCOMPARE(backup.icon, MessageIcon::kInformation);
}

void UndoProgressTest::barFollowsTheRun() {
  const OperationTable operations = WalkingTable();
  WindowFixture f(operations);
  g_window = f.window.get();
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  ExpectIdleBar();
  ExpectBarInReadingOrder({u"CmdPreview"_s, u"CmdStop"_s, u"CmdDo"_s});
  SavePicture(f.window.get(), u"window_idle.png"_s);
  SavePicture(f.Get<QGroupBox>(u"FrameBottom"_s), u"button_bar_idle.png"_s);

  // Names long enough that the label cannot hold them whole.
  const QString folder = u"客户资料归档/二〇二四年度华东地区各分公司销售报表汇总/"_s;
  const QStringList files = {
      f.Path(folder + u"第一季度客户订单明细与回款情况核对表.txt"_s),
      f.Path(folder + u"第二季度客户订单明细与回款情况核对表.txt"_s),
      f.Path(folder + u"第三季度客户订单明细与回款情况核对表.txt"_s),
  };
  for (const QString& file : files) f.AddRow(file);
  g_on_file = [](RunContext&, std::size_t i) {
    // Checked inside the run for each file, because the bar is hidden again by the time Process
    // returns.
    ExpectBarInReadingOrder(
        {u"prgProgress"_s, u"lblCurrentFile"_s, u"CmdPreview"_s, u"CmdStop"_s, u"CmdDo"_s});
    if (i == 1) {
      SavePicture(g_window, u"window_running.png"_s);
      SavePicture(Control<QGroupBox>(u"FrameBottom"_s), u"button_bar_running.png"_s);
    }
  };
  Process(f);

  QCOMPARE(f.dialogs.log, (QStringList{u"message:处理完成！"_s}));
  QCOMPARE(g_seen.size(), 3u);
  // Files finished out of three, scaled to 1000 and rounded: 1/3 gives 333.3 and so 333, 2/3 gives
  // 666.7 and so 667. The file just begun adds nothing yet.
  const int values[] = {0, 333, 667};
  for (std::size_t i = 0; i < g_seen.size(); ++i) {
    const BarSeen& seen = g_seen[i];
    const QByteArray file = QByteArray::number(static_cast<int>(i));
    QVERIFY2(seen.bar_shown && seen.label_shown, file);
    QCOMPARE(seen.value, values[i]);
    QCOMPARE(seen.tool_tip, files[static_cast<qsizetype>(i)]);
    // Cut in the middle: the start of the path and the file's own name
    // stay readable.
    QVERIFY2(seen.label.contains(u'…'), qPrintable(seen.label));
    QVERIFY2(seen.label.startsWith(f.dir.path().left(5)), qPrintable(seen.label));
    QVERIFY2(seen.label.endsWith(u"核对表.txt"_s), qPrintable(seen.label));
    QVERIFY2(seen.stop_enabled, file);
    // Clicks are handled while a run is under way, so an enabled button here could start a second
    // run, or an undo, in the middle of the first.
    QVERIFY2(!seen.process_enabled, file);
    QVERIFY2(!seen.undo_enabled, file);
  }
  ExpectIdleBar();
}

void UndoProgressTest::barShowsOverallProgress_data() {
  QTest::addColumn<int>("files_done");
  QTest::addColumn<int>("file_count");
  QTest::addColumn<double>("file_share");
  QTest::addColumn<int>("value");
  QTest::addColumn<bool>("named");
  // The value is (files_done + file_share) / file_count * 1000, with the share held to at most 1.
  // Half of the second of four is 1.5 / 4, so 375; a share of 1.5 after two of four counts as 3 /
  // 4, so 750.
  QTest::newRow("first file begun") << 0 << 4 << 0.0 << 0 << true;
  QTest::newRow("half of the second") << 1 << 4 << 0.5 << 375 << true;
  QTest::newRow("last file read") << 2 << 3 << 1.0 << 1000 << true;
  QTest::newRow("share beyond the file") << 2 << 4 << 1.5 << 750 << true;
  // Zero files must give 0 without a division by zero. Although 0 of 0 are done, the file is still
  // named here, unlike in the row below where three of three are done.
  QTest::newRow("no files") << 0 << 0 << 0.0 << 0 << true;
  QTest::newRow("every file done") << 3 << 3 << 0.0 << 1000 << false;
}

void UndoProgressTest::barShowsOverallProgress() {
  QFETCH(int, files_done);
  QFETCH(int, file_count);
  QFETCH(double, file_share);
  QFETCH(int, value);
  QFETCH(bool, named);
  WindowFixture f;
  RunProgressState state;
  state.files_done = static_cast<std::size_t>(files_done);
  state.file_count = static_cast<std::size_t>(file_count);
  state.file_share = file_share;
  state.file = "/data/a.txt";
  // The state is handed straight to the window, without a run, so shares and counts can be tried
  // that WalkFiles never produces.
  f.window->ShowProgress(state);
  auto* bar = f.Get<QProgressBar>(u"prgProgress"_s);
  QCOMPARE(bar->value(), value);
  QCOMPARE(bar->maximum(), 1000);
  // A short name is shown whole; a run with every file done is on none.
  QCOMPARE(f.Get<QLabel>(u"lblCurrentFile"_s)->text(), named ? u"/data/a.txt"_s : QString());
}

void UndoProgressTest::runEndsBeforeItsMessage_data() {
  QTest::addColumn<QString>("ending");
  QTest::addColumn<int>("value");
  // The file the label names when the message shows: an index into the
  // four listed, or -1 for none.
  QTest::addColumn<int>("named");
  QTest::addColumn<QString>("message_start");
  // With four files each is worth 250. A stop or failure leaves the bar at the files finished
  // before it: one gives 250 and two give 500.
  QTest::newRow("completed: full bar, no file") << u"complete"_s << 1000 << -1 << u"处理完成！"_s;
  QTest::newRow("stopped after the first file: before the second")
      << u"stop"_s << 250 << 1 << u"处理已停止：已处理完 1 个文件"_s;
  QTest::newRow("failed on the third file: at it") << u"fail"_s << 500 << 2 << u"处理文件失败："_s;
  // The run shows from its start, so a refusal stands beside the bar at the
  // first file.
  QTest::newRow("refused before any file: at the first") << u"refuse"_s << 0 << 0 << u"请输入"_s;
}

void UndoProgressTest::runEndsBeforeItsMessage() {
  QFETCH(QString, ending);
  QFETCH(int, value);
  QFETCH(int, named);
  QFETCH(QString, message_start);
  const OperationTable operations = WalkingTable();
  WindowFixture f(operations);
  g_window = f.window.get();
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  QStringList files;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    files << f.Path(QString::fromLatin1(name));
    f.AddRow(files.back());
  }
  g_refuse = ending == u"refuse"_s;
  if (ending == u"fail"_s) g_fail_at = 2;
  if (ending == u"stop"_s) {
    g_on_file = [](RunContext&, std::size_t i) {
      if (i == 0) PostClick(Control<QPushButton>(u"CmdStop"_s));
    };
  }
  std::vector<BarSeen> at_message;
  // The bar is cleared once the message is closed, so its state at the end of the run can be
  // caught just while the message is open.
  f.dialogs.while_message_open = [&](const QString&) { at_message.push_back(SeeBar()); };
  Process(f);

  QCOMPARE(f.dialogs.messages.size(), 1u);
  QVERIFY2(f.dialogs.messages[0].text.startsWith(message_start),
           qPrintable(f.dialogs.messages[0].text));
  QCOMPARE(at_message.size(), 1u);
  const BarSeen& seen = at_message[0];
  QVERIFY(!seen.stop_enabled);
  QVERIFY(!seen.process_enabled);
  QCOMPARE(seen.value, value);
  QVERIFY(seen.bar_shown);
  // Compares the tool tip and not the label, as a long temporary path may be shortened in the
  // label.
  QCOMPARE(seen.tool_tip, named < 0 ? QString() : files[named]);
  if (named < 0) QCOMPARE(seen.label, QString());
  // Once the message is closed the bar makes way for the next run.
  ExpectIdleBar();
}

void UndoProgressTest::checksShowFirstAndStop_data() {
  QTest::addColumn<bool>("preview");
  QTest::addColumn<bool>("backup");
  // With and without a backup the checks may reach the file system by different calls, and a
  // preview starts from another button; the three rows must all show the same caption and stop in
  // the same way.
  QTest::newRow("处理 with a backup") << false << true;
  QTest::newRow("处理 without a backup") << false << false;
  QTest::newRow("预览") << true << false;
}

void UndoProgressTest::checksShowFirstAndStop() {
  QFETCH(bool, preview);
  QFETCH(bool, backup);
  const OperationTable operations = WalkingTable();
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < 400; ++i) {
    files << dir.filePath(u"f%1.txt"_s.arg(i));
    QFile file(files.back());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  // Declared before the window fixture, like the table and the folder, so it is destroyed after
  // the window that uses it.
  WatchingFileSystem fs(files);
  WindowFixture f(operations, &fs);
  g_window = f.window.get();
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  for (const QString& file : files) f.AddRow(file);
  // Triggering toggles the switch, so it is done just when the state differs from the one the row
  // asks for.
  if (f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked() != backup) {
    f.Get<QAction>(u"mnuKeepBackup"_s)->trigger();
  }
  f.Get<QRadioButton>(IndexedName("OptCommand", kReverse))->click();
  f.Get<QPushButton>(preview ? u"CmdPreview"_s : u"CmdDo"_s)->click();

  QVERIFY(fs.at_first_look.has_value());
  const BarSeen& seen = *fs.at_first_look;
  QVERIFY(seen.bar_shown && seen.label_shown);
  // The count is of files already checked, so the first look shows 0 while the tool tip already
  // names the first file.
  QCOMPARE(seen.label, u"正在检查文件 0 / 400"_s);
  QCOMPARE(seen.tool_tip, files.front());
  QVERIFY(seen.stop_enabled);
  QVERIFY(!seen.process_enabled);
  QVERIFY(!fs.preview_enabled_at_first_look);
  QVERIFY(!seen.undo_enabled);
  // The press was seen before the operation began on any file.
  QVERIFY(g_seen.empty());
  // This message differs from the one for a stop between files: during the checks nothing has been
  // written, so there is no count of finished files to give.
  QCOMPARE(f.dialogs.log, (QStringList{u"message:处理已停止，没有写出或改动任何文件。"_s}));
  ExpectIdleBar();
  QVERIFY(f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());
  QVERIFY(f.Get<QPushButton>(u"CmdPreview"_s)->isEnabled());
}

// The largest lists still fit their count in the label beside the bar.
void UndoProgressTest::checksCaptionFitsTheBar() {
  WindowFixture f;
  g_window = f.window.get();
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  RunProgressState state;
  // Makes the label show the count in place of the path, with the digits grouped in threes. The
  // order check below then fails if this long caption is wider than the label.
  state.checking = true;
  state.files_done = 987654;
  state.file_count = 1000000;
  state.file = "/data/a.txt";
  f.window->ShowProgress(state);
  QCOMPARE(f.Get<QLabel>(u"lblCurrentFile"_s)->text(), u"正在检查文件 987,654 / 1,000,000"_s);
  ExpectBarInReadingOrder(
      {u"prgProgress"_s, u"lblCurrentFile"_s, u"CmdPreview"_s, u"CmdStop"_s, u"CmdDo"_s});
  SavePicture(f.Get<QGroupBox>(u"FrameBottom"_s), u"button_bar_checking_a_million.png"_s);
}

void UndoProgressTest::stopButtonStopsBetweenFiles() {
  const OperationTable operations = WalkingTable();
  WindowFixture f(operations);
  g_window = f.window.get();
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) f.AddRow(f.Path(QString::fromLatin1(name)));
  g_on_file = [](RunContext&, std::size_t i) {
    if (i == 0) PostClick(Control<QPushButton>(u"CmdStop"_s));
  };
  Process(f);

  // The press waited for the next file to begin, which then never ran.
  QCOMPARE(g_seen.size(), 1u);
  // The two counts add up to the list: one file done and two untouched out of three.
  QCOMPARE(f.dialogs.log,
           (QStringList{u"message:处理已停止：已处理完 1 个文件，其余 2 个文件未作改动。"_s}));
  ExpectIdleBar();
  QVERIFY(f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());

  // The next run starts afresh.
  g_seen.clear();
  g_on_file = nullptr;
  f.dialogs.log.clear();
  // Uses the same window again: a stop request left over from the first run would end this one
  // before it had seen three files.
  Process(f);
  QCOMPARE(g_seen.size(), 3u);
  QCOMPARE(f.dialogs.log, (QStringList{u"message:处理完成！"_s}));
}

void UndoProgressTest::closeDuringARunStopsIt() {
  const OperationTable operations = WalkingTable();
  WindowFixture f(operations);
  g_window = f.window.get();
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  f.AddRow(f.Path(u"a.txt"_s));
  f.AddRow(f.Path(u"b.txt"_s));
  g_on_file = [](RunContext&, std::size_t i) {
    // Queued, so the close is handled when the window next processes its events, as a user's click
    // would be, and not from inside the operation's own call.
    if (i == 0) QMetaObject::invokeMethod(g_window, &QWidget::close, Qt::QueuedConnection);
  };
  Process(f);

  QCOMPARE(g_seen.size(), 1u);
  QCOMPARE(f.dialogs.log,
           (QStringList{u"message:处理已停止：已处理完 1 个文件，其余 1 个文件未作改动。"_s}));
  // The close asked for during the run both stops it and is carried out afterwards: the window is
  // gone from the screen and no run is marked as going on.
  QVERIFY(!f.window->isVisible());
  QVERIFY(!f.window->Running());
  // The close went on to save the settings.
  QCOMPARE(f.store->Read(u"Command"_s, u"Command"_s, u"missing"_s), QString::number(kReverse));
}

}  // namespace kelvaro::ui::testing

// Provides main and creates the application object before the test object, which widgets need. The
// moc output has to be included in this file because the Q_OBJECT class is declared here and not
// in a header.
QTEST_MAIN(kelvaro::ui::testing::UndoProgressTest)
#include "undo_progress_test.moc"
