// The main window driven through its real widgets: the first start, the
// panel switch, the enable rules, the digit filter, the pickers, the about
// box and runs started from the Process button.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>

#include "cli/control_table.h"
#include "ui/appearance.h"
#include "ui/file_list.h"
#include "ui/frm_about.h"
#include "ui/panel_description.h"
#include "ui/panels.h"
#include "ui/twips.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

// A string_view need not end in a NUL, so its size goes along with the pointer; otherwise
// fromLatin1 would read on to the next NUL in memory.
QString Latin(std::string_view name) {
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The panel frame fraCommand(i) that holds `widget`, or -1.
int PanelOf(const QWidget* widget) {
  // The walk starts at the widget itself, so a panel frame answers with its own index, and a
  // control nested in an inner box is found through its parents. It ends past the top window,
  // whose parentWidget is null. A null widget gives -1 at once.
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    for (int i = 0; i < kPanelCount; ++i) {
      if (w->objectName() == IndexedName("fraCommand", i)) return i;
    }
  }
  return -1;
}

// Runs "click:Name" (a button clicked as by the user) or "choose:Name=i" (a
// list item chosen), steps separated by ";".
void Perform(const WindowFixture& f, const QString& steps) {
  // Traced for "choose:CmbNewNameMaskLength=5": the part before the colon is the action, the rest
  // the target, which splits at "=" into the list name and index 5. Empty steps are skipped, so a
  // trailing ";" does no harm.
  for (const QString& step : steps.split(u';', Qt::SkipEmptyParts)) {
    const QString action = step.section(u':', 0, 0);
    const QString target = step.section(u':', 1);
    if (action == u"click"_s) {
      // QAbstractButton covers push buttons, check boxes and radio buttons alike. click() does
      // nothing on a disabled button, so an earlier step has to enable the target first.
      f.Get<QAbstractButton>(target)->click();
    } else if (action == u"choose"_s) {
      auto* list = f.Get<QComboBox>(target.section(u'=', 0, 0));
      const int index = target.section(u'=', 1).toInt();
      // setCurrentIndex reports only a change of index, and not through activated, the signal Qt
      // keeps for a choice by the user. It is therefore emitted by hand, also when the item was
      // already the current one, as a real choice in the list does.
      list->setCurrentIndex(index);
      emit list->activated(index);
    } else {
      // qFatal ends the whole test program: an unknown action is a mistake in a test table, not a
      // result to report for one row.
      qFatal("unknown step %s", qPrintable(step));
    }
  }
}

// The state the window is in for the rest of a test, set by a callback that
// an operation of a test table calls.
Form1* g_window = nullptr;
// Written by CloseWhileYielding and read after the run by closeDuringARunWaitsForTheRun. Both
// flags start false, so a run that does not reach the operation fails the test.
bool g_open_during_run = false;
// True when the first and the last of the four file buttons were both disabled while the operation
// was running.
bool g_list_blocked_during_run = false;

// Stands in for a real operation in the table of closeDuringARunWaitsForTheRun. It queues a close,
// lets it be delivered in mid-run and notes what state the window is in. g_window has to be set
// before the run starts.
OperationResult CloseWhileYielding(RunContext& run) {
  // The close box, pressed while the operation lets the window handle
  // events between two files.
  QMetaObject::invokeMethod(g_window, &QWidget::close, Qt::QueuedConnection);
  // The close is a queued call, so it is delivered from the event loop and not by invokeMethod
  // itself. Handling events here puts it inside the run; the two flags below are taken after it.
  run.host.ProcessEvents();
  g_open_during_run = g_window->isVisible();
  g_list_blocked_during_run = !g_window->findChild<QPushButton*>(u"CmdFile(0)"_s)->isEnabled() &&
                              !g_window->findChild<QPushButton*>(u"CmdFile(3)"_s)->isEnabled();
  // Reported as completed so that the run goes on to its normal end with the closing message,
  // which the test counts.
  return OperationResult::kCompleted;
}

}  // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Each test builds its own WindowFixture,
// so no widget state passes from one to the next. A new test has to be declared among these slots,
// or it is not run.
class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void firstStartShowsTheSplitPanel();
  void regionsStandWhereTheLayoutSays();
  void controlsStartAsTheCommandLineKnowsThem();
  void firstStartEnablesByTheSelectedOptions();
  void listsHoldTheirItems_data();
  void listsHoldTheirItems();
  void operationsStandInScreenOrder();
  void panelSwitch_data();
  void panelSwitch();
  void selectingAgainKeepsPanelValues();
  void enableRules_data();
  void enableRules();
  void focusMovesOnAClickOnly();
  void digitBoxesTakeTypedDigitsOnly_data();
  void digitBoxesTakeTypedDigitsOnly();
  void otherBoxesTakeAnyCharacter();
  void replaceCountTakesDigitsOrAll();
  void statisticsBoxesEnableProcess();
  void exampleLabel_data();
  void exampleLabel();
  void savePickers_data();
  void savePickers();
  void openPickersStartFromTheSharedFileName();
  void sharedDialogRefusesAChoiceThatDoesNotFit();
  void folderPickerCancelEmptiesItsBox();
  void aboutBox();
  void exitMenuClosesTheWindow();
  void emptyListIsRefused();
  void mergeFromTheWindow();
  void refusedMergeOpensItsPickerAfterItsMessage();
  void closeDuringARunWaitsForTheRun();
  void closingMessageNamesTheFilesLeftAlone();
  void closingMessageCountsTheNamesBeyondTwenty();
};

void Form1Test::firstStartShowsTheSplitPanel() {
  WindowFixture f;
  QCOMPARE(f.window->windowTitle(), u"Kelvaro - 3.73"_s);
  QVERIFY(f.window->LoadingFinished());
  QVERIFY(f.Get<QRadioButton>(u"OptCommand(0)"_s)->isChecked());
  for (int i = 0; i < kPanelCount; ++i) {
    // isVisibleTo asks whether the frame would show once the window does, so this works without
    // showing the window; isVisible is false for every child of a hidden window.
    QCOMPARE(f.Get<QGroupBox>(IndexedName("fraCommand", i))->isVisibleTo(f.window.get()), i == 0);
  }
  QCOMPARE(f.Get<QGroupBox>(u"fraCommand(0)"_s)->title(), u"文本文件拆分"_s);
  QCOMPARE(f.Get<QPushButton>(u"CmdDo"_s)->text(), u"处理"_s);
  QVERIFY(f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());

  QCOMPARE(f.Get<QGroupBox>(u"FrameTop"_s)->title(), u"待处理文件"_s);
  auto* list = f.Get<QTreeWidget>(u"LstFiles"_s);
  QCOMPARE(list->topLevelItemCount(), 0);
  QCOMPARE(list->columnCount(), 1);
  QCOMPARE(list->headerItem()->text(0), u"文件"_s);
  const QStringList file_captions = {u"添加文件"_s, u"添加目录"_s, u"移除文件"_s, u"清空列表"_s};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(f.Get<QPushButton>(IndexedName("CmdFile", i))->text(), file_captions[i]);
  }

  QCOMPARE(f.Get<QMenu>(u"mnuFile"_s)->title(), u"文件"_s);
  QCOMPARE(f.Get<QAction>(u"mnuExit"_s)->text(), u"退出"_s);
  QCOMPARE(f.Get<QMenu>(u"mnuHelp"_s)->title(), u"帮助"_s);
  QCOMPARE(f.Get<QAction>(u"mnuAbout"_s)->text(), u"关于"_s);
  QCOMPARE(f.Get<QAction>(u"mnuUp"_s)->text(), u"上移"_s);
  QCOMPARE(f.Get<QAction>(u"mnuDown"_s)->text(), u"下移"_s);
  QStringList bar;
  // Only the top level of the bar is listed. mnuUp and mnuDown exist as actions, checked above,
  // but must not appear here beside the two menus.
  for (QAction* action : f.window->menuBar()->actions()) bar << action->text();
  QCOMPARE(bar, (QStringList{u"文件"_s, u"帮助"_s}));
}

// Checks the geometry against the layout's figures in twips, passed through the same TwipsToPixels
// the layout unit offers, so that no pixel value is fixed here. The window is shown first because
// its final sizes and its frame are known only then.
void Form1Test::regionsStandWhereTheLayoutSays() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  struct Region {
    const char* name;
    int left, top, width, height;
  };
  const Region regions[] = {
      {"Frame1", 0, 0, 2295, 8175},
      {"FrameTop", 2385, 0, 10215, 2295},
      {"fraCommand(0)", 2385, 2400, 10215, 5055},
      {"FrameBottom", 2385, 7440, 10215, 735},
      {"CmdFile(0)", 8880, 240, 1215, 375},
      {"CmdFile(3)", 8880, 1680, 1215, 375},
      {"CmdDo", 8340, 240, 1455, 375},
  };
  for (const Region& r : regions) {
    // Left, top, width and height are converted one by one, so each is rounded on its own. A
    // conversion of left plus width could differ by a pixel.
    const QRect expected(TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width),
                         TwipsToPixels(r.height));
    QCOMPARE(f.Get<QWidget>(QString::fromLatin1(r.name))->geometry(), expected);
  }
  // The list keeps its left, width and bottom; its top gives way to the
  // frame's caption where the style draws that taller.
  const QRect list = f.Get<QWidget>(u"LstFiles"_s)->geometry();
  QCOMPARE(list.x(), TwipsToPixels(60));
  QCOMPARE(list.width(), TwipsToPixels(8775));
  // The bottom edge is the sum of two converted values, not the conversion of 2175, to round the
  // way the layout does.
  QCOMPARE(list.y() + list.height(), TwipsToPixels(180) + TwipsToPixels(1995));
  QVERIFY(list.y() >= TwipsToPixels(180));
  // The operations one every 600 twips from 250 (closer when more than
  // thirteen would not fit the 7200 twips between the first top and the
  // last), 375 high; how far left the column starts depends on the longest
  // caption in the font.
  const int pitch = std::min(600, 7200 / (kPanelCount - 1));
  // Counts places on the screen, not operation ids. With thirteen operations the pitch is 7200 /
  // 12 = 600, the upper limit; with sixteen it would be 7200 / 15 = 480. In the order known to
  // operationsStandInScreenOrder, operation 8 is at position 6 and so has its top at 250 + 600 * 6
  // = 3850 twips.
  int position = 0;
  for (const OperationInfo* operation : OperationsInScreenOrder()) {
    auto* option = f.Get<QRadioButton>(IndexedName("OptCommand", operation->id));
    QCOMPARE(option->y(), TwipsToPixels(250 + pitch * position++));
    QCOMPARE(option->height(), TwipsToPixels(375));
    QVERIFY(option->x() <= TwipsToPixels(120));
  }
  QCOMPARE(f.window->centralWidget()->size(), QSize(TwipsToPixels(12615), TwipsToPixels(8250)));
  // Equal limits keep the window from being resized; the layout has fixed places and does not
  // stretch. The maximize button has to be gone for the same reason.
  QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
  QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
  // Centred to within the width of the window's frame, which is not known
  // before the window is shown; on a screen too small for the window (the
  // offscreen one is 800 pixels wide) it starts at the screen's edge.
  const QRect screen = f.window->screen()->availableGeometry();
  const QRect frame = f.window->frameGeometry();
  // Width and height are judged apart, since a screen can be too narrow for the window and still
  // tall enough.
  if (frame.width() <= screen.width()) {
    QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 5);
  } else {
    QCOMPARE(frame.left(), screen.left());
  }
  if (frame.height() <= screen.height()) {
    QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 5);
  } else {
    QCOMPARE(frame.top(), screen.top());
  }
}

// Walks the command line's control table and looks each entry up in the window by name, then
// compares type, panel and start value by the entry's kind. An entry added to the table under one
// of these kinds is thus covered without a change here.
void Form1Test::controlsStartAsTheCommandLineKnowsThem() {
  // Both front ends start an operation from the same values.
  WindowFixture f;
  WidgetSettings& settings = f.window->Settings();
  for (const cli::ControlSpec& info : cli::ControlTable()) {
    const QString name = Latin(info.name);
    // Kept in a variable because the pointers from constData() reach into it. It also serves as
    // the base name for the members of a check box array.
    const QByteArray what = name.toUtf8();
    auto expect_in_panel = [&](const QWidget* widget) {
      QVERIFY2(widget != nullptr, what.constData());
      QVERIFY2(PanelOf(widget) == info.panel, what.constData());
    };
    switch (info.kind) {
      case cli::ControlKind::kText: {
        QWidget* box = settings.Control(info.name);
        expect_in_panel(box);
        auto* combo = qobject_cast<QComboBox*>(box);
        // A combo box counts as a text control only when it can be edited. The kList case below
        // demands the opposite, so a combo box whose editable state is wrong fails under either
        // kind.
        QVERIFY2(qobject_cast<QLineEdit*>(box) || qobject_cast<QPlainTextEdit*>(box) ||
                     (combo && combo->isEditable()),
                 what.constData());
        QCOMPARE(settings.Text(info.name), std::u16string(info.initial_text));
        break;
      }
      case cli::ControlKind::kCheckBox: {
        auto* check = qobject_cast<QCheckBox*>(settings.Control(info.name));
        expect_in_panel(check);
        // Only 1 means checked; any other start value expects an unchecked box.
        QCOMPARE(check->isChecked(), info.initial == 1);
        break;
      }
      case cli::ControlKind::kList: {
        auto* list = qobject_cast<QComboBox*>(settings.Control(info.name));
        expect_in_panel(list);
        QVERIFY2(!list->isEditable(), what.constData());
        QCOMPARE(list->count(), info.count);
        QCOMPARE(list->currentIndex(), info.initial);
        break;
      }
      case cli::ControlKind::kOptionGroup:
        // The group's start value is a code, not a position: the member whose code equals it must
        // be checked and the others not. If no code matched, all members would have to be off.
        for (const cli::OptionMember& member : info.members) {
          auto* option = qobject_cast<QRadioButton*>(settings.Control(member.control));
          expect_in_panel(option);
          QVERIFY2(option->isChecked() == (member.code == info.initial),
                   Latin(member.control).toUtf8().constData());
        }
        break;
      case cli::ControlKind::kCheckBoxArray:
        for (int i = 0; i < info.count; ++i) {
          auto* check = qobject_cast<QCheckBox*>(
              settings.Control(IndexedName(what.constData(), i).toStdString()));
          expect_in_panel(check);
          // The start value is a bit mask with box i in bit i. A value of 5, binary 101, expects
          // boxes 0 and 2 checked and box 1 unchecked.
          QCOMPARE(check->isChecked(), ((info.initial >> i) & 1) != 0);
        }
        break;
      case cli::ControlKind::kLabel: {
        auto* label = qobject_cast<QLabel*>(settings.Control(info.name));
        expect_in_panel(label);
        QCOMPARE(label->text().toStdU16String(), std::u16string(info.initial_text));
        break;
      }
      // A button has no start value to compare, so only its existence and its type are checked,
      // not its panel.
      case cli::ControlKind::kButton:
        QVERIFY2(qobject_cast<QPushButton*>(settings.Control(info.name)) != nullptr,
                 what.constData());
        break;
    }
  }
}

void Form1Test::firstStartEnablesByTheSelectedOptions() {
  WindowFixture f;
  // The exceptions: every other named control in the panels must start enabled. A new control that
  // starts disabled has to be added here.
  const QStringList disabled = {
      u"txtLines"_s,          u"txtDelLastLine"_s,       u"CmbDelTxtCompare"_s,
      u"txtDelKey"_s,         u"CmbDelCondition"_s,      u"TxtDelLineKeyCount"_s,
      u"ChkSpecialChar(0)"_s, u"ChkSpecialChar(1)"_s,    u"txtDelLinebyLength"_s,
      u"txtDelLineInFile"_s,  u"CmdSelectDelLineFile"_s, u"txtAppendLine"_s,
      u"txtLineHead"_s,       u"txtDelColumnFlag"_s,
  };
  for (int i = 0; i < kPanelCount; ++i) {
    // findChildren goes down through all levels, so controls inside inner group boxes are covered,
    // and those boxes too.
    for (QWidget* control :
         f.Get<QGroupBox>(IndexedName("fraCommand", i))->findChildren<QWidget*>()) {
      const QString name = control->objectName();
      // Qt builds helper widgets inside its own controls and leaves them unnamed or names them
      // with "qt_"; they have no entry in the window's design.
      if (name.isEmpty() || name.startsWith(u"qt_"_s)) continue;
      QVERIFY2(f.window->Settings().Enabled(name.toStdString()) == !disabled.contains(name),
               name.toUtf8().constData());
    }
  }
}

// The order of the items matters as much as their text, because a choice is handled by index:
// index 5 of the mask length list is "7", since the list starts at "2".
void Form1Test::listsHoldTheirItems_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<QStringList>("items");
  QTest::newRow("mask length") << u"CmbNewNameMaskLength"_s
                               << QStringList{u"2"_s, u"3"_s, u"4"_s, u"5"_s,
                                              u"6"_s, u"7"_s, u"8"_s, u"9"_s};
  QTest::newRow("keyword case") << u"CmbDelTxtCompare"_s
                                << QStringList{u"不区分大小写"_s, u"区分大小写"_s};
  QTest::newRow("keyword count") << u"CmbDelCondition"_s
                                 << QStringList{u"多于"_s, u"等于"_s, u"少于"_s};
  QTest::newRow("line length") << u"CmbDelLineByLength"_s
                               << QStringList{u"等于"_s, u"大于"_s, u"小于"_s};
  QTest::newRow("line number") << u"CmbLineHeader"_s << QStringList{u"TAB键"_s, u"空格"_s};
  QTest::newRow("occurrence") << u"CmbReplaceN"_s << QStringList{u"所有"_s};
}

void Form1Test::listsHoldTheirItems() {
  QFETCH(QString, list);
  QFETCH(QStringList, items);
  WindowFixture f;
  auto* combo = f.Get<QComboBox>(list);
  QStringList held;
  // All items are collected before comparing, so one check covers their number, order and text.
  for (int i = 0; i < combo->count(); ++i) held << combo->itemText(i);
  QCOMPARE(held, items);
}

// Sorts the radio buttons by where they stand and compares the order with the known one. Screen
// order departs from index order in one place: operation 8 comes before 6 and 7.
void Form1Test::operationsStandInScreenOrder() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  QList<QRadioButton*> options = f.Get<QGroupBox>(u"Frame1"_s)->findChildren<QRadioButton*>();
  std::sort(options.begin(), options.end(),
            [](QRadioButton* a, QRadioButton* b) { return a->y() < b->y(); });
  QStringList seen;
  // Name and caption are joined so that two buttons with swapped captions fail, even if their
  // places are right.
  for (QRadioButton* option : options) seen << option->objectName() + u' ' + option->text();
  const QStringList known = {
      u"OptCommand(0) 文本文件拆分"_s,
      u"OptCommand(1) 文本文件合并"_s,
      u"OptCommand(2) 删除特定行"_s,
      u"OptCommand(3) 查找特定行"_s,
      u"OptCommand(4) 删除本文件中重复行"_s,
      u"OptCommand(5) 行排序"_s,
      u"OptCommand(8) 行内容替换"_s,
      u"OptCommand(6) 添加行首行尾"_s,
      u"OptCommand(7) 插入内容"_s,
      u"OptCommand(9) 删除指定列"_s,
      u"OptCommand(10) 内容统计"_s,
      u"OptCommand(11) 筛选公共行"_s,
      u"OptCommand(12) 文件按行逆转（倒置）"_s,
  };
  // An operation added since may stand anywhere; these keep their order.
  QStringList among_known;
  // Filtering drops what is not known and keeps the order of the rest. A known operation that is
  // missing or renamed leaves the filtered list shorter, and one that moved leaves it in another
  // order; both fail the comparison.
  for (const QString& option : seen) {
    if (known.contains(option)) among_known << option;
  }
  QCOMPARE(among_known, known);
}

void Form1Test::panelSwitch_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("process");
  for (int i = 0; i < kPanelCount; ++i) {
    // Only the find panel, index 3, gives the button another caption.
    QTest::addRow("%d", i) << i << (i == 3 ? u"查找"_s : u"处理"_s);
  }
}

void Form1Test::panelSwitch() {
  QFETCH(int, index);
  QFETCH(QString, process);
  WindowFixture f;
  f.window->show();
  // From the find panel, so that every switch relabels the button.
  f.Get<QRadioButton>(u"OptCommand(3)"_s)->click();
  // Disabled by hand so that the last check means something: with the button enabled, a switch
  // that wrongly enabled it would go unnoticed.
  f.Get<QPushButton>(u"CmdDo"_s)->setEnabled(false);
  f.Get<QRadioButton>(IndexedName("OptCommand", index))->click();
  for (int i = 0; i < kPanelCount; ++i) {
    // The window is on the screen here, so isVisible can be asked directly. Exactly one panel may
    // answer true.
    QCOMPARE(f.Get<QGroupBox>(IndexedName("fraCommand", i))->isVisible(), i == index);
  }
  auto* panel = f.Get<QGroupBox>(IndexedName("fraCommand", index));
  QCOMPARE(panel->title(), OperationCaption(index));
  // The panels take turns in one place, so each must have the geometry of panel 0, whichever of
  // them is showing.
  QCOMPARE(panel->geometry(), f.Get<QGroupBox>(u"fraCommand(0)"_s)->geometry());
  QCOMPARE(panel->x(), f.Get<QGroupBox>(u"FrameTop"_s)->x());
  QCOMPARE(f.Get<QPushButton>(u"CmdDo"_s)->text(), process);
  // The switch leaves the button's state alone.
  QVERIFY(!f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());
}

// Covers two ways to select a panel again: clicking the option that is already selected, and
// leaving for another panel and coming back. Neither may set the panel's controls back to their
// start values.
void Form1Test::selectingAgainKeepsPanelValues() {
  WindowFixture f;
  // This box starts disabled, but setText works on a disabled box too, so the split mode need not
  // be changed first.
  f.Get<QLineEdit>(u"txtLines"_s)->setText(u"12"_s);
  f.Get<QRadioButton>(u"OptNewName(2)"_s)->click();
  f.Get<QRadioButton>(u"OptCommand(0)"_s)->click();
  f.Get<QRadioButton>(u"OptCommand(5)"_s)->click();
  f.Get<QRadioButton>(u"OptCommand(0)"_s)->click();
  QCOMPARE(f.Get<QLineEdit>(u"txtLines"_s)->text(), u"12"_s);
  QVERIFY(f.Get<QRadioButton>(u"OptNewName(2)"_s)->isChecked());
}

void Form1Test::enableRules_data() {
  // steps: what the user does; expected: "Name=on|off" for the enabled
  // state, "Name=selected" for an option that ends up selected.
  QTest::addColumn<QString>("steps");
  QTest::addColumn<QString>("expected");
  QTest::newRow("split by lines") << u"click:OptSplitMode(0)"_s
                                  << u"txtLines=on txtSplitFilesCount=off"_s;
  QTest::newRow("split into parts") << u"click:OptSplitMode(0);click:OptSplitMode(1)"_s
                                    << u"txtLines=off txtSplitFilesCount=on"_s;
  QTest::newRow("name by source") << u"click:OptNewName(0)"_s << u"txtNewName=off"_s;
  QTest::newRow("name by first line")
      << u"click:OptNewName(2);click:OptNewName(1)"_s << u"txtNewName=on"_s;
  QTest::newRow("name by number") << u"click:OptNewName(2)"_s << u"txtNewName=off"_s;
  QTest::newRow("mask length chosen")
      << u"choose:CmbNewNameMaskLength=5"_s << u"OptNewName(3)=selected txtNewName=off"_s;
  QTest::newRow("mask length chosen again")
      << u"choose:CmbNewNameMaskLength=1"_s << u"OptNewName(3)=selected txtNewName=off"_s;

  // The cases below refer to these controls by position, so the order here is part of the table.
  // The loop bound 12 is the number of entries and has to change with them.
  const QString del_controls[] = {
      u"txtDelLinesStart"_s,   u"txtDelLinesEnd"_s,    u"txtDelLastLine"_s,
      u"CmbDelTxtCompare"_s,   u"txtDelKey"_s,         u"CmbDelCondition"_s,
      u"TxtDelLineKeyCount"_s, u"ChkSpecialChar(0)"_s, u"ChkSpecialChar(1)"_s,
      u"txtDelLinebyLength"_s, u"txtDelLineInFile"_s,  u"CmdSelectDelLineFile"_s};
  struct DelCase {
    const char* option;
    std::initializer_list<int> enabled;  // indices into del_controls
  };
  const DelCase del_cases[] = {
      {"OptDelLast", {2}},        {"OptDelLineByStr", {3, 4, 5, 6}}, {"OptDelEmptyLine", {}},
      {"OptDelNullLine", {7, 8}}, {"OptDelLineByLength", {9}},       {"OptDelLineInFile", {10, 11}},
      {"OptDelLine", {0, 1}},
  };
  // Each case expects its own controls on and all others of the twelve off. For OptDelLast, {2}
  // gives txtDelLastLine=on and "off" for the other eleven. CmbDelLineByLength is expected on in
  // every case, because choosing from it is itself a way to select its option, as the row "line
  // length chosen" shows.
  for (const DelCase& c : del_cases) {
    QString expected = u"CmbDelLineByLength=on"_s;
    for (int i = 0; i < 12; ++i) {
      const bool on = std::find(c.enabled.begin(), c.enabled.end(), i) != c.enabled.end();
      expected += u' ' + del_controls[i] + (on ? u"=on"_s : u"=off"_s);
    }
    // From another option, so that the one under test is a new selection.
    const QString from =
        QLatin1String(c.option) == u"OptDelEmptyLine"_s ? u"OptDelLast"_s : u"OptDelEmptyLine"_s;
    QTest::newRow(c.option) << u"click:"_s + from + u";click:"_s + QLatin1String(c.option)
                            << expected;
  }
  QTest::newRow("line length chosen")
      << u"choose:CmbDelLineByLength=2"_s
      << u"OptDelLineByLength=selected txtDelLinebyLength=on txtDelLinesStart=off "
         u"txtDelLinesEnd=off CmbDelLineByLength=on"_s;

  QTest::newRow("insert after line") << u"click:OptInsert(1)"_s << u"txtAppendLine=on"_s;
  QTest::newRow("insert at start")
      << u"click:OptInsert(1);click:OptInsert(0)"_s << u"txtAppendLine=off"_s;
  QTest::newRow("insert at end") << u"click:OptInsert(1);click:OptInsert(2)"_s
                                 << u"txtAppendLine=off"_s;
  QTest::newRow("custom head") << u"click:OptLineHeader(0)"_s
                               << u"txtLineHead=on CmbLineHeader=off ChkHeaderName=off "
                                  u"txtLineTail=on"_s;
  QTest::newRow("numbered head") << u"click:OptLineHeader(0);click:OptLineHeader(1)"_s
                                 << u"txtLineHead=off CmbLineHeader=on ChkHeaderName=on "
                                    u"txtLineTail=on"_s;
  // Mode 1 is reached from mode 2 and the others from mode 1, so the last click is a new selection
  // each time. Mode 0 becomes "click:OptDelColumnMode(1);click:OptDelColumnMode(0)" and expects
  // both column boxes on and the flag box off; in modes 2 to 4 all three are off.
  for (int mode = 0; mode < 5; ++mode) {
    const QString from = mode == 1 ? u"OptDelColumnMode(2)"_s : u"OptDelColumnMode(1)"_s;
    const QString columns = mode == 0 ? u"on"_s : u"off"_s;
    const QString flag = mode == 1 ? u"on"_s : u"off"_s;
    QTest::addRow("column mode %d", mode)
        << u"click:%1;click:OptDelColumnMode(%2)"_s.arg(from).arg(mode)
        << u"txtColumn1=%1 txtColumn2=%1 txtDelColumnFlag=%2"_s.arg(columns, flag);
  }
}

// Plays the steps and then checks each "Name=state" item against the end state only; what happened
// between the steps is not looked at.
void Form1Test::enableRules() {
  QFETCH(QString, steps);
  QFETCH(QString, expected);
  WindowFixture f;
  Perform(f, steps);
  for (const QString& item : expected.split(u' ', Qt::SkipEmptyParts)) {
    const QString name = item.section(u'=', 0, 0);
    const QString state = item.section(u'=', 1);
    const QByteArray what = item.toUtf8();
    if (state == u"selected"_s) {
      QVERIFY2(f.Get<QAbstractButton>(name)->isChecked(), what.constData());
    } else {
      // Any state other than "selected" and "on" is read as off.
      QVERIFY2(f.window->Settings().Enabled(name.toStdString()) == (state == u"on"_s),
               what.constData());
    }
  }
}

// Needs the active window, not just a visible one, since hasFocus is false for widgets of an
// inactive window.
void Form1Test::focusMovesOnAClickOnly() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  auto* first_line = f.Get<QLineEdit>(u"txtNewName"_s);
  // The setup selected OptNewName(1) without moving the focus.
  QVERIFY(f.Get<QRadioButton>(u"OptNewName(1)"_s)->isChecked());
  QVERIFY(!first_line->hasFocus());
  // Moves the selection away, which disables the name box (row "name by source" of enableRules).
  // The mouse click that follows must therefore enable the box before giving it the focus, as a
  // disabled widget cannot take it.
  f.Get<QRadioButton>(u"OptNewName(0)"_s)->click();
  QVERIFY(!first_line->hasFocus());
  QTest::mouseClick(f.Get<QRadioButton>(u"OptNewName(1)"_s), Qt::LeftButton);
  QVERIFY(first_line->hasFocus());
}

void Form1Test::digitBoxesTakeTypedDigitsOnly_data() {
  QTest::addColumn<QString>("box");
  for (const char* box :
       {"txtLines", "txtSplitFilesCount", "txtHeadLines", "txtNewName", "TxtUniteBlankLines",
        "txtDelLinesStart", "txtDelLinesEnd", "txtDelLastLine", "txtDelLinebyLength",
        "txtSearchCount", "txtAppendLine", "txtColumn1", "txtColumn2"}) {
    QTest::newRow(box) << QString::fromLatin1(box);
  }
}

// Tells apart typed characters, which are filtered, from editing keys and text set by the program,
// which are not. The box's content is followed step by step from "12".
void Form1Test::digitBoxesTakeTypedDigitsOnly() {
  QFETCH(QString, box);
  WindowFixture f;
  auto* edit = f.Get<QLineEdit>(box);
  // Some of these boxes start disabled, txtLines for one, and a disabled widget receives no keys.
  // Enabling it directly avoids having to select the matching option for each row.
  edit->setEnabled(true);
  f.window->Settings().SetText(box.toStdString(), u"12");
  // A letter, a minus, a point, a space and the Return key: none may change the text.
  QTest::keyClicks(edit, u"a-. x"_s);
  QTest::keyClick(edit, Qt::Key_Return);
  QCOMPARE(edit->text(), u"12"_s);
  QTest::keyClick(edit, '7');
  QCOMPARE(edit->text(), u"127"_s);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QCOMPARE(edit->text(), u"12"_s);
  // The clipboard holds digits only, so if the text stays "12" it is the paste that was stopped,
  // not the characters in it.
  QApplication::clipboard()->setText(u"99"_s);
  // Ctrl+V types character 22, as the platforms deliver it.
  QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_V, QChar(22), Qt::ControlModifier);
  QCOMPARE(edit->text(), u"12"_s);
  // Keys that type nothing still move and delete.
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_Delete);
  // Home put the cursor before the "1", so Delete took that digit and left the "2".
  QCOMPARE(edit->text(), u"2"_s);
  // What the program puts into the box is not filtered, and it may be empty.
  f.window->Settings().SetText(box.toStdString(), u"x-1");
  QCOMPARE(edit->text(), u"x-1"_s);
  f.window->Settings().SetText(box.toStdString(), u"");
  QCOMPARE(edit->text(), QString());
}

// The counterpart to the digit boxes: the same sort of input must arrive whole. TxtDelLineKeyCount
// belongs here and not among the digit boxes, although its name speaks of a count.
void Form1Test::otherBoxesTakeAnyCharacter() {
  WindowFixture f;
  for (const char* box : {"TxtDelLineKeyCount", "txtDelKey", "txtSearchKey", "txtUniteFile",
                          "txtReplaceOld", "txtDelColumnFlag"}) {
    auto* edit = f.Get<QLineEdit>(QString::fromLatin1(box));
    edit->setEnabled(true);
    edit->clear();
    QTest::keyClicks(edit, u"a-.1"_s);
    QVERIFY2(edit->text() == u"a-.1"_s, box);
  }
}

void Form1Test::replaceCountTakesDigitsOrAll() {
  WindowFixture f;
  auto* nth = f.Get<QComboBox>(u"CmbReplaceN"_s);
  // Of the five characters typed only the digits remain, as "12", and the count below shows that
  // typing adds no item to the list.
  QTest::keyClicks(nth, u"a1-2."_s);
  QCOMPARE(nth->currentText(), u"12"_s);
  QCOMPARE(nth->count(), 1);
  Perform(f, u"choose:CmbReplaceN=0"_s);
  // Choosing the one item replaces the typed digits, so the setting reads as the word for "all"
  // again.
  QCOMPARE(f.window->Settings().Text("CmbReplaceN"), u"所有");
}

// Follows the rule that Process is enabled while at least one ChkCount box is checked, and that
// this is worked out only when one of these boxes is clicked.
void Form1Test::statisticsBoxesEnableProcess() {
  WindowFixture f;
  auto* process = f.Get<QPushButton>(u"CmdDo"_s);
  Perform(f, u"click:OptCommand(10);click:ChkCount(0)"_s);
  QVERIFY(process->isEnabled());
  Perform(f, u"click:ChkCount(0)"_s);
  QVERIFY(!process->isEnabled());
  // Another operation does not look at the boxes again.
  Perform(f, u"click:OptCommand(0)"_s);
  QVERIFY(!process->isEnabled());
  // Box 0 was switched off earlier, so box 3 is now the only one checked, and checking it enables
  // the button again.
  Perform(f, u"click:OptCommand(10);click:ChkCount(3)"_s);
  QVERIFY(process->isEnabled());
  // Box 4 goes on before box 3 goes off, so one box stays checked throughout and the button stays
  // enabled.
  Perform(f, u"click:ChkCount(4);click:ChkCount(3)"_s);
  QVERIFY(process->isEnabled());
}

void Form1Test::exampleLabel_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("example");
  const char16_t* const examples[] = {
      u"位格式化数字序号，如：01.txt",       u"位格式化数字序号，如：001.txt",
      u"位格式化数字序号，如：0001.txt",     u"位格式化数字序号，如：00001.txt",
      u"位格式化数字序号，如：000001.txt",   u"位格式化数字序号，如：0000001.txt",
      u"位格式化数字序号，如：00000001.txt", u"位格式化数字序号，如：000000001.txt",
  };
  // Index i stands for i + 2 digits: index 0 gives "01.txt" and index 7 the nine digits of
  // "000000001.txt". The eight rows match the items "2" to "9" of the list.
  for (int i = 0; i < 8; ++i) {
    QTest::addRow("%d digits", i + 2) << i << QString::fromUtf16(examples[i]);
  }
}

// Both ways to the fourth naming rule are tried: choosing a mask length and clicking the label.
// Between them another rule is selected, so the label's click has something to change.
void Form1Test::exampleLabel() {
  QFETCH(int, index);
  QFETCH(QString, example);
  WindowFixture f;
  Perform(f, u"choose:CmbNewNameMaskLength=%1"_s.arg(index));
  QCOMPARE(f.Get<QLabel>(u"lblNewNameMaskLength"_s)->text(), example);
  QVERIFY(f.Get<QRadioButton>(u"OptNewName(3)"_s)->isChecked());
  // A click on the label selects the rule as well.
  Perform(f, u"click:OptNewName(0)"_s);
  f.window->show();
  QTest::mouseClick(f.Get<QLabel>(u"lblNewNameMaskLength"_s), Qt::LeftButton);
  QVERIFY(f.Get<QRadioButton>(u"OptNewName(3)"_s)->isChecked());
}

void Form1Test::savePickers_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("filter");
  QTest::newRow("merge output") << u"CmdUniteOutFile"_s << u"txtUniteFile"_s << u"保存"_s
                                << u"文本文件(*.txt)|*.txt|文件(*.*)|*.*"_s;
  QTest::newRow("statistics report") << u"CmdCountOutFile"_s << u"txtCount"_s << u"保存"_s
                                     << u"网页文件(*.htm)|*.htm|文本文件(*.txt)|*.txt"_s;
  QTest::newRow("common lines output") << u"CmdIntersectOutput"_s << u"txtIntersectOutput"_s
                                       << u"输出保存"_s << u"文本文件(*.txt)|*.txt|文件(*.*)|*.*"_s;
}

void Form1Test::savePickers() {
  QFETCH(QString, button);
  QFETCH(QString, box);
  QFETCH(QString, title);
  QFETCH(QString, filter);
  WindowFixture f;
  f.Get<QLineEdit>(box)->setText(u"old.txt"_s);
  // Gives the shared dialog a name from an earlier use. The save pickers must clear it first,
  // which shows in the empty file_name of the request below.
  f.window->CommonDialog1().SetFileName(u"/earlier/choice.txt"_s);
  // Cancelled: the dialog started without a name, so the box is emptied.
  f.Get<QPushButton>(button)->click();
  QCOMPARE(f.Get<QLineEdit>(box)->text(), QString());
  QCOMPARE(f.dialogs.file_requests.size(), 1u);
  const FileDialogRequest& request = f.dialogs.file_requests.back();
  QVERIFY(request.save);
  QCOMPARE(request.title, title);
  QCOMPARE(request.filter, filter);
  QCOMPARE(request.file_name, QString());

  // A queued answer makes the next dialog succeed; without one it counts as cancelled, as in the
  // first click above.
  f.dialogs.file_answers.push_back(QStringList{u"/out/result.txt"_s});
  f.Get<QPushButton>(button)->click();
  QCOMPARE(f.Get<QLineEdit>(box)->text(), u"/out/result.txt"_s);
}

// Unlike the save pickers, the open pickers keep the shared dialog's last name: they start from
// it, and a cancel writes it into the box instead of emptying the box.
void Form1Test::openPickersStartFromTheSharedFileName() {
  WindowFixture f;
  // The add-files command takes two files at once and leaves the dialog's
  // name as the folder and the names, a NUL after each.
  CommonDialog& shared = f.window->CommonDialog1();
  shared.SetTitle(u"新增"_s);
  shared.SetFlags(0x281204);
  shared.SetMaxFileSize(32767);
  shared.SetFileName(QString());
  f.dialogs.file_answers.push_back(QStringList{u"/data/a.txt"_s, u"/data/b.csv"_s});
  QVERIFY(shared.ShowOpen());
  QCOMPARE(f.dialogs.file_requests.back().multi_select, true);
  // The literal is compared at its full length, with the NULs inside it, so the names after the
  // folder count too.
  QCOMPARE(shared.FileName(), u"/data\0a.txt\0b.csv"_s);
  shared.SetFileName(shared.FileName() + QChar(u'\0'));

  f.Get<QLineEdit>(u"txtAppendFile"_s)->setText(u"old.txt"_s);
  f.Get<QPushButton>(u"CmdSelectAppendFile"_s)->click();
  // The dialog was cancelled, and the old text gives way to the shared name up to its first NUL:
  // "/data", NUL, "a.txt", NUL, "b.csv", NUL yields "/data". The request starts from the same
  // shortened name.
  QCOMPARE(f.Get<QLineEdit>(u"txtAppendFile"_s)->text(), u"/data"_s);
  FileDialogRequest request = f.dialogs.file_requests.back();
  QVERIFY(!request.save);
  QCOMPARE(request.title, u"选择"_s);
  QCOMPARE(request.filter, u"文本文件(*.txt)|*.txt|文件(*.*)|*.*"_s);
  QVERIFY(request.must_exist);
  // The multiple selection asked for by the add-files command must not carry over to a picker that
  // fills one box.
  QVERIFY(!request.multi_select);
  QCOMPARE(request.file_name, u"/data"_s);

  // A chosen file is where the next open picker starts, and what its cancel
  // writes.
  f.Get<QRadioButton>(u"OptDelLineInFile"_s)->click();
  f.dialogs.file_answers.push_back(QStringList{u"/data/c.txt"_s});
  // This button starts disabled and is enabled by the option clicked above; without that click it
  // would ignore this one and leave the answer in the queue.
  f.Get<QPushButton>(u"CmdSelectDelLineFile"_s)->click();
  QCOMPARE(f.Get<QLineEdit>(u"txtDelLineInFile"_s)->text(), u"/data/c.txt"_s);
  f.Get<QPushButton>(u"CmdSelectAppendFile"_s)->click();
  QCOMPARE(f.dialogs.file_requests.back().file_name, u"/data/c.txt"_s);
  QCOMPARE(f.Get<QLineEdit>(u"txtAppendFile"_s)->text(), u"/data/c.txt"_s);
}

void Form1Test::sharedDialogRefusesAChoiceThatDoesNotFit() {
  WindowFixture f;
  CommonDialog& shared = f.window->CommonDialog1();
  shared.SetFlags(CommonDialog::kAllowMultiSelect);
  shared.SetFileName(u"/kept.txt"_s);
  // "/data", "a.txt" and "b.txt", a NUL after each and one more: 19.
  shared.SetMaxFileSize(18);
  // At 18 the three names are one character too long: ShowOpen answers false and the earlier name
  // stays. The same choice is queued again below, with room for exactly 19.
  f.dialogs.file_answers.push_back(QStringList{u"/data/a.txt"_s, u"/data/b.txt"_s});
  QVERIFY(!shared.ShowOpen());
  QCOMPARE(shared.FileName(), u"/kept.txt"_s);
  shared.SetMaxFileSize(19);
  f.dialogs.file_answers.push_back(QStringList{u"/data/a.txt"_s, u"/data/b.txt"_s});
  QVERIFY(shared.ShowOpen());
  QCOMPARE(shared.FileName(), u"/data\0a.txt\0b.txt"_s);
}

void Form1Test::folderPickerCancelEmptiesItsBox() {
  WindowFixture f;
  auto* box = f.Get<QLineEdit>(u"txtSplitOutDir"_s);
  box->setText(u"/old"_s);
  // No folder answer is queued yet, so the chooser is cancelled, and the box loses its old text.
  f.Get<QPushButton>(u"CmdSplitOutDir"_s)->click();
  QCOMPARE(box->text(), QString());
  QCOMPARE(f.dialogs.folder_choosers.size(), 1u);
  QCOMPARE(f.dialogs.folder_choosers[0].prompt, u"请选择一个文件夹"_s);
  QCOMPARE(f.dialogs.folder_choosers[0].owner, f.window.get());
  f.dialogs.folder_answers.push_back(u"/out/pieces"_s);
  f.Get<QPushButton>(u"CmdSplitOutDir"_s)->click();
  QCOMPARE(box->text(), u"/out/pieces"_s);
}

void Form1Test::aboutBox() {
  WindowFixture f;
  f.window->show();
  for (int round = 0; round < 2; ++round) {
    QString title, name, page;
    bool open_after_link = false;
    bool modal = false;
    // Triggering the action does not return until the modal box is closed, so the work on the box
    // is scheduled beforehand and runs in the box's own event loop. What it finds is copied into
    // variables and checked after the box has gone, because a failed check inside the lambda would
    // leave only the lambda.
    QTimer::singleShot(0, f.window.get(), [&] {
      auto* box = qobject_cast<FrmAbout*>(QApplication::activeModalWidget());
      // Without a box the values keep their starting state, and the check of modal below fails.
      if (box == nullptr) return;
      modal = box->isModal();
      title = box->windowTitle();
      name = box->findChild<QLabel*>(u"Label1"_s)->text();
      auto* link = box->findChild<QLabel*>(u"lblPage"_s);
      page = link->text();
      QTest::mouseClick(link, Qt::LeftButton);
      open_after_link = box->isVisible();
      // Closes the box; without this the trigger would not return.
      box->findChild<QPushButton*>(u"Command1"_s)->click();
    });
    f.Get<QAction>(u"mnuAbout"_s)->trigger();
    QVERIFY(modal);
    QCOMPARE(title, u"关于"_s);
    QCOMPARE(name, u"Kelvaro - 3.73"_s);
    QCOMPARE(page, SupportPage());
    QVERIFY(open_after_link);
    // Each round clicks the link once, so one address has been opened after the first round and
    // two after the second. The count would give away a click handled twice.
    QCOMPARE(f.dialogs.opened.size(), static_cast<std::size_t>(round + 1));
    QCOMPARE(f.dialogs.opened.back(), QUrl(SupportPage()));
    // Closed is gone: the next opening builds it anew.
    QCOMPARE(f.window->findChildren<FrmAbout*>().size(), 0);
  }
}

void Form1Test::exitMenuClosesTheWindow() {
  WindowFixture f;
  // The window must be visible first, or the check after the exit would hold without any closing.
  f.window->show();
  f.Get<QAction>(u"mnuExit"_s)->trigger();
  QVERIFY(!f.window->isVisible());
}

void Form1Test::emptyListIsRefused() {
  WindowFixture f;
  f.Get<QPushButton>(u"CmdDo"_s)->click();
  // The whole vector is compared, so exactly one message may have been shown, with this text and
  // icon.
  QCOMPARE(f.dialogs.messages,
           (std::vector<ShownMessage>{{u"没有需要处理的文件！"_s, MessageIcon::kInformation}}));
  QVERIFY(f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());
}

// Runs a real merge with the output name and blank line count typed in as a user would, then
// checks the file, the message and the state of the window during and after the message.
void Form1Test::mergeFromTheWindow() {
  WindowFixture f;
  f.WriteFile(u"a.txt"_s, "a1\r\na2");
  f.WriteFile(u"b.txt"_s, "b1\r\n");
  f.AddRow(f.Path(u"a.txt"_s));
  f.AddRow(f.Path(u"b.txt"_s));
  f.window->show();
  f.Get<QRadioButton>(u"OptCommand(1)"_s)->click();
  QTest::keyClicks(f.Get<QLineEdit>(u"txtUniteFile"_s), f.Path(u"all.txt"_s));
  auto* blank_lines = f.Get<QLineEdit>(u"TxtUniteBlankLines"_s);
  QTest::keyClick(blank_lines, Qt::Key_Backspace);
  QTest::keyClick(blank_lines, '1');

  // Both flags start at the value that fails, so the checks below also prove that the message was
  // opened.
  bool process_enabled_during_message = true;
  bool busy_during_message = true;
  f.dialogs.while_message_open = [&](const QString&) {
    process_enabled_during_message = f.Get<QPushButton>(u"CmdDo"_s)->isEnabled();
    busy_during_message = QApplication::overrideCursor() != nullptr;
  };
  f.Get<QPushButton>(u"CmdDo"_s)->click();

  QCOMPARE(f.dialogs.messages,
           (std::vector<ShownMessage>{{u"处理完成！"_s, MessageIcon::kInformation}}));
  // The first file lacks a last line end and gets one, then one blank line follows. The second
  // already ends its line, so only the blank line is added, which comes after the last file as
  // well.
  QCOMPARE(f.ReadFile(u"all.txt"_s), QByteArray("a1\r\na2\r\n\r\nb1\r\n\r\n"));
  QVERIFY(!process_enabled_during_message);
  QVERIFY(!busy_during_message);
  QVERIFY(f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  // No temporary file may remain beside the inputs when the run is over.
  QVERIFY(!QFile::exists(f.Path(u"~tmp.tmp"_s)));
}

void Form1Test::refusedMergeOpensItsPickerAfterItsMessage() {
  WindowFixture f;
  f.WriteFile(u"a.txt"_s, "a\r\n");
  f.AddRow(f.Path(u"a.txt"_s));
  f.Get<QRadioButton>(u"OptCommand(1)"_s)->click();
  // Queued for the picker that the refusal opens by itself; the test does not press the picker's
  // button.
  f.dialogs.file_answers.push_back(QStringList{f.Path(u"out.txt"_s)});
  f.Get<QPushButton>(u"CmdDo"_s)->click();

  // The log holds messages and dialogs in one sequence, so it proves the order: first the
  // question, then the save dialog.
  QCOMPARE(f.dialogs.log, (QStringList{u"message:请输入合并后的新文件名称？"_s, u"files:保存"_s}));
  QCOMPARE(f.dialogs.messages.front().icon, MessageIcon::kQuestion);
  QCOMPARE(f.Get<QLineEdit>(u"txtUniteFile"_s)->text(), f.Path(u"out.txt"_s));
  // The chosen name only goes into the box. The merge is not started with it, and Process has to
  // be pressed again.
  QVERIFY(!QFile::exists(f.Path(u"out.txt"_s)));
  QVERIFY(f.Get<QPushButton>(u"CmdDo"_s)->isEnabled());
}

void Form1Test::closeDuringARunWaitsForTheRun() {
  OperationTable operations{};
  // The table starts with all entries empty, and only the one this test selects is filled. The
  // index has to match the OptCommand(12) clicked below.
  operations[12] = {CloseWhileYielding};
  WindowFixture f(operations);
  g_window = f.window.get();
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  // The file is not created, since the operation does not read it. The row is needed because an
  // empty list is refused before any operation starts.
  f.AddRow(f.Path(u"a.txt"_s));
  f.Get<QRadioButton>(u"OptCommand(12)"_s)->click();
  f.Get<QPushButton>(u"CmdDo"_s)->click();

  QVERIFY(g_open_during_run);
  QVERIFY(g_list_blocked_during_run);
  QCOMPARE(f.dialogs.messages.size(), 1u);
  // The close asked for during the run is carried out after it: the window was still open in
  // mid-run and is gone once the click returns.
  QVERIFY(!f.window->isVisible());
  QVERIFY(!f.window->Running());
  QVERIFY(f.Get<QPushButton>(u"CmdFile(0)"_s)->isEnabled());
  // The window goes away with the fixture at the end of this test, so the global must not keep
  // pointing at it.
  g_window = nullptr;
}

// Reverse over five files that it takes one of: the others are named with
// why, in list order, a name with a control character in it escaped.
void Form1Test::closingMessageNamesTheFilesLeftAlone() {
  WindowFixture f;
  f.WriteFile(u"a.txt"_s, "a\r\nb\r\n");
  // A big-endian byte order mark followed by two-byte characters. The length is given because the
  // zero bytes would otherwise end the text at the first of them.
  f.WriteFile(u"be.txt"_s, QByteArray("\xFE\xFF\0a\0\r\0\n\0b", 10));
  QVERIFY(QDir(f.dir.path()).mkdir(u"folder"_s));
  const QString binary = u"x\x1b[2J.bin"_s;
  f.WriteFile(binary, QByteArray("a\0b", 3));
  for (const QString& name : {u"a.txt"_s, u"be.txt"_s, u"missing.txt"_s, u"folder"_s}) {
    f.AddRow(f.Path(name));
  }
  // The list shows the escape as "?", which the run resolves to the name.
  f.AddRow(ListedText(f.Path(binary).toStdString()));
  f.Get<QRadioButton>(u"OptCommand(12)"_s)->click();
  f.Get<QPushButton>(u"CmdDo"_s)->click();

  // a.txt was processed and is therefore not named; the other four follow in the order of the
  // rows. In the message the escape character is written out as \x1b, so the box shows a readable
  // name.
  QCOMPARE(f.dialogs.messages,
           (std::vector<ShownMessage>{
               {u"处理完成！\r\n以下文件未处理：\r\n"_s + f.Path(u"be.txt"_s) +
                    u"：此操作不处理 UTF-16BE 编码的文件\r\n"_s + f.Path(u"missing.txt"_s) +
                    u"：文件不存在\r\n"_s + f.Path(u"folder"_s) + u"：不是普通文件\r\n"_s +
                    f.Path(u"x\\x1b[2J.bin"_s) + u"：不是文本文件"_s,
                MessageIcon::kInformation}}));
  QCOMPARE(f.ReadFile(u"a.txt"_s), QByteArray("b\r\na\r\n"));
}

// A box has to fit on the screen: the first twenty, then how many in all.
void Form1Test::closingMessageCountsTheNamesBeyondTwenty() {
  WindowFixture f;
  QString expected = u"处理完成！\r\n以下文件未处理："_s;
  for (int i = 0; i < 25; ++i) {
    const QString path = f.Path(u"gone%1.txt"_s.arg(i));
    f.AddRow(path);
    // The line break comes before each name, so the expected text has no break at its end. Files 0
    // to 19 are named; 20 to 24 appear only in the count.
    if (i < 20) expected += u"\r\n"_s + path + u"：文件不存在"_s;
  }
  // The number is that of all files left alone, 25, not of the five whose names are left out.
  expected += u"\r\n……等 25 个文件"_s;
  f.Get<QRadioButton>(u"OptCommand(12)"_s)->click();
  f.Get<QPushButton>(u"CmdDo"_s)->click();
  QCOMPARE(f.dialogs.messages,
           (std::vector<ShownMessage>{{expected, MessageIcon::kInformation}}));
}

}  // namespace kelvaro::ui::testing

// Supplies a main that creates the QApplication the widgets need and runs the test slots. The moc
// output is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(kelvaro::ui::testing::Form1Test)
#include "form1_test.moc"
