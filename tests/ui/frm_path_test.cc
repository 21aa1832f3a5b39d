// The add-folder dialog and the folder picker: what the dialog starts with,
// its suffix rules and messages, hiding and destroying, and what it stores.

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "scripted_dialogs.h"
#include "ui/frm_path.h"
#include "ui/get_path.h"
#include "ui/settings_store.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

// A dialog over a settings file of its own.
struct DialogFixture {
  // `ext`: the stored "Ext" value, none when null.
  explicit DialogFixture(const QString* ext = nullptr, const QString* path = nullptr) {
    // The seed values go in before the dialog is built, since it takes its starting contents from
    // the store at construction. A null pointer leaves its key absent, which is not the same as
    // storing an empty text.
    store = std::make_unique<SettingsStore>(dir.filePath(u"settings.ini"_s));
    if (ext != nullptr) store->Write(u"File"_s, u"Ext"_s, *ext);
    if (path != nullptr) store->Write(u"Path"_s, u"Path"_s, *path);
    dialog = std::make_unique<FrmPath>(&dialogs, store.get(), nullptr);
  }

  QStringList Entries() const {
    auto* list = dialog->findChild<QListWidget*>(u"LstExt"_s);
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    return entries;
  }
  QPushButton* Button(const QString& name) const { return dialog->findChild<QPushButton*>(name); }
  QLineEdit* Folder() const { return dialog->findChild<QLineEdit*>(u"txtFolder"_s); }

  // Members are destroyed in reverse order: first the dialog, which writes to the store as it
  // goes, then the store and the scripted dialogs it points to, and last the directory holding the
  // settings file. Keep this order.
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<FrmPath> dialog;
};

// Builds the stored form, in which a bar ends every entry: "*.txt" and "*.htm" give
// "*.txt|*.htm|". An empty list gives an empty text.
QString Joined(const QStringList& entries) {
  QString joined;
  for (const QString& entry : entries) joined += entry + u'|';
  return joined;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds `addSuffix` the rows of `addSuffix_data`.
// Every test builds its own fixture or picker, so none relies on what another left behind.
class FrmPathTest : public QObject {
  Q_OBJECT

 private slots:
  void firstUseWithAnEmptyStore();
  void storedValuesComeBackAndGoBack();
  void storedFolderThatIsGoneIsDropped();
  void addSuffix_data();
  void addSuffix();
  void removeSuffix();
  void okAndCancelHideAndKeepValues();
  void closeBoxDestroysAndStores();
  void folderButtonWritesThePickersResult();
  void folderPickerPrompt();
};

void FrmPathTest::firstUseWithAnEmptyStore() {
  DialogFixture f;
  QCOMPARE(f.dialog->windowTitle(), u"选择目录："_s);
  QVERIFY(f.dialog->isModal());
  // The flag starts out as cancelled, so only OK can turn the dialog into an accepted choice.
  QVERIFY(f.dialog->PathCancel());
  QCOMPARE(f.Folder()->text(), QString());
  // With no stored "Ext" value the list falls back to this one entry; a stored empty text does
  // not, as `closeBoxDestroysAndStores` checks.
  QCOMPARE(f.Entries(), QStringList{u"*.txt"_s});
  QVERIFY(!f.dialog->findChild<QCheckBox*>(u"ChkSubdir"_s)->isChecked());
  QCOMPARE(f.dialog->findChild<QCheckBox*>(u"ChkSubdir"_s)->text(), u"包括该目录子目录中的文档"_s);
  QCOMPARE(f.Button(u"CmdAdd"_s)->text(), u"添加"_s);
  QCOMPARE(f.Button(u"CmdRemove"_s)->text(), u"移除"_s);
  QCOMPARE(f.Button(u"CmdCancel"_s)->text(), u"取消"_s);
  QCOMPARE(f.Button(u"CmdOK"_s)->text(), u"确定"_s);
  QVERIFY(f.Button(u"CmdFolder"_s)->text().isEmpty());
  QVERIFY(!f.Button(u"CmdFolder"_s)->icon().isNull());
  // Equal minimum and maximum sizes mean that the user can't resize the dialog.
  QCOMPARE(f.dialog->minimumSize(), f.dialog->maximumSize());
  QVERIFY(!(f.dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(!(f.dialog->windowFlags() & Qt::WindowMinimizeButtonHint));
}

void FrmPathTest::storedValuesComeBackAndGoBack() {
  QTemporaryDir folder;
  const QString path = folder.path();
  // Pieces that are blank are dropped; the others are kept as they are.
  const QString ext = u"*.txt| |*.htm||  *.c |"_s;
  DialogFixture f(&ext, &path);
  QCOMPARE(f.Folder()->text(), path);
  // The extra parentheses keep the preprocessor from taking the commas inside the braces as
  // separators of macro arguments.
  QCOMPARE(f.Entries(), (QStringList{u"*.txt"_s, u"*.htm"_s, u"  *.c "_s}));
  // Destroying the dialog is what writes its values back, so the store can be read for them only
  // after this.
  f.dialog.reset();
  QCOMPARE(f.store->Read(u"File"_s, u"Ext"_s, u"missing"_s), u"*.txt|*.htm|  *.c |"_s);
  QCOMPARE(f.store->Read(u"Path"_s, u"Path"_s, u"missing"_s), path);
}

void FrmPathTest::storedFolderThatIsGoneIsDropped() {
  QString path;
  {
    // The inner block ends the temporary directory's life, which deletes it from disk, while
    // `path` still names it.
    QTemporaryDir gone;
    path = gone.path();
  }
  DialogFixture f(nullptr, &path);
  QCOMPARE(f.Folder()->text(), QString());
}

void FrmPathTest::addSuffix_data() {
  // Each row streams its values in the order of these columns, and `addSuffix` fetches them by the
  // same names and types.
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QStringList>("after");
  QTest::addColumn<QStringList>("messages");
  const QStringList htm = {u"*.htm"_s};
  const QStringList none;
  QTest::newRow("into an empty list") << none << u"*.htm"_s << htm << none;
  QTest::newRow("after another") << QStringList{u"*.txt"_s} << u"*.htm"_s
                                 << QStringList{u"*.txt"_s, u"*.htm"_s} << none;
  // Duplicates are found without regard to case, and the second spelling is dropped without a
  // message.
  QTest::newRow("same but for case") << htm << u"*.HTM"_s << htm << none;
  QTest::newRow("without star and dot") << htm << u"txt"_s << htm << none;
  QTest::newRow("without star") << htm << u".txt"_s << htm << none;
  QTest::newRow("the default unchanged") << htm << u"*."_s << htm << none;
  QTest::newRow("cancelled") << htm << QString() << htm << none;
  // This answer does begin with "*.", so it is the question mark alone that gets it refused, and
  // it is the one refusal that shows a message.
  QTest::newRow("question mark") << htm << u"*.t?t"_s << htm
                                 << QStringList{u"文件名不能包括“?”！"_s};
  QTest::newRow("every file") << htm << u"*.*"_s << QStringList{u"*.htm"_s, u"*.*"_s} << none;
}

void FrmPathTest::addSuffix() {
  QFETCH(QStringList, entries);
  QFETCH(QString, answer);
  QFETCH(QStringList, after);
  QFETCH(QStringList, messages);
  const QString ext = Joined(entries);
  // The pointer is passed even when the joined text is empty, so the row with no entries starts
  // from an empty list and not from the default one.
  DialogFixture f(&ext);
  QCOMPARE(f.Entries(), entries);
  // The answer has to be queued before the click, because the input box opens and is answered
  // while `click()` runs.
  f.dialogs.text_answers.push_back(answer);
  f.Button(u"CmdAdd"_s)->click();
  // A failed QCOMPARE leaves the test function, so this check also guards the indexing below.
  QCOMPARE(f.dialogs.input_boxes.size(), 1u);
  QCOMPARE(f.dialogs.input_boxes[0].prompt, u"请输入文件反缀：\r\n\t如“*.htm”"_s);
  QCOMPARE(f.dialogs.input_boxes[0].default_answer, u"*."_s);
  QCOMPARE(f.Entries(), after);
  QStringList shown;
  for (const ShownMessage& message : f.dialogs.messages) {
    QCOMPARE(message.icon, MessageIcon::kInformation);
    shown << message.text;
  }
  QCOMPARE(shown, messages);
}

void FrmPathTest::removeSuffix() {
  const QString ext = u"*.txt|*.htm|"_s;
  DialogFixture f(&ext);
  const ShownMessage choose_first{u"请选择要移除的文件后缀类型。"_s, MessageIcon::kInformation};
  f.Button(u"CmdRemove"_s)->click();
  QCOMPARE(f.dialogs.messages, std::vector<ShownMessage>{choose_first});
  QCOMPARE(f.Entries().size(), 2);

  f.dialog->findChild<QListWidget*>(u"LstExt"_s)->item(0)->setSelected(true);
  f.Button(u"CmdRemove"_s)->click();
  QCOMPARE(f.Entries(), QStringList{u"*.htm"_s});
  // Still only the message from the first press: a removal that succeeds says nothing.
  QCOMPARE(f.dialogs.messages.size(), 1u);
  // Nothing is selected after a removal.
  f.Button(u"CmdRemove"_s)->click();
  QCOMPARE(f.dialogs.messages, (std::vector<ShownMessage>{choose_first, choose_first}));
  QCOMPARE(f.Entries(), QStringList{u"*.htm"_s});
}

void FrmPathTest::okAndCancelHideAndKeepValues() {
  DialogFixture f;
  f.dialog->show();
  f.Folder()->setText(u"/some/folder"_s);
  f.dialog->findChild<QCheckBox*>(u"ChkSubdir"_s)->setChecked(true);
  f.Button(u"CmdOK"_s)->click();
  QVERIFY(!f.dialog->isVisible());
  QVERIFY(!f.dialog->PathCancel());
  // The choice is read from a dialog that is already hidden, which works because OK hides it
  // without destroying it.
  const FrmPathChoice choice = f.dialog->Choice();
  QVERIFY(!choice.path_cancel);
  QCOMPARE(choice.folder, u"/some/folder"_s);
  QVERIFY(choice.include_subfolders);
  QCOMPARE(choice.extensions, QStringList{u"*.txt"_s});

  f.dialog->show();
  f.Button(u"CmdCancel"_s)->click();
  QVERIFY(!f.dialog->isVisible());
  QVERIFY(f.dialog->PathCancel());
  QCOMPARE(f.Folder()->text(), u"/some/folder"_s);

  f.dialog->show();
  // OK clears the flag again, so the cancelled state checked after Escape can't be left over from
  // the Cancel above.
  f.Button(u"CmdOK"_s)->click();
  f.dialog->show();
  QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
  QVERIFY(!f.dialog->isVisible());
  QVERIFY(f.dialog->PathCancel());
}

void FrmPathTest::closeBoxDestroysAndStores() {
  WindowFixture f;
  f.window->show();
  const QString folder = f.dir.path();
  // `ShowFrmPath` doesn't return until the dialog is done, so the user's steps are queued first
  // and run from the dialog's own event loop.
  QTimer::singleShot(0, f.window.get(), [&] {
    auto* dialog = qobject_cast<FrmPath*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->findChild<QLineEdit*>(u"txtFolder"_s)->setText(folder);
    dialog->findChild<QListWidget*>(u"LstExt"_s)->item(0)->setSelected(true);
    dialog->findChild<QPushButton*>(u"CmdRemove"_s)->click();
    dialog->close();
  });
  const FrmPathChoice closed = f.window->ShowFrmPath();
  QVERIFY(closed.path_cancel);
  QCOMPARE(f.window->findChildren<FrmPath*>().size(), 0);
  // The emptied list is stored as the empty text, not replaced by "*.txt".
  QCOMPARE(f.store->Read(u"File"_s, u"Ext"_s, u"missing"_s), QString());
  QCOMPARE(f.store->Read(u"Path"_s, u"Path"_s, u"missing"_s), folder);

  // The marker makes the later comparison with an empty list fail if the timer's steps never
  // reached the dialog.
  QStringList entries_shown{u"not read"_s};
  QTimer::singleShot(0, f.window.get(), [&] {
    auto* dialog = qobject_cast<FrmPath*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    entries_shown = dialog->Choice().extensions;
    dialog->findChild<QPushButton*>(u"CmdOK"_s)->click();
  });
  // The first dialog is gone, so this call builds a new one from the stored values, which is how
  // the emptied list and the folder come back.
  const FrmPathChoice chosen = f.window->ShowFrmPath();
  QCOMPARE(entries_shown, QStringList());
  QVERIFY(!chosen.path_cancel);
  QCOMPARE(chosen.folder, folder);
  // Hidden, not destroyed: it goes with the main window.
  QCOMPARE(f.window->findChildren<FrmPath*>().size(), 1);
  // The store already holds `folder` from the first dialog. Overwriting it shows that the value
  // read at the end was written by the second one as it was destroyed.
  f.store->Write(u"Path"_s, u"Path"_s, u"overwritten when it goes"_s);
  f.window->close();
  QCOMPARE(f.window->findChildren<FrmPath*>().size(), 0);
  QCOMPARE(f.store->Read(u"Path"_s, u"Path"_s, u"missing"_s), folder);
}

void FrmPathTest::folderButtonWritesThePickersResult() {
  DialogFixture f;
  // Only one answer is queued, so the second click below finds none and counts as cancelled.
  f.dialogs.folder_answers.push_back(u"/chosen/folder"_s);
  f.Button(u"CmdFolder"_s)->click();
  QCOMPARE(f.Folder()->text(), u"/chosen/folder"_s);
  QCOMPARE(f.dialogs.folder_choosers.size(), 1u);
  QCOMPARE(f.dialogs.folder_choosers[0].prompt, u"请选择一个文件夹"_s);
  QCOMPARE(f.dialogs.folder_choosers[0].owner, f.dialog.get());
  // A cancelled picker empties the box.
  f.Button(u"CmdFolder"_s)->click();
  QCOMPARE(f.Folder()->text(), QString());
}

void FrmPathTest::folderPickerPrompt() {
  ScriptedDialogs dialogs;
  GetPath picker(&dialogs);
  // A folder set beforehand doesn't survive a cancelled pick: the result is empty, not "/before".
  picker.SetFolder(u"/before"_s);
  picker.GetFolder();
  // No caption has been set yet, so this is the picker's own default prompt.
  QCOMPARE(dialogs.folder_choosers.back().prompt, u"Select a Folder..."_s);
  QCOMPARE(picker.Folder(), QString());

  QWidget owner;
  picker.SetCaption(u"请选择一个文件夹"_s);
  picker.SetHwnd(&owner);
  dialogs.folder_answers.push_back(u"/a"_s);
  picker.GetFolder();
  QCOMPARE(dialogs.folder_choosers.back().prompt, u"请选择一个文件夹"_s);
  QCOMPARE(dialogs.folder_choosers.back().owner, &owner);
  QCOMPARE(picker.Folder(), u"/a"_s);
}

}  // namespace kelvaro::ui::testing

// The widgets need the application object that this main creates. The moc output is included after
// it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(kelvaro::ui::testing::FrmPathTest)
#include "frm_path_test.moc"
