// The boxes the program really puts before the user, looked at while they
// are open: with Qt's Chinese catalogue installed as the program installs it,
// no label, button, tip or menu item of theirs reads as English, and message
// and input boxes are wide enough for their title.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "ui/appearance.h"
#include "ui/dialog_provider.h"
#include "ui/qt_chinese.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

// Runs `look` on the modal box that `open` puts up, then closes the box as
// cancelled.
template <typename Box>
void WhileOpen(const std::function<void()>& open, const std::function<void(Box*)>& look) {
  // Set from the timer's slot, which runs inside the event loop that `open` starts. Both locals
  // outlive that loop, because `open` returns only once the box is closed.
  bool seen = false;
  QTimer poll;
  // `open` blocks until the box goes away, so the box can be examined only from an event served by
  // its own loop. A box that is not up yet is tried again 5 ms later.
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // A modal widget of another type gives null here and is left open, and polling goes on.
    auto* box = qobject_cast<Box*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // Stopped before `look`, so that events handled during the checks cannot start them a second
    // time.
    poll.stop();
    seen = true;
    look(box);
    // Ends the modal loop that `open` waits in. A failed QVERIFY or QCOMPARE in `look` by default
    // returns from `look` alone, so the box is still closed and the test cannot hang on it.
    box->reject();
  });
  poll.start();
  open();
  // Without this, an `open` that returned without showing a box would pass with no check made.
  QVERIFY2(seen, "no box was shown");
}

// A text with a Latin word in it, the accelerator marks aside ("是(&Y)",
// "&Open").
bool ReadsAsEnglish(QString text) {
  // "是(&Y)" becomes "是" here, while "&Open" loses only its mark on the next line and stays "Open".
  text.remove(QRegularExpression(u"\\(&.\\)"_s));
  text.remove(u'&');
  // Two Latin letters in a row make a word, so a single letter passes, as does an empty text.
  return text.contains(QRegularExpression(u"[A-Za-z]{2,}"_s));
}

// Every visible text of `box` (labels, buttons, their tips, header captions)
// that reads as English, each as "where: text".
QStringList EnglishTexts(QWidget* box) {
  QStringList english;
  auto check = [&english](const QString& where, const QString& text) {
    if (ReadsAsEnglish(text)) english << where + u": "_s + text;
  };
  for (QWidget* widget : box->findChildren<QWidget*>()) {
    // Asks whether the widget would show along with `box`; parts that are hidden on purpose are
    // not read.
    if (!widget->isVisibleTo(box)) continue;
    check(widget->objectName() + u" tip"_s, widget->toolTip());
    if (auto* label = qobject_cast<QLabel*>(widget)) check(label->objectName(), label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      check(button->objectName(), button->text());
    }
    // The column captions live in the model and not in a child widget with a text, so they are
    // asked for separately. A view without a model is passed over.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
      for (int column = 0; column < view->model()->columnCount(); ++column) {
        check(view->objectName() + u" header"_s,
              view->model()->headerData(column, Qt::Horizontal).toString());
      }
    }
  }
  return english;
}

// The items' captions, without the shortcut that follows a tab ("Ctrl+Z"
// is the key's name in every language).
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    // "撤销(&U)\tCtrl+Z" gives "撤销(&U)"; a caption without a tab is kept whole.
    if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
  }
  return texts;
}

}  // namespace

// QtTest runs the private slots as tests, initTestCase before the others, and calls a slot ending
// in _data to supply the rows for its namesake. Tests that open a box go through WhileOpen, and
// the same provider, parent window and temporary folder serve them all.
class QtChineseTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void confirmationBoxButtons();
  void messageBoxButton();
  void fileDialogLabels_data();
  void fileDialogLabels();
  void folderChooserLabels();
  void inputBoxButtons();
  void textBoxContextMenus();
  void shortMessagesLeaveRoomForTheTitle_data();
  void shortMessagesLeaveRoomForTheTitle();

 private:
  QtDialogProvider dialogs_;
  std::unique_ptr<QWidget> owner_;
  QTemporaryDir empty_;
};

void QtChineseTest::initTestCase() {
  // A failure here keeps QtTest from running the other slots, whose checks would mean nothing
  // without the catalogue.
  QVERIFY2(InstallQtChinese(), "qtbase_zh_CN.qm is not installed (qt6-translations-l10n)");
  owner_ = std::make_unique<QWidget>();
  owner_->show();
  QVERIFY(empty_.isValid());
}

void QtChineseTest::confirmationBoxButtons() {
  // Two results are checked: the texts while the box is open, and afterwards that a rejected
  // question counts as No.
  WhileOpen<QMessageBox>(
      [&] { QVERIFY(!dialogs_.AskYesNo(owner_.get(), u"确定要清空处理列表吗？"_s)); },
      [](QMessageBox* box) {
        QCOMPARE(box->windowTitle(), ApplicationTitle());
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(box->button(QMessageBox::Yes)->text(), u"是(&Y)"_s);
        QCOMPARE(box->button(QMessageBox::No)->text(), u"否(&N)"_s);
        QCOMPARE(EnglishTexts(box), QStringList());
      });
}

void QtChineseTest::messageBoxButton() {
  WhileOpen<QMessageBox>(
      [&] { dialogs_.ShowMessage(owner_.get(), u"处理完成！"_s, MessageIcon::kInformation); },
      [](QMessageBox* box) {
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->button(QMessageBox::Ok)->text(), u"确定"_s);
      });
}

void QtChineseTest::fileDialogLabels_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("accept");
  QTest::newRow("open") << false << u"打开(&O)"_s;
  QTest::newRow("save") << true << u"保存(&S)"_s;
}

void QtChineseTest::fileDialogLabels() {
  QFETCH(bool, save);
  QFETCH(QString, accept);
  FileDialogRequest request;
  request.save = save;
  request.title = save ? u"保存"_s : u"新增"_s;
  // Captions and patterns alternate between the bars, here two pairs.
  request.filter = u"文本文件(*.txt)|*.txt|文件(*.*)|*.*"_s;
  // The path is that of a folder, not of a file in it.
  request.file_name = empty_.path();
  WhileOpen<QFileDialog>([&] { QVERIFY(!dialogs_.ChooseFiles(owner_.get(), request)); },
                         [&](QFileDialog* dialog) {
                           // The label checks below rest on this: a native dialog has no Qt child
                           // widgets for EnglishTexts to walk through.
                           QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
                           QCOMPARE(dialog->labelText(QFileDialog::LookIn), u"查找范围："_s);
                           QCOMPARE(dialog->labelText(QFileDialog::FileName), u"文件名称(&N)："_s);
                           QCOMPARE(dialog->labelText(QFileDialog::FileType), u"文件类型："_s);
                           QCOMPARE(dialog->labelText(QFileDialog::Accept), accept);
                           QCOMPARE(dialog->labelText(QFileDialog::Reject), u"取消"_s);
                           QCOMPARE(EnglishTexts(dialog), QStringList());
                         });
}

void QtChineseTest::folderChooserLabels() {
  // Cancelling must give the empty text; that comparison runs after the checks on the open dialog.
  WhileOpen<QFileDialog>(
      [&] { QCOMPARE(dialogs_.ChooseFolder(owner_.get(), u"请选择一个文件夹"_s), QString()); },
      [](QFileDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), u"请选择一个文件夹"_s);
        QCOMPARE(EnglishTexts(dialog), QStringList());
      });
}

void QtChineseTest::inputBoxButtons() {
  // The box opens with "a.txt" filled in, yet cancelling must give the empty text and not that
  // default.
  WhileOpen<QInputDialog>(
      [&] { QCOMPARE(dialogs_.AskText(owner_.get(), u"新文件名："_s, u"a.txt"_s), QString()); },
      [](QInputDialog* box) {
        QCOMPARE(box->windowTitle(), ApplicationTitle());
        QCOMPARE(box->textValue(), u"a.txt"_s);
        auto* buttons = box->findChild<QDialogButtonBox*>();
        QVERIFY(buttons != nullptr);
        QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), u"确定"_s);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), u"取消"_s);
        QVERIFY(box->width() >= TitleRoom(*box));
      });
}

void QtChineseTest::textBoxContextMenus() {
  // The menus are built but never opened, so WhileOpen is not needed. The caller owns what
  // createStandardContextMenu returns, hence the unique_ptr.
  QLineEdit line;
  std::unique_ptr<QMenu> line_menu(line.createStandardContextMenu());
  const QStringList line_texts = MenuTexts(line_menu.get());
  // The loop below only looks for English and would pass on an empty menu; this proves that the
  // captions are there and translated.
  QVERIFY2(line_texts.contains(u"全选"_s), qPrintable(line_texts.join(u'|')));
  QPlainTextEdit text;
  std::unique_ptr<QMenu> text_menu(text.createStandardContextMenu());
  const QStringList texts = line_texts + MenuTexts(text_menu.get());
  for (const QString& item : texts) QVERIFY2(!ReadsAsEnglish(item), qPrintable(item));
}

void QtChineseTest::shortMessagesLeaveRoomForTheTitle_data() {
  QTest::addColumn<bool>("question");
  QTest::addColumn<QString>("text");
  QTest::newRow("one word") << false << u"完成"_s;
  QTest::newRow("completion") << false << u"处理完成！"_s;
  QTest::newRow("short question") << true << u"继续？"_s;
}

void QtChineseTest::shortMessagesLeaveRoomForTheTitle() {
  QFETCH(bool, question);
  QFETCH(QString, text);
  // Only the width matters here, so the answer of the cancelled question is dropped.
  WhileOpen<QMessageBox>(
      [&] {
        if (question) {
          dialogs_.AskYesNo(owner_.get(), text);
        } else {
          dialogs_.ShowMessage(owner_.get(), text, MessageIcon::kInformation);
        }
      },
      [](QMessageBox* box) {
        const int room = TitleRoom(*box);
        QVERIFY2(box->width() >= room, qPrintable(u"%1 < %2"_s.arg(box->width()).arg(room)));
        // Room for the title is more than the title alone, in any font the
        // box knows.
        QVERIFY(room > 2 * box->fontMetrics().horizontalAdvance(box->windowTitle()));
      });
}

}  // namespace kelvaro::ui::testing

QTEST_MAIN(kelvaro::ui::testing::QtChineseTest)
#include "qt_chinese_test.moc"
