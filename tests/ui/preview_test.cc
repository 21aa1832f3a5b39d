// The preview of a run from the window: the 预览 button, the dialog's list
// of files with their counts and its view of the changed lines, applying
// what was previewed and discarding it. The dialog is also written as a
// picture into the build folder, to be looked at.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "core/file_system.h"
#include "core/text_file.h"
#include "history/run_preview.h"
#include "ui/frm_preview.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

// The size is passed explicitly because UTF-16 bytes hold zeros: CR is 0D 00. Built from the
// pointer alone, the QByteArray would end at the first zero byte.
QByteArray Encoded(TextEncodingKind kind, std::u16string_view text) {
  const std::string bytes = EncodeForKind(kind, text);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Lines whose reversal the view must show decoded: GBK, and UTF-16LE with
// 上, whose unit holds an LF byte.
const QByteArray kGbk = Encoded(TextEncodingKind::Ansi, u"甲\r\n乙\r\n丙\r\n");
// 乙 is the middle line and keeps its place, but the view still shows it moved: a line diff keeps
// one common line, here 丙, and puts the others around it.
const QByteArray kGbkReversed = Encoded(TextEncodingKind::Ansi, u"丙\r\n乙\r\n甲\r\n");
const QByteArray kUtf16 = Encoded(TextEncodingKind::Utf16Le, u"上海\r\n北京");
// The last line has no end before or after the reversal, so the CR LF stays between the lines and
// 上海 loses the one it had.
const QByteArray kUtf16Reversed = Encoded(TextEncodingKind::Utf16Le, u"北京\r\n上海");

// Reads the folder afresh on each call, so a test can compare the work files present while a
// dialog is open with those left once it has gone.
QStringList WorkFiles(const WindowFixture& f) {
  return QDir(f.dir.path()).entryList({u"~tmp*"_s}, QDir::Files);
}

// QVERIFY returns from this helper alone: a picture that can't be saved marks the test failed, but
// the caller carries on. The result of mkpath goes unchecked because a missing folder makes the
// save fail. The suffix of `name` picks the image format.
void SavePicture(QWidget* widget, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + u"/pictures"_s;
  QDir().mkpath(folder);
  QVERIFY(widget->grab().save(folder + u'/' + name));
}

}  // namespace

// Each test builds its own WindowFixture, so none depends on files, rows or messages left by
// another.
class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void previewShowsWhatWouldChangeAndWritesNothing();
  void applyDoesWhatWasPreviewedAndUndoTakesItBack();
  void closingDiscardsThePreview();
  void aFileChangedSinceThePreviewIsNamedAndLeftAlone();
  void aRefusedPreviewShowsNoDialog();
  // Qt Test finds the rows by this name, which must stay the test's name plus _data.
  void aLineWhoseOnlyChangeIsItsEndSaysSo_data();
  void aLineWhoseOnlyChangeIsItsEndSaysSo();

 private:
  // Writes a.txt and b.txt, lists them, selects reverse and presses 预览:
  // the dialog that opened.
  FrmPreview* Preview(WindowFixture& f) {
    // The order in which the rows are added is the order of the dialog's list, which the tests
    // index: a.txt is item 0 and b.txt item 1.
    f.WriteFile(u"a.txt"_s, kGbk);
    f.WriteFile(u"b.txt"_s, kUtf16);
    f.AddRow(f.Path(u"a.txt"_s));
    f.AddRow(f.Path(u"b.txt"_s));
    f.Get<QRadioButton>(u"OptCommand(12)"_s)->click();
    f.Get<QPushButton>(u"CmdPreview"_s)->click();
    // The click returns while the dialog is still open, so it can be looked up here as a child of
    // the window. The result is null if no dialog opened, and callers check that first. The
    // pointer must not be used once the dialog has closed.
    return f.window->findChild<FrmPreview*>(u"FrmPreview"_s);
  }
};

void PreviewTest::previewShowsWhatWouldChangeAndWritesNothing() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  auto* button = f.Get<QPushButton>(u"CmdPreview"_s);
  QCOMPARE(button->text(), u"预览"_s);
  QVERIFY(!button->toolTip().isEmpty());

  FrmPreview* dialog = Preview(f);
  QVERIFY(dialog != nullptr);
  QVERIFY(dialog->isVisible());
  QCOMPARE(dialog->windowTitle(), u"预览"_s);
  // The run's own message, as a run shows it.
  QCOMPARE(f.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(f.dialogs.messages[0].text, u"处理完成！"_s);
  QCOMPARE(f.ReadFile(u"a.txt"_s), kGbk);
  QCOMPARE(f.ReadFile(u"b.txt"_s), kUtf16);

  auto* list = dialog->findChild<QTreeWidget*>(u"lstPreviewFiles"_s);
  QVERIFY(list != nullptr);
  QCOMPARE(list->topLevelItemCount(), 2);
  struct Row {
    QString file, change, removed, added, changed, before, after, encoding;
  };
  // In a.txt 丙 is common to both sides, so 甲 and 乙 are removed before it and 乙 and 甲 added after
  // it: 2, 2, 0. In b.txt no line matches once its end counts, as 北京 has none before and CR LF
  // after, so two lines stand against two: 0, 0, 2. Reversal keeps the sizes; a.txt has 12 bytes
  // both times, three lines of a two-byte character and CR LF.
  const Row expected[] = {
      {f.Path(u"a.txt"_s), u"改写"_s, u"2"_s, u"2"_s, u"0"_s, QString::number(kGbk.size()),
       QString::number(kGbkReversed.size()), u"GBK（ANSI）"_s},
      {f.Path(u"b.txt"_s), u"改写"_s, u"0"_s, u"0"_s, u"2"_s, QString::number(kUtf16.size()),
       QString::number(kUtf16Reversed.size()), u"UTF-16LE"_s},
  };
  for (int i = 0; i < 2; ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    const Row& row = expected[i];
    const QStringList shown = {item->text(0), item->text(1), item->text(2), item->text(3),
                               item->text(4), item->text(5), item->text(6), item->text(7)};
    QCOMPARE(shown, (QStringList{row.file, row.change, row.removed, row.added, row.changed,
                                 row.before, row.after, row.encoding}));
  }
  QCOMPARE(dialog->findChild<QLabel*>(u"lblPreviewSummary"_s)->text(),
           u"这次处理将改写 2 个文件，新建 0 个，删除 0 个。现在还没有写入任何文件。"_s);

  // Nothing has been selected yet: the dialog opens with the first file's changes in view.
  auto* changes = dialog->findChild<QPlainTextEdit*>(u"txtPreviewChanges"_s);
  QCOMPARE(changes->toPlainText(),
           u"@@ 原文第 1 行，新内容第 1 行 @@\n-甲\n-乙\n 丙\n+乙\n+甲\n"_s);
  // The view must follow the selection at once, since the text is compared without going back to
  // the event loop.
  list->setCurrentItem(list->topLevelItem(1));
  QCOMPARE(changes->toPlainText(),
           u"@@ 原文第 1 行，新内容第 1 行 @@\n-上海\n-北京\n+北京\n+上海\n"_s);
  SavePicture(dialog, u"preview.png"_s);
  list->setCurrentItem(list->topLevelItem(0));
  SavePicture(dialog, u"preview_gbk.png"_s);
}

void PreviewTest::applyDoesWhatWasPreviewedAndUndoTakesItBack() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  FrmPreview* dialog = Preview(f);
  QVERIFY(dialog != nullptr);
  // Drops the preview's own message, so that the count below covers what applying shows.
  f.dialogs.messages.clear();
  dialog->findChild<QPushButton*>(u"CmdPreviewApply"_s)->click();
  // Waits in the event loop, as the dialog may outlive the click that closes it. From here on
  // `dialog` may dangle.
  QTRY_VERIFY(f.window->findChild<FrmPreview*>(u"FrmPreview"_s) == nullptr);
  QCOMPARE(f.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(f.dialogs.messages[0].text, u"处理完成！"_s);
  QCOMPARE(f.ReadFile(u"a.txt"_s), kGbkReversed);
  QCOMPARE(f.ReadFile(u"b.txt"_s), kUtf16Reversed);
  QVERIFY(WorkFiles(f).isEmpty());

  // The answer has to be queued before undo is triggered, because undo asks for it while it runs.
  f.dialogs.yes_no_answers = {true};
  f.Get<QAction>(u"mnuUndo"_s)->trigger();
  QCOMPARE(f.dialogs.messages.back().text, u"已恢复 2 个文件。"_s);
  QCOMPARE(f.ReadFile(u"a.txt"_s), kGbk);
  QCOMPARE(f.ReadFile(u"b.txt"_s), kUtf16);
}

void PreviewTest::closingDiscardsThePreview() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  FrmPreview* dialog = Preview(f);
  QVERIFY(dialog != nullptr);
  // One work file for each file to be rewritten. Without this check the empty list after closing
  // would prove nothing.
  QCOMPARE(WorkFiles(f).size(), 2);
  dialog->findChild<QPushButton*>(u"CmdPreviewClose"_s)->click();
  QTRY_VERIFY(f.window->findChild<FrmPreview*>(u"FrmPreview"_s) == nullptr);
  QVERIFY(WorkFiles(f).isEmpty());
  QCOMPARE(f.ReadFile(u"a.txt"_s), kGbk);
  QCOMPARE(f.ReadFile(u"b.txt"_s), kUtf16);
  // Still the one message from the preview: closing adds none.
  QCOMPARE(f.dialogs.messages.size(), std::size_t{1});
  // The window is free for the next run.
  QVERIFY(f.Get<QPushButton>(u"CmdPreview"_s)->isEnabled());
  QVERIFY(f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());
}

void PreviewTest::aFileChangedSinceThePreviewIsNamedAndLeftAlone() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  FrmPreview* dialog = Preview(f);
  QVERIFY(dialog != nullptr);
  // Written after the preview was made, so b.txt on disk no longer matches what the dialog shows.
  f.WriteFile(u"b.txt"_s, "saved by an editor");
  f.dialogs.messages.clear();
  dialog->findChild<QPushButton*>(u"CmdPreviewApply"_s)->click();
  QCOMPARE(f.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(f.dialogs.messages[0].text, u"以下文件在预览之后又有改动，未作处理：\r\n"_s +
                                           f.Path(u"b.txt"_s) + u"\r\n请重新预览。"_s);
  // One stale file stops the whole run: a.txt had not changed since the preview, yet it is not
  // rewritten either.
  QCOMPARE(f.ReadFile(u"a.txt"_s), kGbk);
  QCOMPARE(f.ReadFile(u"b.txt"_s), QByteArray("saved by an editor"));
  QTRY_VERIFY(f.window->findChild<FrmPreview*>(u"FrmPreview"_s) == nullptr);
  QVERIFY(WorkFiles(f).isEmpty());
}

void PreviewTest::aRefusedPreviewShowsNoDialog() {
  WindowFixture f;
  f.Get<QPushButton>(u"CmdPreview"_s)->click();
  QCOMPARE(f.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(f.dialogs.messages[0].text, u"没有需要处理的文件！"_s);
  QVERIFY(f.window->findChild<FrmPreview*>(u"FrmPreview"_s) == nullptr);
}

void PreviewTest::aLineWhoseOnlyChangeIsItsEndSaysSo_data() {
  // The encoding travels as an int, which the test casts back. `before` and `after` are the file's
  // text ahead of encoding, and `shown` is the complete text of the view.
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("after");
  QTest::addColumn<QString>("shown");
  const QString head = u"@@ 原文第 1 行，新内容第 1 行 @@\n"_s;
  QTest::newRow("GBK, LF to CR LF")
      << static_cast<int>(TextEncodingKind::Ansi) << u"甲\n乙\n"_s << u"甲\r\n乙\r\n"_s
      << head + u"-甲\n-乙\n+甲（换行符 LF → CR LF）\n+乙（换行符 LF → CR LF）\n"_s;
  // Decoded first: the LF byte in 上's UTF-16LE unit ends no line.
  QTest::newRow("UTF-16LE, and a last line gains its end")
      << static_cast<int>(TextEncodingKind::Utf16Le) << u"上海\n北京"_s << u"上海\r\n北京\r\n"_s
      << head + u"-上海\n-北京\n+上海（换行符 LF → CR LF）\n+北京（换行符 无 → CR LF）\n"_s;
  // An LF file's CR is text of its line, so that line is the same.
  QTest::newRow("UTF-8, a mixed LF file")
      << static_cast<int>(TextEncodingKind::Utf8) << u"a\nb\r\n"_s << u"a\r\nb\r\n"_s
      << head + u"-a\n+a（换行符 LF → CR LF）\n b\n"_s;
  // Both the text and the end differ here, a with LF against x with CR LF. The changed text is
  // visible by itself, so no note on the end is expected.
  QTest::newRow("the text changed too") << static_cast<int>(TextEncodingKind::Utf8Bom) << u"a\n"_s
                                        << u"x\r\n"_s << head + u"-a\n+x\n"_s;
}

// The dialog shows lines without their ends, so a change of the end alone
// would look like no change.
void PreviewTest::aLineWhoseOnlyChangeIsItsEndSaysSo() {
  QFETCH(int, kind);
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(QString, shown);
  WindowFixture f;
  const auto encoding = static_cast<TextEncodingKind>(kind);
  f.WriteFile(u"a.txt"_s, Encoded(encoding, before.toStdU16String()));
  // No run takes place: the new bytes are put straight into a RunPreview, which lets each row
  // choose any line ends. The file is written first, as the old side of the comparison.
  RunPreview preview(FileSystem::Default(), f.DataFolder().toStdString());
  QVERIFY(ReplaceFileBytes(&preview, f.Path(u"a.txt"_s).toStdString(),
                           EncodeForKind(encoding, after.toStdU16String()))
              .ok());
  // Declared last so that it is destroyed first: it holds a pointer to `preview`, and as a child
  // on the stack it must be gone before the window deletes its children.
  FrmPreview dialog(&preview, FileSystem::Default(), f.window.get());
  QCOMPARE(dialog.findChild<QPlainTextEdit*>(u"txtPreviewChanges"_s)->toPlainText(), shown);
  // One row is enough for the picture. The tag must match that row's name exactly, or no picture
  // is made and nothing fails.
  if (QTest::currentDataTag() == QByteArray("GBK, LF to CR LF")) {
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    SavePicture(&dialog, u"preview_line_ends.png"_s);
  }
}

}  // namespace kelvaro::ui::testing

QTEST_MAIN(kelvaro::ui::testing::PreviewTest)
#include "preview_test.moc"
