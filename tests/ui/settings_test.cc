// The values that outlive the program: what a close writes, what the next
// start shows, and what a start makes of values it did not write.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "ui/panels.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

// Every key with the text a close writes, as "Section/Key=value", sorted.
QStringList StoredKeys(const QString& file) {
  // An unquoted comma in an INI value makes QSettings read it as a list, and toString() of a list
  // with several entries is empty. Comparing txtDelKey's "键, "a"=b" here therefore also proves
  // that the close quoted it properly.
  QSettings settings(file, QSettings::IniFormat);
  QStringList keys;
  for (const QString& key : settings.allKeys()) {
    keys << key + u'=' + settings.value(key).toString();
  }
  // The expected lists follow another order than allKeys(), so both sides are sorted before they
  // are compared.
  keys.sort();
  return keys;
}

// Takes its argument by value, so a constant such as kFirstStartKeys stays as it is and a sorted
// copy comes back.
QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

// What the user sees of every named control of the panels, and which panel
// and Process caption are shown: two windows that agree here look the same.
QStringList Snapshot(const WindowFixture& f) {
  // Builds one line per fact, so a failed comparison names the control that differs. For each
  // panel it notes whether the panel is shown, whether its option is selected, and then the state
  // of its named controls.
  QStringList seen;
  for (int i = 0; i < kPanelCount; ++i) {
    auto* panel = f.Get<QGroupBox>(IndexedName("fraCommand", i));
    // isVisibleTo asks whether the panel would be visible if the window were, so a window that was
    // not shown yet can be compared with one on the screen.
    if (panel->isVisibleTo(f.window.get())) seen << u"shown %1 %2"_s.arg(i).arg(panel->title());
    if (f.Get<QAbstractButton>(IndexedName("OptCommand", i))->isChecked()) {
      seen << u"OptCommand(%1) selected"_s.arg(i);
    }
    for (QWidget* control : panel->findChildren<QWidget*>()) {
      const QString name = control->objectName();
      // Children without a name and Qt's own helper widgets, whose names begin with "qt_", are not
      // part of the form.
      if (name.isEmpty() || name.startsWith(u"qt_"_s)) continue;
      // Enabled is judged relative to the panel, so disabling the panel itself does not change the
      // line; disabling the control or a container between the two does.
      QString state = name + (control->isEnabledTo(panel) ? u" on"_s : u" off"_s);
      if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        state += u" text="_s + edit->text();
      } else if (auto* list = qobject_cast<QComboBox*>(control)) {
        state += u" index=%1 text=%2"_s.arg(list->currentIndex()).arg(list->currentText());
      } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (button->isCheckable()) state += button->isChecked() ? u" checked"_s : u" unchecked"_s;
      } else if (auto* label = qobject_cast<QLabel*>(control)) {
        state += u" caption="_s + label->text();
      }
      seen << state;
    }
  }
  // The caption of CmdDo depends on the chosen operation (处理 for 0, 查找 for 3) and the button is
  // looked up by itself, so it gets its own line.
  seen << u"CmdDo "_s + f.Get<QPushButton>(u"CmdDo"_s)->text();
  return seen;
}

// Replaces the text of a box through key events; an empty `text` just clears it. A disabled box
// ignores key events, so a test first selects the option that enables the box.
void Type(const WindowFixture& f, const QString& box, const QString& text) {
  auto* edit = f.Get<QLineEdit>(box);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  for (const QChar c : text) {
    // What an input method commits arrives as text, not as a key.
    if (c.unicode() < 0x80) {
      QTest::keyClick(edit, c.toLatin1());
    } else {
      edit->insert(QString(c));
    }
  }
}

// setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user. It is
// emitted here by hand so that whatever the window ties to a user's choice runs too.
void Choose(const WindowFixture& f, const QString& list, int index) {
  auto* combo = f.Get<QComboBox>(list);
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// click() works on a button in a hidden panel, so tests need not switch operations first, but it
// does nothing on a disabled button. On a check box it toggles, so the result depends on the state
// before.
void Click(const WindowFixture& f, const QString& button) {
  f.Get<QAbstractButton>(button)->click();
}

// Checks "sel:Name" (selected or checked), "unsel:Name", "on:Name",
// "off:Name", "text:Name=value", "index:Name=i", "shown:i", separated by
// spaces.
void Expect(const WindowFixture& f, const QString& expected) {
  // "text:txtLines=5" splits into what "text", name "txtLines" and value "5"; "text:txtLines="
  // expects an empty text, and "shown:3" has no "=", so its name is "3". Since items are split at
  // spaces, an expected value cannot contain one. A failed check returns from this function,
  // leaving the later items unchecked, and the calling test goes on.
  for (const QString& item : expected.split(u' ', Qt::SkipEmptyParts)) {
    const QString what = item.section(u':', 0, 0);
    const QString rest = item.section(u':', 1);
    const QString name = rest.section(u'=', 0, 0);
    const QString value = rest.section(u'=', 1);
    const QByteArray message = item.toUtf8();
    if (what == u"sel"_s || what == u"unsel"_s) {
      QVERIFY2(f.Get<QAbstractButton>(name)->isChecked() == (what == u"sel"_s), message);
    } else if (what == u"on"_s || what == u"off"_s) {
      QVERIFY2(f.window->Settings().Enabled(name.toStdString()) == (what == u"on"_s), message);
    } else if (what == u"text"_s) {
      // Asked of the window's Settings() and not of a QLineEdit, because the expectations also
      // name lists, a label and the CmdDo button.
      QVERIFY2(QString::fromStdU16String(f.window->Settings().Text(name.toStdString())) == value,
               message);
    } else if (what == u"index"_s) {
      QVERIFY2(f.Get<QComboBox>(name)->currentIndex() == value.toInt(), message);
    } else if (what == u"shown"_s) {
      // Goes through every panel, so "shown:3" demands both that panel 3 is shown and that the
      // others are hidden.
      for (int i = 0; i < kPanelCount; ++i) {
        auto* panel = f.Get<QGroupBox>(IndexedName("fraCommand", i));
        QVERIFY2(panel->isVisibleTo(f.window.get()) == (i == name.toInt()), message);
      }
    } else {
      // A misspelled kind stops the test program, so that it cannot pass as a check that was made.
      qFatal("unknown expectation %s", message.constData());
    }
  }
}

// What a close writes when nothing was changed since a first start.
const QStringList kFirstStartKeys = {
    u"Command/Command=0"_s,
    u"Controls/OptInsert=2"_s,
    u"Controls/txtDelKey="_s,
    u"Controls/txtSearchKey="_s,
    u"Controls/TxtDelLineKeyCount=1"_s,
    u"Controls/txtSearchCount=1"_s,
    u"Controls/txtDelLinesStart=1"_s,
    u"Controls/txtDelLinesEnd=1"_s,
    u"Controls/txtLineHead="_s,
    u"Controls/txtLineTail="_s,
    u"Controls/txtNewName="_s,
    u"Controls/CmbLineHeader=0"_s,
    u"Controls/txtLines="_s,
    u"Controls/ChkHeaderName=0"_s,
    u"Controls/ChkTxtCompare=0"_s,
    u"Controls/CmbReplaceN="_s,
    u"Controls/txtReplaceOld="_s,
    u"Controls/txtReplaceNew="_s,
    u"Controls/chkReplaceCompare=0"_s,
    u"Controls/txtColumn1=1"_s,
    u"Controls/txtColumn2=3"_s,
    u"Controls/txtSplitFilesCount="_s,
    u"Controls/CmbDelCondition=1"_s,
    u"Controls/CmbDelTxtCompare=0"_s,
    u"Controls/CmbNewNameMaskLength=1"_s,
    u"Controls/ChkSplitOutSubFolder=0"_s,
    u"Controls/txtHeadLines=0"_s,
    u"Controls/Cmbdellinebylength=0"_s,
    u"Controls/OptDelLine=1"_s,
    u"Controls/OptLineHeader=1"_s,
    u"Controls/OptSplitMode=1"_s,
    u"Controls/OptNewName=1"_s,
    u"Controls/OptDelColumnMode=0"_s,
    u"Controls/txtDelLinebyLength="_s,
    u"Controls/txtDelLastLine=10"_s,
    u"Controls/ChkSpecialChar="_s,
    u"Controls/KeepBackup=1"_s,
    u"Controls/CrLfEverywhere=0"_s,
};

}  // namespace

// Each test builds its own WindowFixture, and with it a fresh folder and settings file, so the
// tests do not depend on the order they run in.
class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void firstStartReadsOnlyAndACloseWritesEveryKey();
  void everyKeyComesBackAfterAClose();
  // QtTest pairs this with storedValues by the "_data" suffix; renaming one without the other
  // leaves the test without its rows.
  void storedValues_data();
  void storedValues();
  void commaInATextEditedByHand();
  void killedProgramKeepsThePreviousClose();
  void exitMenuSaves();
};

void SettingsTest::firstStartReadsOnlyAndACloseWritesEveryKey() {
  WindowFixture f;
  // CmbNewNameMaskLength shows the text 3 here while the key written below is 1: the key keeps the
  // list index, and index 1 stands for length 3, as index 3 does for length 5 in the table of
  // stored values.
  Expect(f,
         u"shown:0 sel:OptCommand(0) text:txtLines= text:txtDelLinesEnd=1 "
         u"text:txtDelLastLine=10 text:txtDelLinebyLength= text:CmbNewNameMaskLength=3 "
         u"sel:OptSplitMode(1) sel:OptNewName(1) sel:OptLineHeader(1) sel:OptInsert(2) "
         u"sel:OptDelLine sel:OptDelColumnMode(0) unsel:ChkSpecialChar(0) "
         u"unsel:ChkSpecialChar(1) text:txtHeadLines=0"_s);
  // Has to come before the close, which creates the file.
  QVERIFY(!QFile::exists(f.SettingsFile()));
  f.window->close();
  // Whole lists are compared, so a key that is missing, added or changed fails. A new persisted
  // control needs an entry in kFirstStartKeys and in the list of everyKeyComesBackAfterAClose.
  QCOMPARE(StoredKeys(f.SettingsFile()), Sorted(kFirstStartKeys));
}

void SettingsTest::everyKeyComesBackAfterAClose() {
  WindowFixture f;
  f.window->show();
  // Every persisted control away from its first-start value, as a user
  // would set it.
  Click(f, u"OptSplitMode(0)"_s);
  // Each split mode enables its own box, so the mode is switched before each text is typed. It
  // ends on mode 0 because a first start has mode 1, and an unchanged value would prove nothing.
  Type(f, u"txtLines"_s, u"300"_s);
  Click(f, u"OptSplitMode(1)"_s);
  Type(f, u"txtSplitFilesCount"_s, u"4"_s);
  Click(f, u"OptSplitMode(0)"_s);
  Type(f, u"txtHeadLines"_s, u"3"_s);
  Click(f, u"ChkSplitOutSubFolder"_s);
  Type(f, u"txtNewName"_s, u"12"_s);
  Choose(f, u"CmbNewNameMaskLength"_s, 6);
  Click(f, u"OptNewName(2)"_s);

  Type(f, u"txtDelLinesStart"_s, u"5"_s);
  Type(f, u"txtDelLinesEnd"_s, u"8"_s);
  // OptDelLine stores one code for the whole group of options. The group is walked through to
  // reach the controls of several options and ends on OptDelLast, which is stored as 5; a first
  // start stores 1.
  Click(f, u"OptDelLast"_s);
  Type(f, u"txtDelLastLine"_s, u"3"_s);
  Click(f, u"OptDelLineByStr"_s);
  Choose(f, u"CmbDelTxtCompare"_s, 1);
  Type(f, u"txtDelKey"_s, u"键, \"a\"=b"_s);
  Choose(f, u"CmbDelCondition"_s, 2);
  // Not a number on purpose: the box must come back as it was typed, without being corrected at
  // the close or at the next start.
  Type(f, u"TxtDelLineKeyCount"_s, u"x2"_s);
  Click(f, u"OptDelNullLine"_s);
  Click(f, u"ChkSpecialChar(0)"_s);
  Click(f, u"ChkSpecialChar(1)"_s);
  Choose(f, u"CmbDelLineByLength"_s, 2);
  // The 40 gets in only if the box is enabled by now, although no option was clicked after the
  // list choice. This relies on the activated signal that Choose emits.
  Type(f, u"txtDelLinebyLength"_s, u"40"_s);
  Click(f, u"OptDelLast"_s);

  Type(f, u"txtSearchKey"_s, u"needle"_s);
  // An emptied count has to stay empty and not fall back to the 1 of a first start.
  Type(f, u"txtSearchCount"_s, QString());
  Click(f, u"ChkTxtCompare"_s);

  // The list and the check box come before OptLineHeader(0), since that option disables both and
  // enables txtLineHead and txtLineTail for the texts that follow.
  Choose(f, u"CmbLineHeader"_s, 1);
  Click(f, u"ChkHeaderName"_s);
  Click(f, u"OptLineHeader(0)"_s);
  Type(f, u"txtLineHead"_s, u"<<"_s);
  Type(f, u"txtLineTail"_s, u">>"_s);

  Click(f, u"OptInsert(1)"_s);

  // This list is editable and its key keeps the typed text, not an index, so the keys go to the
  // combo box itself; Type works on a QLineEdit.
  QTest::keyClicks(f.Get<QComboBox>(u"CmbReplaceN"_s), u"7"_s);
  Type(f, u"txtReplaceOld"_s, u"old"_s);
  Type(f, u"txtReplaceNew"_s, u"new"_s);
  Click(f, u"chkReplaceCompare"_s);

  // Typed while the first-start mode 0 is selected, which enables the column boxes; the mode is
  // changed afterwards.
  Type(f, u"txtColumn1"_s, u"2"_s);
  Type(f, u"txtColumn2"_s, u"9"_s);
  Click(f, u"OptDelColumnMode(3)"_s);

  f.Get<QAction>(u"mnuKeepBackup"_s)->trigger();
  f.Get<QAction>(u"mnuCrLfEverywhere"_s)->trigger();

  Click(f, u"OptCommand(9)"_s);
  // Taken after the last change and before the close, so it holds what the user saw when leaving.
  const QStringList before = Snapshot(f);

  f.window->close();
  // ChkSpecialChar=01 lists the indexes of the checked boxes, 0 and 1, one digit each; with none
  // checked the value is empty.
  QCOMPARE(StoredKeys(f.SettingsFile()), Sorted({
                                             u"Command/Command=9"_s,
                                             u"Controls/OptInsert=1"_s,
                                             u"Controls/txtDelKey=键, \"a\"=b"_s,
                                             u"Controls/txtSearchKey=needle"_s,
                                             u"Controls/TxtDelLineKeyCount=x2"_s,
                                             u"Controls/txtSearchCount="_s,
                                             u"Controls/txtDelLinesStart=5"_s,
                                             u"Controls/txtDelLinesEnd=8"_s,
                                             u"Controls/txtLineHead=<<"_s,
                                             u"Controls/txtLineTail=>>"_s,
                                             u"Controls/txtNewName=12"_s,
                                             u"Controls/CmbLineHeader=1"_s,
                                             u"Controls/txtLines=300"_s,
                                             u"Controls/ChkHeaderName=1"_s,
                                             u"Controls/ChkTxtCompare=1"_s,
                                             u"Controls/CmbReplaceN=7"_s,
                                             u"Controls/txtReplaceOld=old"_s,
                                             u"Controls/txtReplaceNew=new"_s,
                                             u"Controls/chkReplaceCompare=1"_s,
                                             u"Controls/txtColumn1=2"_s,
                                             u"Controls/txtColumn2=9"_s,
                                             u"Controls/txtSplitFilesCount=4"_s,
                                             u"Controls/CmbDelCondition=2"_s,
                                             u"Controls/CmbDelTxtCompare=1"_s,
                                             u"Controls/CmbNewNameMaskLength=6"_s,
                                             u"Controls/ChkSplitOutSubFolder=1"_s,
                                             u"Controls/txtHeadLines=3"_s,
                                             u"Controls/Cmbdellinebylength=2"_s,
                                             u"Controls/OptDelLine=5"_s,
                                             u"Controls/OptLineHeader=0"_s,
                                             u"Controls/OptSplitMode=0"_s,
                                             u"Controls/OptNewName=2"_s,
                                             u"Controls/OptDelColumnMode=3"_s,
                                             u"Controls/txtDelLinebyLength=40"_s,
                                             u"Controls/txtDelLastLine=3"_s,
                                             u"Controls/ChkSpecialChar=01"_s,
                                             u"Controls/KeepBackup=0"_s,
                                             u"Controls/CrLfEverywhere=1"_s,
                                         }));

  // The window was already closed above. Passing false avoids a second close, so the new window
  // shows what the first one wrote.
  f.Restart(false);
  QCOMPARE(Snapshot(f), before);
  // Snapshot covers the panels, not the menus, so the two menu settings are checked here.
  QVERIFY(!f.Get<QAction>(u"mnuKeepBackup"_s)->isChecked());
  QVERIFY(f.Get<QAction>(u"mnuCrLfEverywhere"_s)->isChecked());
  // The restored selections moved no focus.
  f.window->show();
  // No widget has focus before its window is active, so without this wait the check below would
  // pass whatever the start had done.
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QVERIFY(!f.Get<QLineEdit>(u"txtNewName"_s)->hasFocus());
}

// Each row holds the raw text of a settings file and what the window must show after starting on
// it, in the notation of Expect.
void SettingsTest::storedValues_data() {
  QTest::addColumn<QString>("ini");
  QTest::addColumn<QString>("expected");
  struct Case {
    const char* name;
    const char16_t* ini;
    const char16_t* expected;
  };
  // A bad value and a missing key can lead to different choices: without a key OptDelLine selects
  // the line range, but 7, 01 or "last" select OptDelLineByStr, and OptNewName goes to 1 when
  // missing but to 0 for 4 or "two". The code 01 is refused though it equals 1 as a number, while
  // a list index with blanks around it is accepted. A list index out of range gives the list's
  // first-start index, so 99 for CmbNewNameMaskLength gives 1.
  const Case cases[] = {
      {"operation 0", u"[Command]\nCommand=0", u"shown:0 sel:OptCommand(0) text:CmdDo=处理"},
      {"operation past the table", u"[Command]\nCommand=999", u"shown:0 sel:OptCommand(0)"},
      {"operation -1", u"[Command]\nCommand=-1", u"shown:0 sel:OptCommand(0)"},
      {"operation not a number", u"[Command]\nCommand=find", u"shown:0 sel:OptCommand(0)"},
      {"operation 12", u"[Command]\nCommand=12", u"shown:12 sel:OptCommand(12)"},
      {"operation 3", u"[Command]\nCommand=3", u"shown:3 text:CmdDo=查找"},
      {"emptied count", u"[Controls]\ntxtSearchCount=", u"text:txtSearchCount="},
      {"header lines missing", u"[Controls]\ntxtLines=5", u"text:txtHeadLines=0 text:txtLines=5"},
      {"header lines emptied", u"[Controls]\ntxtHeadLines=", u"text:txtHeadLines="},
      {"special characters 01", u"[Controls]\nChkSpecialChar=01",
       u"sel:ChkSpecialChar(0) sel:ChkSpecialChar(1)"},
      {"special characters 10", u"[Controls]\nChkSpecialChar=10",
       u"sel:ChkSpecialChar(0) sel:ChkSpecialChar(1)"},
      {"special character 1", u"[Controls]\nChkSpecialChar=1",
       u"unsel:ChkSpecialChar(0) sel:ChkSpecialChar(1)"},
      {"no special character", u"[Controls]\nChkSpecialChar=",
       u"unsel:ChkSpecialChar(0) unsel:ChkSpecialChar(1)"},
      {"special characters garbage", u"[Controls]\nChkSpecialChar=x9",
       u"unsel:ChkSpecialChar(0) unsel:ChkSpecialChar(1)"},
      {"lines in a file", u"[Controls]\nOptDelLine=6",
       u"sel:OptDelLineInFile on:txtDelLineInFile on:CmdSelectDelLineFile off:txtDelLinesStart"},
      {"lines by keyword", u"[Controls]\nOptDelLine=0",
       u"sel:OptDelLineByStr on:CmbDelTxtCompare on:txtDelKey off:txtDelLinesEnd"},
      {"delete-lines code 7", u"[Controls]\nOptDelLine=7", u"sel:OptDelLineByStr"},
      {"delete-lines code 01", u"[Controls]\nOptDelLine=01", u"sel:OptDelLineByStr"},
      {"delete-lines garbage", u"[Controls]\nOptDelLine=last", u"sel:OptDelLineByStr"},
      {"less than, range kept", u"[Controls]\nCmbdellinebylength=2",
       u"index:CmbDelLineByLength=2 text:CmbDelLineByLength=小于 sel:OptDelLine "
       u"on:txtDelLinesStart off:txtDelLinebyLength"},
      {"less than, by length", u"[Controls]\nCmbdellinebylength=2\nOptDelLine=4",
       u"index:CmbDelLineByLength=2 sel:OptDelLineByLength on:txtDelLinebyLength"},
      {"the control's spelling is not the key", u"[Controls]\nCmbDelLineByLength=2\nOptDelLine=4",
       u"index:CmbDelLineByLength=0"},
      {"keyword case -1", u"[Controls]\nCmbDelTxtCompare=-1", u"index:CmbDelTxtCompare=0"},
      {"mask length with rule 1", u"[Controls]\nCmbNewNameMaskLength=3\nOptNewName=1",
       u"sel:OptNewName(1) on:txtNewName "
       u"text:lblNewNameMaskLength=位格式化数字序号，如：00001.txt"},
      {"mask length with rule 3", u"[Controls]\nCmbNewNameMaskLength=3\nOptNewName=3",
       u"sel:OptNewName(3) off:txtNewName text:CmbNewNameMaskLength=5"},
      {"naming rule 4", u"[Controls]\nOptNewName=4", u"sel:OptNewName(0) off:txtNewName"},
      {"naming rule garbage", u"[Controls]\nOptNewName=two", u"sel:OptNewName(0)"},
      {"column mode 1", u"[Controls]\nOptDelColumnMode=1",
       u"sel:OptDelColumnMode(1) on:txtDelColumnFlag off:txtColumn1"},
      {"column mode 5", u"[Controls]\nOptDelColumnMode=5",
       u"sel:OptDelColumnMode(0) on:txtColumn1"},
      {"split mode 0", u"[Controls]\nOptSplitMode=0",
       u"sel:OptSplitMode(0) on:txtLines off:txtSplitFilesCount"},
      {"split mode 7", u"[Controls]\nOptSplitMode=7", u"sel:OptSplitMode(1) on:txtSplitFilesCount"},
      {"split mode garbage", u"[Controls]\nOptSplitMode=lines", u"sel:OptSplitMode(1)"},
      {"custom head", u"[Controls]\nOptLineHeader=0",
       u"sel:OptLineHeader(0) on:txtLineHead off:CmbLineHeader off:ChkHeaderName"},
      {"insertion place 0", u"[Controls]\nOptInsert=0", u"sel:OptInsert(0) off:txtAppendLine"},
      {"insertion place 3", u"[Controls]\nOptInsert=3", u"sel:OptInsert(2)"},
      {"insertion place garbage", u"[Controls]\nOptInsert=end", u"sel:OptInsert(2)"},
      {"list index garbage", u"[Controls]\nCmbLineHeader=space", u"index:CmbLineHeader=0"},
      {"list index beyond the list", u"[Controls]\nCmbNewNameMaskLength=99",
       u"index:CmbNewNameMaskLength=1 sel:OptNewName(1)"},
      {"list index -1", u"[Controls]\nCmbDelCondition=-1", u"index:CmbDelCondition=1"},
      {"list index with blanks", u"[Controls]\nCmbLineHeader=\" 1 \"", u"index:CmbLineHeader=1"},
      {"check state garbage", u"[Controls]\nChkHeaderName=yes", u"unsel:ChkHeaderName"},
      {"check state 2", u"[Controls]\nChkTxtCompare=2", u"unsel:ChkTxtCompare"},
      {"check state 1", u"[Controls]\nchkReplaceCompare=1", u"sel:chkReplaceCompare"},
      {"not a section of ours", u"[Other]\nCommand=5", u"shown:0"},
  };
  for (const Case& c : cases) {
    QTest::newRow(c.name) << QString::fromUtf16(c.ini) << QString::fromUtf16(c.expected);
  }
}

void SettingsTest::storedValues() {
  QFETCH(QString, ini);
  QFETCH(QString, expected);
  WindowFixture f;
  // The first window is dropped without a close, so it writes nothing over the file. The text is
  // put in place while no store exists, and the file is closed when the function returns, before
  // the new store is made.
  f.Restart(false, [&] {
    QFile file(f.SettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini.toUtf8() + '\n');
  });
  Expect(f, expected);
}

void SettingsTest::commaInATextEditedByHand() {
  WindowFixture f;
  f.Restart(false, [&] {
    QFile file(f.SettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QSettings by itself takes the unquoted comma as a separator and reads two entries, "a" and
    // "b". The box must still show the text as one piece.
    file.write("[Controls]\ntxtDelKey=a, b\n");
  });
  QCOMPARE(f.Get<QLineEdit>(u"txtDelKey"_s)->text(), u"a, b"_s);
}

void SettingsTest::killedProgramKeepsThePreviousClose() {
  WindowFixture f;
  Click(f, u"OptSplitMode(0)"_s);
  Type(f, u"txtLines"_s, u"77"_s);
  // Closes the window first, which writes 77 and also split mode 0, so txtLines is enabled again
  // for the typing below.
  f.Restart();
  QCOMPARE(f.Get<QLineEdit>(u"txtLines"_s)->text(), u"77"_s);
  Type(f, u"txtLines"_s, u"88"_s);
  // Gone without a close: the store keeps what the last close wrote.
  f.Restart(false);
  // Finding 77 and not 88 shows that typing alone, or destroying the window, does not write to the
  // settings file.
  QCOMPARE(f.Get<QLineEdit>(u"txtLines"_s)->text(), u"77"_s);
}

void SettingsTest::exitMenuSaves() {
  WindowFixture f;
  f.window->show();
  Click(f, u"OptCommand(11)"_s);
  f.Get<QAction>(u"mnuExit"_s)->trigger();
  QVERIFY(!f.window->isVisible());
  // Read from the store that the window used, before Restart replaces it. The restart then passes
  // false, so the value shown afterwards can come from the menu command alone.
  QCOMPARE(f.store->Read(u"Command"_s, u"Command"_s, u"missing"_s), u"11"_s);
  f.Restart(false);
  Expect(f, u"shown:11 sel:OptCommand(11)"_s);
}

}  // namespace kelvaro::ui::testing

// The .moc file is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(kelvaro::ui::testing::SettingsTest)
#include "settings_test.moc"
