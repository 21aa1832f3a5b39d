// The list of files to process: adding chosen files and the files of a
// folder tree, drops from a file manager, removing, clearing, moving rows
// through the context menu, and the list's commands held back during a run.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include "ui/file_list.h"
#include "ui/frm_path.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

QTreeWidget* List(const WindowFixture& f) { return f.Get<QTreeWidget>(u"LstFiles"_s); }

// Replaces the selection by `row`; a negative row leaves nothing selected, which move() uses for
// its "none selected" case.
void Select(const WindowFixture& f, int row) {
  QTreeWidget* list = List(f);
  list->clearSelection();
  if (row >= 0) list->topLevelItem(row)->setSelected(true);
}

// QPushButton::click() does nothing on a disabled button, so TryTheListDuringTheRun emits clicked
// itself instead of coming through here.
void Click(const WindowFixture& f, const QString& button) { f.Get<QPushButton>(button)->click(); }

// How the add-folder dialog is answered once it is shown.
struct FolderAnswer {
  QString folder;
  bool subfolders = false;
  QString button = u"CmdOK"_s;  // or "CmdCancel", or "close" for the close box
};

// Clicks "添加目录" and answers the dialog inside its modal loop.
void AddFolder(const WindowFixture& f, const FolderAnswer& answer) {
  bool answered = false;
  // Queued before the click, because the click does not return until the dialog is closed; the
  // timer then fires inside the dialog's own event loop.
  QTimer::singleShot(0, f.window.get(), [&] {
    auto* dialog = qobject_cast<FrmPath*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    answered = true;
    dialog->findChild<QLineEdit*>(u"txtFolder"_s)->setText(answer.folder);
    dialog->findChild<QCheckBox*>(u"ChkSubdir"_s)->setChecked(answer.subfolders);
    if (answer.button == u"close"_s) {
      dialog->close();
    } else {
      dialog->findChild<QPushButton*>(answer.button)->click();
    }
  });
  Click(f, u"CmdFile(1)"_s);
  // Fails when the dialog never came up. The macro returns from this helper only: the failure is
  // recorded, but the calling test goes on to its next line.
  QVERIFY(answered);
}

// A drag of `data` that offers `actions`, entering the list and dropped on
// it: the action the list took the drop with, IgnoreAction when refused.
Qt::DropAction Drop(const WindowFixture& f, const QMimeData* data,
                    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
  // A scroll area such as this list gets its mouse and drag events through the viewport, so events
  // sent to the tree widget itself would miss the usual path.
  QWidget* viewport = List(f)->viewport();
  const QPoint centre = viewport->rect().center();
  QDragEnterEvent enter(centre, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  QDropEvent drop(centre, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  // A drop event carries a proposed action even when nobody takes it, so its action counts only if
  // both the entering and the drop were accepted.
  return enter.isAccepted() && drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

Qt::DropAction DropUrls(const WindowFixture& f, const QList<QUrl>& urls,
                        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction |
                                                  Qt::LinkAction) {
  // May live on the stack: sendEvent delivers at once, so both events are done with the data
  // before it goes away.
  QMimeData data;
  data.setUrls(urls);
  return Drop(f, &data, actions);
}

// The right mouse button pressed and released at `position` of the list, and
// the context menu request that the platform sends with it.
void RightClick(const WindowFixture& f, const QPoint& position) {
  QWidget* viewport = List(f)->viewport();
  QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, position);
  QContextMenuEvent request(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
  // Delivered at once, so a caller can check the menu and its actions as soon as this returns.
  QApplication::sendEvent(viewport, &request);
}

// Writes an empty file, making its folders.
void Touch(const QString& path) {
  // Opening a QFile for writing does not create missing folders.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
}

// Set by the operation of blockedDuringARun while it lets the window handle
// events.
WindowFixture* g_fixture = nullptr;
// These three start at values that blockedDuringARun rejects, so the test also fails when the
// operation never ran and nothing was recorded.
QStringList g_rows_during_run;
bool g_drop_taken_during_run = true;
bool g_move_enabled_during_run = true;

// Runs as the operation itself, in the middle of a run, and tries to remove a row, move it, drop a
// file and open the context menu. The outcomes go into the globals, because Qt's check macros
// leave with a plain return and do not fit a function that returns a result.
OperationResult TryTheListDuringTheRun(RunContext& run) {
  WindowFixture& f = *g_fixture;
  // With the first of A and B selected, a removal would leave B and a move down would give B, A,
  // so either command getting through shows in the rows.
  Select(f, 0);
  // The buttons are disabled, but their commands are held back too.
  emit f.Get<QPushButton>(u"CmdFile(2)"_s)->clicked();
  f.Get<QAction>(u"mnuDown"_s)->trigger();
  g_drop_taken_during_run =
      DropUrls(f, {QUrl::fromLocalFile(f.Path(u"late.txt"_s))}) != Qt::IgnoreAction;
  emit List(f)->customContextMenuRequested(QPoint(5, 5));
  g_move_enabled_during_run = f.Get<QAction>(u"mnuUp"_s)->isEnabled();
  // Hidden whether or not the request opened it, so that no popup stays up over the rest of the
  // run.
  f.Get<QMenu>(u"mnuPopup"_s)->hide();
  // Lets queued events run before the rows are read, so a change that was merely posted would be
  // caught as well.
  run.host.ProcessEvents();
  g_rows_during_run = f.Rows();
  return OperationResult::kCompleted;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data is called first and
// supplies the rows for its namesake. Tests that need a window build their own WindowFixture, so
// no list rows carry over from one test or data row to the next.
class FileListTest : public QObject {
  Q_OBJECT

 private slots:
  void addFiles_data();
  void addFiles();
  void tooManyChosenNamesAddNothing();
  void addFolder_data();
  void addFolder();
  void addFolderAddsNothing_data();
  void addFolderAddsNothing();
  void specialFilesCountWithoutSubfoldersOnly();
  void linkedFolderLoopEnds();
  void extensionMatch_data();
  void extensionMatch();
  void namesThatCannotBeShownShowQuestionMarks_data();
  void namesThatCannotBeShownShowQuestionMarks();
  void dropOfFilesAndAFolder();
  void dropOfSomethingElseOrAMoveIsRefused();
  void removeTakesTheSelectedRowOnly();
  void clear_data();
  void clear();
  void move_data();
  void move();
  void contextMenuEnablesByTheSelection();
  void blockedDuringARun();
};

void FileListTest::addFiles_data() {
  QTest::addColumn<QStringList>("chosen");
  QTest::addColumn<QStringList>("added");
  // What an open picker cancelled afterwards writes into its box: the
  // dialog's name up to its first NUL.
  QTest::addColumn<QString>("picker");
  QTest::newRow("one file") << QStringList{u"/data/a.txt"_s} << QStringList{u"/data/a.txt"_s}
                            << u"/data/a.txt"_s;
  // With several files the text before the first NUL is their folder alone, /data here, whereas a
  // single file gives its whole path.
  QTest::newRow("two in one folder")
      << QStringList{u"/data/a.txt"_s, u"/data/b.csv"_s}
      << QStringList{u"/data/a.txt"_s, u"/data/b.csv"_s} << u"/data"_s;
  // The folder is already "/" here, so joining it to a name must give /a.txt and not //a.txt.
  QTest::newRow("two in the root")
      << QStringList{u"/a.txt"_s, u"/b.txt"_s} << QStringList{u"/a.txt"_s, u"/b.txt"_s} << u"/"_s;
  // Duplicates are kept: the list ends with two rows for /listed/first.txt.
  QTest::newRow("the listed file again")
      << QStringList{u"/listed/first.txt"_s} << QStringList{u"/listed/first.txt"_s}
      << u"/listed/first.txt"_s;
  // An empty choice stands for a cancelled dialog. The picker is then expected to give an empty
  // text, not the earlier name that the test puts in.
  QTest::newRow("cancelled") << QStringList() << QStringList() << QString();
}

void FileListTest::addFiles() {
  QFETCH(QStringList, chosen);
  QFETCH(QStringList, added);
  QFETCH(QString, picker);
  WindowFixture f;
  f.AddRow(u"/listed/first.txt"_s);
  // A leftover from an earlier use of the shared dialog. It must be gone when the dialog opens,
  // which the empty file_name in the request shows.
  f.window->CommonDialog1().SetFileName(u"/earlier/choice.txt"_s);
  f.dialogs.file_answers.push_back(chosen);
  Click(f, u"CmdFile(0)"_s);

  QCOMPARE(f.dialogs.file_requests.size(), 1u);
  const FileDialogRequest& request = f.dialogs.file_requests[0];
  QVERIFY(!request.save);
  QCOMPARE(request.title, u"新增"_s);
  QCOMPARE(request.filter, u"文本文件(*.txt;*.csv)|*.txt;*.csv|所有文件(*.*)|*.*"_s);
  QVERIFY(request.multi_select);
  QVERIFY(request.must_exist);
  QCOMPARE(request.file_name, QString());
  QCOMPARE(f.window->CommonDialog1().Flags(), 0x281204);
  // Chosen files go after the rows already there.
  QCOMPARE(f.Rows(), QStringList{u"/listed/first.txt"_s} + added);
  QVERIFY(f.dialogs.messages.empty());
  // The result keeps its final NUL for the next user of the dialog.
  QVERIFY(f.window->CommonDialog1().FileName().endsWith(QChar(u'\0')));

  // Only one answer was queued above and CmdFile(0) used it, so this second dialog counts as
  // cancelled and the box shows what the first one left in the shared name.
  f.Get<QPushButton>(u"CmdSelectAppendFile"_s)->click();
  QCOMPARE(f.Get<QLineEdit>(u"txtAppendFile"_s)->text(), picker);
}

void FileListTest::tooManyChosenNamesAddNothing() {
  WindowFixture f;
  // Two names that together do not fit into the dialog's 32767 characters.
  const QString long_name = QString(17000, u'n');
  // Either name of 17001 characters would fit alone; together they pass 34000, so it is the sum
  // that breaks the limit.
  f.dialogs.file_answers.push_back(QStringList{u"/d/a"_s + long_name, u"/d/b"_s + long_name});
  Click(f, u"CmdFile(0)"_s);
  QCOMPARE(f.dialogs.messages,
           (std::vector<ShownMessage>{
               {u"您选择的文件名数超过了Windows系统的最大限制，请分批次加入文件！"_s,
                MessageIcon::kInformation}}));
  // Nothing is kept in part: the first name is not listed either.
  QCOMPARE(f.Rows(), QStringList());
}

void FileListTest::addFolder_data() {
  QTest::addColumn<QString>("ext");
  QTest::addColumn<bool>("subfolders");
  QTest::addColumn<bool>("final_slash");
  QTest::addColumn<QStringList>("added");
  // The expected order ignores case, with B.TXT between a.txt and c.old.txt, and hidden files
  // count. The files d.txt2 and e, which the test also makes, match no entry and appear in no row.
  const QStringList top = {u".hidden.txt"_s, u"a.txt"_s, u"B.TXT"_s, u"c.old.txt"_s, u"zz.txt"_s};
  // A folder's own files come before those of its subfolders, so sub1/f.txt stands ahead of
  // sub1/deep/g.TXT.
  const QStringList tree =
      top + QStringList{u"sub1/f.txt"_s, u"sub1/deep/g.TXT"_s, u"sub2/h.txt"_s};
  QTest::newRow("folder only") << u"*.txt|"_s << false << false << top;
  QTest::newRow("folder only, final slash") << u"*.txt|"_s << false << true << top;
  QTest::newRow("with subfolders") << u"*.txt|"_s << true << false << tree;
  QTest::newRow("with subfolders, final slash") << u"*.txt|"_s << true << true << tree;
  // The order follows the folders, not the entries: h.txt comes before i.htm although *.htm is the
  // first entry.
  QTest::newRow("two extensions") << u"*.htm|*.txt|"_s << true << false
                                  << top + QStringList{u"sub1/f.txt"_s, u"sub1/deep/g.TXT"_s,
                                                       u"sub2/h.txt"_s, u"sub2/i.htm"_s};
  // "*.*" is no wildcard here; it asks for files whose extension is literally "*", and there are
  // none.
  QTest::newRow("every file is no extension") << u"*.*|"_s << true << false << QStringList();
}

void FileListTest::addFolder() {
  QFETCH(QString, ext);
  QFETCH(bool, subfolders);
  QFETCH(bool, final_slash);
  QFETCH(QStringList, added);
  WindowFixture f;
  const QString root = f.Path(u"root"_s);
  // Made in another order than the expected one (.hidden.txt is late here and first there), so the
  // rows cannot pass just by following creation order.
  for (const QString& name :
       {u"a.txt"_s, u"B.TXT"_s, u"c.old.txt"_s, u"d.txt2"_s, u"e"_s, u"zz.txt"_s, u".hidden.txt"_s,
        u"sub1/f.txt"_s, u"sub1/deep/g.TXT"_s, u"sub2/h.txt"_s, u"sub2/i.htm"_s}) {
    Touch(root + u'/' + name);
  }
  f.store->Write(u"File"_s, u"Ext"_s, ext);
  f.window->show();
  AddFolder(f, {final_slash ? root + u'/' : root, subfolders});

  QStringList expected;
  // The same rows are expected for both spellings of the folder: a final slash must not turn into
  // a double one.
  for (const QString& name : added) expected << root + u'/' + name;
  QCOMPARE(f.Rows(), expected);
  QVERIFY(f.dialogs.messages.empty());
  // A cursor set for the time of the search has to be taken back.
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void FileListTest::addFolderAddsNothing_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("ext");
  QTest::addColumn<QString>("button");
  // The data rows exist before any fixture does, so "<root>" stands in for a folder whose path is
  // known only inside the test.
  QTest::newRow("cancelled") << u"<root>"_s << u"*.txt|"_s << u"CmdCancel"_s;
  QTest::newRow("close box") << u"<root>"_s << u"*.txt|"_s << u"close"_s;
  QTest::newRow("no extension entry") << u"<root>"_s << QString() << u"CmdOK"_s;
  QTest::newRow("blank folder") << u"   "_s << u"*.txt|"_s << u"CmdOK"_s;
  QTest::newRow("missing folder") << u"<root>/gone"_s << u"*.txt|"_s << u"CmdOK"_s;
}

void FileListTest::addFolderAddsNothing() {
  QFETCH(QString, folder);
  QFETCH(QString, ext);
  QFETCH(QString, button);
  WindowFixture f;
  // This file matches *.txt, so an empty list comes from the case being tested and not from a
  // folder with nothing to offer.
  Touch(f.Path(u"root/a.txt"_s));
  f.store->Write(u"File"_s, u"Ext"_s, ext);
  f.window->show();
  folder.replace(u"<root>"_s, f.Path(u"root"_s));
  // Both searches are tried, since they do not treat everything alike (see
  // specialFilesCountWithoutSubfoldersOnly).
  for (bool subfolders : {false, true}) {
    AddFolder(f, {folder, subfolders, button});
    QCOMPARE(f.Rows(), QStringList());
  }
  // Even a missing folder is passed over without a message.
  QVERIFY(f.dialogs.messages.empty());
}

void FileListTest::specialFilesCountWithoutSubfoldersOnly() {
  WindowFixture f;
  const QString root = f.Path(u"root"_s);
  // No Ext is stored in this test, so it relies on the setting in force at the start matching
  // .txt.
  Touch(root + u"/a.txt"_s);
  // The pipe is named .txt like the regular file, so only its kind can tell the two apart.
  QCOMPARE(::mkfifo(QFile::encodeName(root + u"/pipe.txt"_s).constData(), 0600), 0);
  f.window->show();
  AddFolder(f, {root, false});
  QCOMPARE(f.Rows(), (QStringList{root + u"/a.txt"_s, root + u"/pipe.txt"_s}));
  // Empties the widget directly; the clear button would ask a question first.
  List(f)->clear();
  AddFolder(f, {root, true});
  QCOMPARE(f.Rows(), QStringList{root + u"/a.txt"_s});
}

void FileListTest::linkedFolderLoopEnds() {
  WindowFixture f;
  const QString root = f.Path(u"root"_s);
  Touch(root + u"/a.txt"_s);
  Touch(root + u"/sub/b.txt"_s);
  // sub/up leads back to the root; sub/side to a folder outside the tree,
  // which is entered like any other.
  Touch(f.Path(u"outside/c.txt"_s));
  QVERIFY(QFile::link(root, root + u"/sub/up"_s));
  QVERIFY(QFile::link(f.Path(u"outside"_s), root + u"/sub/side"_s));
  f.window->show();
  AddFolder(f, {root, true});
  // The linked file is listed by the path through the link, sub/side/c.txt, and nothing appears a
  // second time below sub/up.
  QCOMPARE(f.Rows(),
           (QStringList{root + u"/a.txt"_s, root + u"/sub/b.txt"_s, root + u"/sub/side/c.txt"_s}));
}

void FileListTest::extensionMatch_data() {
  QTest::addColumn<QString>("entries");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("matches");
  // Entries end with "?" here, where the stored setting uses "|". The end mark matters: "tx" is
  // the start of "txt" but must not match it, as the "shorter extension" row checks.
  QTest::newRow("same") << u"*.txt?"_s << u"a.txt"_s << true;
  QTest::newRow("other case") << u"*.txt?"_s << u"B.TXT"_s << true;
  QTest::newRow("last dot counts") << u"*.txt?"_s << u"c.old.txt"_s << true;
  QTest::newRow("longer extension") << u"*.txt?"_s << u"a.txt2"_s << false;
  QTest::newRow("shorter extension") << u"*.txt?"_s << u"a.tx"_s << false;
  QTest::newRow("second entry") << u"*.htm?*.txt?"_s << u"a.txt"_s << true;
  // Only the part after the name's last dot is compared, and an entry matches if it ends with that
  // part: b.gz has "gz", which closes "*.tar.gz".
  QTest::newRow("entry ends with the extension") << u"*.tar.gz?"_s << u"b.gz"_s << true;
  QTest::newRow("no dot: the whole name") << u"*.txt?"_s << u"txt"_s << true;
  QTest::newRow("no dot, no match") << u"*.txt?"_s << u"z"_s << false;
  QTest::newRow("star dot star") << u"*.*?"_s << u"a.txt"_s << false;
  QTest::newRow("no entry") << QString() << u"a.txt"_s << false;
}

void FileListTest::extensionMatch() {
  QFETCH(QString, entries);
  QFETCH(QString, name);
  QFETCH(bool, matches);
  QCOMPARE(ExtensionList(entries).Matches(name), matches);
}

void FileListTest::namesThatCannotBeShownShowQuestionMarks_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ascii") << QByteArray("/d/a.txt") << u"/d/a.txt"_s;
  QTest::newRow("utf-8") << QByteArray("/d/\xe4\xb8\xad.txt") << u"/d/中.txt"_s;
  // Bytes that are not valid UTF-8 show one question mark each: two for D6 D0, two for the cut-off
  // E4 B8, two for the overlong C0 AF and three for the encoded surrogate ED A0 80.
  QTest::newRow("code page 936") << QByteArray("/d/\xd6\xd0.txt") << u"/d/??.txt"_s;
  QTest::newRow("cut short") << QByteArray("/d/\xe4\xb8.txt") << u"/d/??.txt"_s;
  QTest::newRow("overlong") << QByteArray("/d/\xc0\xaf") << u"/d/??"_s;
  QTest::newRow("surrogate") << QByteArray("/d/\xed\xa0\x80") << u"/d/???"_s;
  // Shown raw, these would make a row look like two, or like another name.
  QTest::newRow("escape") << QByteArray("/d/a\x1b[2J.txt") << u"/d/a?[2J.txt"_s;
  QTest::newRow("line break") << QByteArray("/d/a\nb.txt") << u"/d/a?b.txt"_s;
  // This is valid UTF-8, so its three bytes make one character and one question mark, unlike the
  // broken sequences above.
  QTest::newRow("right-to-left override") << QByteArray("/d/a\xe2\x80\xaetxt.exe")
                                          << u"/d/a?txt.exe"_s;
}

void FileListTest::namesThatCannotBeShownShowQuestionMarks() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  QCOMPARE(ListedText(bytes.toStdString()), shown);
  // A file manager sends the bytes percent-encoded.
  QMimeData data;
  // The slashes stay unencoded so that the URL keeps its path. Both ways into the list, by raw
  // bytes and by a drop, must show the same text.
  data.setUrls({QUrl(u"file://"_s + QString::fromLatin1(bytes.toPercentEncoding("/")))});
  QCOMPARE(DroppedPaths(&data), QStringList{shown});
}

void FileListTest::dropOfFilesAndAFolder() {
  WindowFixture f;
  Touch(f.Path(u"a.txt"_s));
  // Must not turn up in the rows: a dropped folder is not searched, unlike one added through the
  // dialog.
  Touch(f.Path(u"folder/inside.txt"_s));
  f.AddRow(u"/listed.txt"_s);
  // Taken as a copy even where a move is offered: a move would let the file
  // manager delete what it dragged.
  QCOMPARE(
      DropUrls(f,
               {QUrl::fromLocalFile(f.Path(u"a.txt"_s)), QUrl::fromLocalFile(f.Path(u"folder"_s)),
                QUrl(u"https://example.com/page.txt"_s), QUrl::fromLocalFile(u"/nowhere/b.csv"_s)}),
      Qt::CopyAction);
  // The folder is a row of its own, the web address is no file, and a path
  // that does not exist is listed all the same.
  QCOMPARE(f.Rows(), (QStringList{u"/listed.txt"_s, f.Path(u"a.txt"_s), f.Path(u"folder"_s),
                                  u"/nowhere/b.csv"_s}));
}

void FileListTest::dropOfSomethingElseOrAMoveIsRefused() {
  WindowFixture f;
  QMimeData text;
  text.setText(u"/some/path.txt"_s);
  // Text that looks like a path is still not a file; the drop needs URLs.
  QCOMPARE(Drop(f, &text), Qt::IgnoreAction);
  // With no local file among the URLs the whole drop is refused, whereas in the test above a web
  // address among files was merely skipped.
  QCOMPARE(DropUrls(f, {QUrl(u"https://example.com/a.txt"_s)}), Qt::IgnoreAction);
  const QUrl file = QUrl::fromLocalFile(u"/data/a.txt"_s);
  QCOMPARE(DropUrls(f, {file}, Qt::MoveAction), Qt::IgnoreAction);
  QCOMPARE(f.Rows(), QStringList());
  // A drag that can only be linked is taken as a link.
  QCOMPARE(DropUrls(f, {file}, Qt::LinkAction | Qt::MoveAction), Qt::LinkAction);
  QCOMPARE(f.Rows(), QStringList{u"/data/a.txt"_s});
}

void FileListTest::removeTakesTheSelectedRowOnly() {
  WindowFixture f;
  // The list is still empty here; the next click has rows but no selection. Neither may remove
  // anything or, as the log checks at the end, open a dialog.
  Click(f, u"CmdFile(2)"_s);
  for (const QString& row : {u"A"_s, u"B"_s, u"C"_s}) f.AddRow(row);
  Click(f, u"CmdFile(2)"_s);
  QCOMPARE(f.Rows(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
  Select(f, 1);
  Click(f, u"CmdFile(2)"_s);
  QCOMPARE(f.Rows(), (QStringList{u"A"_s, u"C"_s}));
  // Nothing is selected after a removal: a second click removes nothing.
  Click(f, u"CmdFile(2)"_s);
  QCOMPARE(f.Rows(), (QStringList{u"A"_s, u"C"_s}));
  QVERIFY(f.dialogs.log.isEmpty());
}

void FileListTest::clear_data() {
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<bool>("yes");
  QTest::addColumn<QStringList>("questions");
  QTest::addColumn<QStringList>("after");
  const QStringList rows = {u"A"_s, u"B"_s};
  const QStringList asked = {u"确定要清空处理列表吗？"_s};
  // An empty list is not worth a question, so the answer queued by the test stays unused in this
  // case.
  QTest::newRow("empty list") << QStringList() << true << QStringList() << QStringList();
  QTest::newRow("yes") << rows << true << asked << QStringList();
  QTest::newRow("no") << rows << false << asked << rows;
}

void FileListTest::clear() {
  QFETCH(QStringList, rows);
  QFETCH(bool, yes);
  QFETCH(QStringList, questions);
  QFETCH(QStringList, after);
  WindowFixture f;
  for (const QString& row : rows) f.AddRow(row);
  f.dialogs.yes_no_answers.push_back(yes);
  Click(f, u"CmdFile(3)"_s);
  QCOMPARE(QStringList(f.dialogs.questions.begin(), f.dialogs.questions.end()), questions);
  QCOMPARE(f.Rows(), after);
}

void FileListTest::move_data() {
  QTest::addColumn<int>("selected");
  QTest::addColumn<QString>("moves");
  QTest::addColumn<QStringList>("after");
  QTest::newRow("middle up") << 1 << u"mnuUp"_s << QStringList{u"B"_s, u"A"_s, u"C"_s};
  // The selection stays on row 1 while the texts move. The first step gives B, A, C; row 1 now
  // holds A, so the second step moves A up and restores A, B, C.
  QTest::newRow("middle up twice") << 1 << u"mnuUp mnuUp"_s << QStringList{u"A"_s, u"B"_s, u"C"_s};
  QTest::newRow("middle down") << 1 << u"mnuDown"_s << QStringList{u"A"_s, u"C"_s, u"B"_s};
  // At either end the move does nothing; the rows do not wrap around.
  QTest::newRow("first up") << 0 << u"mnuUp"_s << QStringList{u"A"_s, u"B"_s, u"C"_s};
  QTest::newRow("first down") << 0 << u"mnuDown"_s << QStringList{u"B"_s, u"A"_s, u"C"_s};
  QTest::newRow("last down") << 2 << u"mnuDown"_s << QStringList{u"A"_s, u"B"_s, u"C"_s};
  QTest::newRow("last up") << 2 << u"mnuUp"_s << QStringList{u"A"_s, u"C"_s, u"B"_s};
  QTest::newRow("none selected") << -1 << u"mnuUp mnuDown"_s << QStringList{u"A"_s, u"B"_s, u"C"_s};
}

void FileListTest::move() {
  QFETCH(int, selected);
  QFETCH(QString, moves);
  QFETCH(QStringList, after);
  WindowFixture f;
  for (const QString& row : {u"A"_s, u"B"_s, u"C"_s}) f.AddRow(row);
  Select(f, selected);
  for (const QString& action : moves.split(u' ')) f.Get<QAction>(action)->trigger();
  QCOMPARE(f.Rows(), after);
  // Only the texts moved: the selection is still on its row number.
  auto* view = static_cast<FileListView*>(List(f));
  // SelectedRow() is expected to give -1 when nothing is selected, the same value the data uses
  // for that case.
  QCOMPARE(view->SelectedRow(), selected);
}

void FileListTest::contextMenuEnablesByTheSelection() {
  WindowFixture f;
  f.window->show();
  // Row rectangles and popup positions are dependable only once the window is really on screen.
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  auto* menu = f.Get<QMenu>(u"mnuPopup"_s);
  auto* up = f.Get<QAction>(u"mnuUp"_s);
  auto* down = f.Get<QAction>(u"mnuDown"_s);
  QWidget* viewport = List(f)->viewport();

  RightClick(f, QPoint(20, 10));
  QVERIFY(menu->isVisible());
  QVERIFY(!up->isEnabled());
  QVERIFY(!down->isEnabled());
  // Hidden after each step, so that the next isVisible() proves a new opening and not the old one.
  menu->hide();

  for (const QString& row : {u"A"_s, u"B"_s}) f.AddRow(row);
  // The right button selects the row under the pointer.
  const QRect second = List(f)->visualItemRect(List(f)->topLevelItem(1));
  RightClick(f, second.center());
  QVERIFY(menu->isVisible());
  QVERIFY(up->isEnabled());
  QVERIFY(down->isEnabled());
  // Row 1 was selected by the right click alone, so this move also shows that the action works on
  // the row under the pointer.
  up->trigger();
  menu->hide();
  QCOMPARE(f.Rows(), (QStringList{u"B"_s, u"A"_s}));

  // A click below the rows clears the selection: both disabled again.
  RightClick(f, QPoint(20, viewport->height() - 5));
  QVERIFY(menu->isVisible());
  QVERIFY(!up->isEnabled());
  menu->hide();
}

void FileListTest::blockedDuringARun() {
  OperationTable operations{};
  // Only this operation is filled in, at the index of the option button OptCommand(12) clicked
  // below.
  operations[12] = {TryTheListDuringTheRun};
  WindowFixture f(operations);
  // Must be set before CmdDo is clicked, as the operation runs within that click, and is cleared
  // afterwards because it points to a local.
  g_fixture = &f;
  f.window->show();
  f.AddRow(u"A"_s);
  f.AddRow(u"B"_s);
  f.Get<QRadioButton>(u"OptCommand(12)"_s)->click();
  Click(f, u"CmdDo"_s);
  g_fixture = nullptr;
  QCOMPARE(g_rows_during_run, (QStringList{u"A"_s, u"B"_s}));
  QVERIFY(!g_drop_taken_during_run);
  QVERIFY(!g_move_enabled_during_run);
  // After the run, all of it works again.
  QCOMPARE(DropUrls(f, {QUrl::fromLocalFile(f.Path(u"late.txt"_s))}), Qt::CopyAction);
  // The file refused during the run appears once, so that earlier drop was not held over and added
  // later. It was never created, which does not matter, as dropped paths need not exist.
  QCOMPARE(f.Rows(), (QStringList{u"A"_s, u"B"_s, f.Path(u"late.txt"_s)}));
}

}  // namespace kelvaro::ui::testing

// Supplies main() with the application object that widgets need. The moc file has to be included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(kelvaro::ui::testing::FileListTest)
#include "file_list_test.moc"
