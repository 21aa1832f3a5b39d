// The thirteen panels as the user sees them: every control and caption in
// reading order, no caption cut off, no control over another. Each panel,
// the window and its two dialogs are also written as pictures into the build
// folder, to be looked at.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "ui/frm_about.h"
#include "ui/frm_path.h"
#include "ui/panel_builder.h"
#include "ui/panel_description.h"
#include "ui/panels.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui::testing {
namespace {

// Drives a real window through WindowFixture and compares what it lays out with expected rows of
// text and with geometric rules, then checks that operations and panel descriptions match one to
// one. CollectControls finds the visible controls, ReadingOrder groups them into rows, and Token
// turns each into text, which the failure messages use too. Hidden widgets are skipped, so a test
// must show the window and click the panel's radio button before it measures. A failed QVERIFY2
// inside a helper leaves only that helper, so a caller that must stop has to ask
// QTest::currentTestFailed.
bool IsControl(const QWidget* widget) {
  return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QAbstractScrollArea*>(widget);
}

// The controls under `container`, through plain frames, not into a control.
void CollectControls(QWidget* container, QList<QWidget*>* controls) {
  // Direct children only: the recursion below does the descending, so it can stop at a control and
  // leave its inner widgets out of the list.
  for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A widget counts as visible only when all its ancestors are shown. Before the window is
    // shown, or for a panel not selected, the list therefore stays empty.
    if (!child->isVisible()) continue;
    if (IsControl(child)) {
      controls->append(child);
    } else {
      CollectControls(child, controls);
    }
  }
}

// The text by which an expected row names a control: a nameless label gives "个文件" in quotes, a
// named button gives CmdSplitOutDir "...", and a named line edit gives just txtLines, since its
// content is no caption.
QString Token(const QWidget* control) {
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(control)) text = label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) text = button->text();
  const bool has_caption =
      qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control);
  const QString quoted = u'"' + text + u'"';
  // Without an object name the quoted caption is all there is to tell the control by. A nameless
  // control that has no caption either comes out as an empty pair of quotes.
  if (control->objectName().isEmpty()) return quoted;
  return has_caption ? control->objectName() + u' ' + quoted : control->objectName();
}

// The controls of `panel` row by row, each row left to right: a control
// whose middle lies below the lowest control of the row so far starts the
// next row.
QStringList ReadingOrder(QWidget* panel) {
  QList<QWidget*> controls;
  CollectControls(panel, &controls);
  // Controls may sit in nested frames, where their own positions count from that frame. Mapping
  // them to the panel makes them comparable; mapTo needs the panel to be an ancestor, which holds
  // for whatever CollectControls returns.
  auto rect_in_panel = [panel](const QWidget* w) {
    return QRect(w->mapTo(panel, QPoint(0, 0)), w->size());
  };
  // Middles are compared rather than tops, since a label and a taller box on one line have
  // different tops but nearly the same middle. The loop below relies on this order.
  std::sort(controls.begin(), controls.end(), [&](const QWidget* a, const QWidget* b) {
    return rect_in_panel(a).center().y() < rect_in_panel(b).center().y();
  });
  QList<QList<QWidget*>> rows;
  int row_bottom = -1;
  for (QWidget* control : controls) {
    const QRect r = rect_in_panel(control);
    // Say a row reaches down to 30: a control from 8 to 34 has its middle at 21, so it joins and
    // stretches the row to 34, while one with its middle at 45 starts a new row. The isEmpty test
    // makes sure that rows.back() exists for the first control.
    if (rows.isEmpty() || r.center().y() > row_bottom) {
      rows.append(QList<QWidget*>());
      row_bottom = r.bottom();
    }
    rows.back().append(control);
    row_bottom = std::max(row_bottom, r.bottom());
  }
  QStringList lines;
  for (QList<QWidget*>& row : rows) {
    // The first sort leaves a row in order of middles, which may differ by a pixel or so. Only
    // this second sort puts it from left to right.
    std::sort(row.begin(), row.end(), [&](const QWidget* a, const QWidget* b) {
      return rect_in_panel(a).x() < rect_in_panel(b).x();
    });
    QStringList tokens;
    for (const QWidget* control : row) tokens << Token(control);
    lines << tokens.join(u", "_s);
  }
  return lines;
}

// Every visible widget under `root` shows all of its caption and stays
// inside its parent; siblings do not cover each other (frames that share
// one border line excepted), and nothing covers a frame's title.
void ExpectNothingClippedOrCovered(QWidget* root) {
  // This search goes through all levels, unlike the sibling and title searches below, so each
  // nested widget gets its own turn as w.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    // A window's geometry is in screen coordinates and cannot be measured against its parent's
    // rectangle. Each w comes from findChildren and so has a parent, which is why the pointer is
    // used without a test.
    if (!w->isVisible() || w->isWindow()) continue;
    const QWidget* parent = w->parentWidget();
    // Leaves out widgets that Qt places itself: the insides of combo boxes, scroll areas and menu
    // bars, and those with a qt_ name. The test for a missing grandparent leaves out the direct
    // children of a top-level window without a parent, but not those of a dialog that has one.
    if (parent->inherits("QComboBox") || parent->inherits("QAbstractScrollArea") ||
        parent->parentWidget() == nullptr || parent->inherits("QMenuBar") ||
        parent->objectName().startsWith(u"qt_"_s) || w->objectName().startsWith(u"qt_"_s)) {
      continue;
    }
    const QByteArray what = (w->metaObject()->className() + u" "_s + Token(w)).toUtf8();
    // Both rectangles are in the parent's coordinates, so no mapping is needed.
    QVERIFY2(parent->rect().contains(w->geometry()), ("outside its frame: " + what).constData());
    auto* label = qobject_cast<QLabel*>(w);
    if (label && label->wordWrap()) {
      // The height a wrapped label needs depends on the width it was given, which its size hint
      // does not reflect, so the height is asked for at the actual width.
      QVERIFY2(w->height() >= label->heightForWidth(w->width()),
               ("wrapped text cut off: " + what).constData());
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      // A push button's size hint has a style's minimum width; what matters
      // is that the caption fits between the margins.
      const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
      // With a caption 40 pixels wide and a margin of 4, the button must be at least 48 wide. The
      // height is still held to the size hint.
      const int text = w->fontMetrics().horizontalAdvance(button->text());
      QVERIFY2(w->width() >= text + 2 * margin && w->height() >= w->sizeHint().height(),
               ("cut off: " + what).constData());
    } else if (label || qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
      // For these widgets the hint covers the caption together with its indicator or arrow, so
      // both dimensions must reach it.
      const QSize needed = w->sizeHint();
      QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(),
               ("cut off: " + what).constData());
    } else if (qobject_cast<QLineEdit*>(w)) {
      // Only the height matters: text wider than a line edit scrolls, but a box that is too low
      // cuts the letters.
      QVERIFY2(w->height() >= w->minimumSizeHint().height(), ("cut off: " + what).constData());
    }
    // Each pair of visible siblings is met twice, once from either side, so the order of the
    // children makes no difference.
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (sibling == w || !sibling->isVisible() || sibling->isWindow()) continue;
      // Two group boxes of which one ends on pixel row 50 and the other starts on it overlap by a
      // height of 1 and pass; an overlap two pixels thick in both directions fails. Any other pair
      // may not share even one pixel.
      const QRect overlap = w->geometry().intersected(sibling->geometry());
      const bool shared_border =
          (qobject_cast<QGroupBox*>(w) && qobject_cast<QGroupBox*>(sibling)) &&
          std::min(overlap.width(), overlap.height()) <= 1;
      QVERIFY2(overlap.isEmpty() || shared_border,
               ("covers " + Token(sibling).toUtf8() + ": " + what).constData());
    }
    // A title is painted by the frame itself and is no widget, so the sibling check cannot notice
    // a child lying over it.
    if (auto* frame = qobject_cast<QGroupBox*>(w); frame && !frame->title().isEmpty()) {
      QStyleOptionGroupBox option;
      // initFrom copies the general widget state but not the title. The style works out the
      // label's rectangle from option.text, so that has to be set by hand before the rectangle is
      // asked for.
      option.initFrom(frame);
      option.text = frame->title();
      option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      const QRect title = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, frame);
      for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        QVERIFY2(
            !child->geometry().intersects(title),
            ("covers the title of " + frame->objectName().toUtf8() + ": " + Token(child).toUtf8())
                .constData());
      }
    }
  }
}

// The folder macro must be a string literal, as QStringLiteral takes nothing else. mkpath also
// succeeds when the folder exists, and the picture format follows from the ending of the name. A
// failed save fails the running test, though only this helper returns early.
void SavePicture(QWidget* widget, const QString& name) {
  QDir().mkpath(QStringLiteral(KELVARO_PICTURE_DIR));
  const QString path = QStringLiteral(KELVARO_PICTURE_DIR) + u'/' + name;
  QVERIFY2(widget->grab().save(path), qPrintable(path));
}

}  // namespace

// Qt Test runs the private slots in the order of declaration, and calls a slot ending in _data
// first to fill the table for the test of the same name. Each test that needs a window makes its
// own fixture, so a click in one does not carry over to the next.
class PanelsTest : public QObject {
  Q_OBJECT

 private slots:
  void readingOrder_data();
  void readingOrder();
  void namingRuleHasAFrameOfItsOwn();
  void nothingClippedOrCovered();
  void dialogsNothingClippedOrCovered();
  void everyOperationHasItsPanel();
  void misassembledPanelsAreNamed_data();
  void misassembledPanelsAreNamed();
};

// Each entry of a list is one row on the screen, with the tokens joined by a comma and a space
// exactly as ReadingOrder joins them. A caption, an object name or a position that changes in a
// panel must be changed here too. The index picks the radio button, the panel and the name of the
// picture.
void PanelsTest::readingOrder_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("0 split")
      << 0
      << QStringList{
             u"OptSplitMode(0) \"按行数拆分，每\", txtLines, \"行拆分为一个文件\", "
             u"OptSplitMode(1) \"按份数拆分，每文件拆分为\", txtSplitFilesCount, "
             u"\"个文件\""_s,
             u"\"前\", txtHeadLines, \"行作为标题行（在拆分结果文件中存在）\""_s,
             u"\"拆分后的新文件放入文件夹：\", txtSplitOutDir, CmdSplitOutDir \"...\""_s,
             u"ChkSplitOutSubFolder \"根据源文件名创建子文件夹\""_s,
             u"\"新文件命名规则：\""_s,
             u"OptNewName(0) \"源文件名加数字序号\", OptNewName(1) \"提取新文件首行前\", "
             u"txtNewName, \"字符作为文件名\", OptNewName(2) \"数字序号\""_s,
             u"OptNewName(3) \"\", CmbNewNameMaskLength, lblNewNameMaskLength "
             u"\"位格式化数字序号，如：001.txt\""_s,
         };
  QTest::newRow("1 merge")
      << 1
      << QStringList{
             u"\"将上面的文件合并到新文件：\""_s,
             u"txtUniteFile, CmdUniteOutFile \"...\""_s,
             u"\"文件之间插入\", TxtUniteBlankLines, \"条空行\""_s,
             u"\"操作提示：您可以通过将鼠标移至待处理文件列表后，以右键弹出菜单“上移”或“下移”改变文件排列顺序。\""_s,
         };
  QTest::newRow("2 delete lines")
      << 2
      << QStringList{
             u"OptDelLine \"删除第\", txtDelLinesStart, \"行至第\", txtDelLinesEnd, \"行\""_s,
             u"OptDelLast \"删除最后：\", txtDelLastLine, \"行\""_s,
             u"OptDelLineByStr \"删除出现\", CmbDelTxtCompare, \"的关键字\", txtDelKey, "
             u"CmbDelCondition, TxtDelLineKeyCount, \"次的行\""_s,
             u"OptDelEmptyLine \"删除不含任何字符的空行\""_s,
             u"OptDelNullLine \"删除只含有以下特列字符的行：\", ChkSpecialChar(0) \"TAB键符\", "
             u"ChkSpecialChar(1) \"空格字符\""_s,
             u"OptDelLineByLength \"删除长度\", CmbDelLineByLength, txtDelLinebyLength, \"的行\""_s,
             u"OptDelLineInFile \"删除此文件中出现的行：\", txtDelLineInFile, CmdSelectDelLineFile "
             u"\"选择\""_s,
         };
  QTest::newRow("3 find")
      << 3
      << QStringList{
             u"\"查找关键字：\", txtSearchKey, \"出现\", txtSearchCount, \"次的行\", "
             u"ChkTxtCompare \"不区分大小写\""_s,
             u"\"查找结果：\""_s,
             u"txtSearchResult"_s,
         };
  // The label has an object name, so its token starts with that name; nameless labels in the other
  // panels appear as a quoted caption alone.
  QTest::newRow("4 dedupe") << 4 << QStringList{u"lblDistinct \"滤除同一文件中的重复行...\""_s};
  QTest::newRow("5 sort") << 5
                          << QStringList{
                                 u"\"文件中的文本行排序：\""_s,
                                 u"OptOrder(0) \"按字母升序\""_s,
                                 u"OptOrder(1) \"按字母降序\""_s,
                             };
  QTest::newRow("6 decorate")
      << 6
      << QStringList{
             u"\"行首：\""_s,
             u"OptLineHeader(0) \"自定义：\", txtLineHead"_s,
             u"OptLineHeader(1) \"数字行号加\", CmbLineHeader, ChkHeaderName "
             u"\"首行标题\""_s,
             u"\"行尾：\""_s,
             u"\"自定义：\", txtLineTail"_s,
             u"\"说明：将文件中的所有行设置为统一的开头或结尾\""_s,
         };
  QTest::newRow("7 insert")
      << 7
      << QStringList{
             u"\"将下面文件中的内容批量插入到待处理文件中：\""_s,
             u"txtAppendFile, CmdSelectAppendFile \"...\""_s,
             u"OptInsert(0) \"内容插入到待处理文件开头\""_s,
             u"OptInsert(1) \"内容插入到待处理文件第\", txtAppendLine, \"行后\""_s,
             u"OptInsert(2) \"内容插入到待处理文件末尾\""_s,
         };
  QTest::newRow("8 replace")
      << 8
      << QStringList{
             u"\"将第：\", CmbReplaceN, \"个\", txtReplaceOld, \"替换为：\", "
             u"txtReplaceNew"_s,
             u"chkReplaceCompare \"不区分大小写\""_s,
         };
  QTest::newRow("9 delete columns")
      << 9
      << QStringList{
             u"OptDelColumnMode(0) \"删除第\", txtColumn1, \"字符列至\", txtColumn2, \"字符列\""_s,
             u"OptDelColumnMode(1) \"删除各行出现特征字符串\", txtDelColumnFlag, \"后的列\""_s,
             u"OptDelColumnMode(2) \"删除每行首尾（开头和结尾）空格列\""_s,
             u"OptDelColumnMode(3) \"删除每行开头（行首）空格列\""_s,
             u"OptDelColumnMode(4) \"删除每行末尾空格列\""_s,
         };
  QTest::newRow("10 count") << 10
                            << QStringList{
                                   u"\"统计项：\", ChkCount(0) \"行数\", ChkCount(1) \"字数\", "
                                   u"ChkCount(2) \"字符数\", ChkCount(3) \"非空白字数\", "
                                   u"ChkCount(4) \"非空白字符数\""_s,
                                   u"\"统计结果保存到文件：\""_s,
                                   u"txtCount, CmdCountOutFile \"...\""_s,
                               };
  QTest::newRow("11 common lines") << 11
                                   << QStringList{
                                          u"\"筛选出所有文件中都包含的公共行，输出到文件：\""_s,
                                          u"txtIntersectOutput, CmdIntersectOutput \"...\""_s,
                                      };
  QTest::newRow("12 reverse")
      << 12
      << QStringList{
             u"\"把文件中最后一行变成第一行，倒数第二行变成第二行……，原来的第一行变为最后一行。\""_s,
             u"\"为防止程序异常损失数据，操作前请先务必对原文件做备份！\""_s,
         };
}

// The comparison comes before the picture, and a failed QCOMPARE returns at once, so a panel whose
// rows differ leaves no new picture.
void PanelsTest::readingOrder() {
  QFETCH(int, index);
  QFETCH(QStringList, rows);
  WindowFixture f;
  f.window->show();
  // Positions are read from the laid-out window, so the test waits until it is on the screen.
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  f.Get<QRadioButton>(IndexedName("OptCommand", index))->click();
  auto* panel = f.Get<QGroupBox>(IndexedName("fraCommand", index));
  QCOMPARE(ReadingOrder(panel), rows);
  // The index is padded to two digits, so the files sort in panel order: 3 gives panel-03.png and
  // 12 gives panel-12.png.
  SavePicture(panel, u"panel-%1.png"_s.arg(index, 2, 10, QLatin1Char('0')));
}

// Needs no visible window, since lookup by name also finds hidden widgets. Asking the frame, not
// the panel, for each name proves that the controls are inside the frame; ReadingOrder passes
// through it and could not tell.
void PanelsTest::namingRuleHasAFrameOfItsOwn() {
  WindowFixture f;
  auto* rule = f.Get<QFrame>(u"fraCommand0_NewFile"_s);
  QCOMPARE(rule->frameShape(), QFrame::NoFrame);
  for (const char* name : {"OptNewName(0)", "OptNewName(1)", "OptNewName(2)", "OptNewName(3)",
                           "txtNewName", "CmbNewNameMaskLength", "lblNewNameMaskLength"}) {
    QVERIFY2(rule->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
  }
}

void PanelsTest::nothingClippedOrCovered() {
  WindowFixture f;
  f.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
  for (int i = 0; i < kPanelCount; ++i) {
    f.Get<QRadioButton>(IndexedName("OptCommand", i))->click();
    // Long example text: the nine-digit number.
    if (i == 0) f.Get<QComboBox>(u"CmbNewNameMaskLength"_s)->setCurrentIndex(7);
    // Lets pending layout and resize events take effect after the click and the change of text.
    // Otherwise the old geometry might be measured.
    QCoreApplication::processEvents();
    ExpectNothingClippedOrCovered(f.window.get());
    // A failure in the helper does not end this function. Without this test the loop would go on
    // and pile the faults of later panels on the first.
    if (QTest::currentTestFailed()) return;
  }
  f.Get<QRadioButton>(u"OptCommand(0)"_s)->click();
  SavePicture(f.window.get(), u"window.png"_s);
}

void PanelsTest::dialogsNothingClippedOrCovered() {
  WindowFixture f;
  f.window->show();
  // The dialogs have the main window as parent, so their direct children are checked as well.
  // Being declared after the fixture, they are destroyed before it; the window would otherwise try
  // to delete objects on the stack.
  FrmPath add_folder(&f.dialogs, f.store.get(), f.window.get());
  add_folder.show();
  QVERIFY(QTest::qWaitForWindowExposed(&add_folder));
  // The result is not asked for here, so a dialog with a fault in its layout is still saved as a
  // picture.
  ExpectNothingClippedOrCovered(&add_folder);
  SavePicture(&add_folder, u"add-folder.png"_s);
  add_folder.hide();

  FrmAbout about(&f.dialogs, f.window.get());
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  ExpectNothingClippedOrCovered(&about);
  SavePicture(&about, u"about.png"_s);
}

void PanelsTest::everyOperationHasItsPanel() {
  WindowFixture f;
  for (const OperationInfo* operation : OperationRows()) {
    // Looks the panel up from the operation and reads the name back, so a description attached to
    // the wrong operation shows. The lines below then hold the frame's title and the radio button
    // to one and the same caption.
    QCOMPARE(PanelOf(*operation).operation, operation->cli_name);
    auto* panel = f.Get<QGroupBox>(IndexedName("fraCommand", operation->id));
    QCOMPARE(panel->title(), OperationCaption(operation->id));
    QCOMPARE(f.Get<QRadioButton>(IndexedName("OptCommand", operation->id))->text(),
             OperationCaption(operation->id));
  }
  // Each operation once, from the top of the column down.
  QCOMPARE(OperationsInScreenOrder().size(), OperationRows().size());
  // Equal sizes and one occurrence of each operation together prove that the screen order is a
  // rearrangement of the table, with nothing missing or repeated. The begin and end come from
  // separate calls, so the function must hand out the same container each time.
  for (const OperationInfo* operation : OperationRows()) {
    QCOMPARE(
        std::count(OperationsInScreenOrder().begin(), OperationsInScreenOrder().end(), operation),
        1);
  }
}

// A build function that exists but adds nothing, so that only the description with a null pointer
// counts as building nothing.
void BuildNothing(PanelBuilder&) {}

void PanelsTest::misassembledPanelsAreNamed_data() {
  QTest::addColumn<int>("which");
  QTest::addColumn<QString>("fault");
  // The position of a row here is the index into the panels list of the test, so both must be kept
  // in the same order and length. An empty second text means that no fault is expected; the others
  // are a part of the message, not all of it.
  const char* rows[][2] = {
      {"whole", ""},
      {"a panel of no operation", "a panel is described for no operation: c"},
      {"two panels of one operation", "operation a has two panels"},
      {"an operation without a panel", "operation b has no panel"},
      {"one screen position twice", "the panel of b has screen position 0, which is taken"},
      {"a screen position past the column", "screen position 2, which is taken or past"},
      {"nothing to build", "the panel of b builds nothing"},
  };
  int which = 0;
  for (const auto& row : rows) QTest::newRow(row[0]) << which++ << QString::fromUtf8(row[1]);
}

void PanelsTest::misassembledPanelsAreNamed() {
  QFETCH(int, which);
  QFETCH(QString, fault);
  auto run = [](RunContext&) { return OperationResult::kCompleted; };
  const OperationInfo a{
      .id = 0, .cli_name = "a", .caption = u"甲", .rewrites_listed_files = false, .run = run};
  const OperationInfo b{
      .id = 1, .cli_name = "b", .caption = u"乙", .rewrites_listed_files = false, .run = run};
  // Two operations make 0 and 1 the valid screen positions, so 2 is the first one past the column.
  const OperationInfo* const operations[] = {&a, &b};
  const PanelDescription of_a{.operation = "a", .screen_position = 1, .build = BuildNothing};
  const PanelDescription of_b{.operation = "b", .screen_position = 0, .build = BuildNothing};
  const PanelDescription of_c{.operation = "c", .screen_position = 0, .build = BuildNothing};
  const PanelDescription b_at_0{.operation = "b", .screen_position = 0, .build = BuildNothing};
  const PanelDescription a_at_0{.operation = "a", .screen_position = 0, .build = BuildNothing};
  const PanelDescription b_past{.operation = "b", .screen_position = 2, .build = BuildNothing};
  const PanelDescription b_empty{.operation = "b", .screen_position = 0, .build = nullptr};
  // Some lists break more than one rule. In the second, c shares position 0 with b, but the
  // message must speak of the unknown operation; in the third, a is repeated at position 1 and b
  // has no panel, but the message must speak of the two panels. In the fifth, b comes second and
  // is the one named for the taken position.
  const std::vector<std::vector<const PanelDescription*>> panels = {
      {&of_a, &of_b},     {&of_a, &of_b, &of_c}, {&of_a, &of_a},    {&of_a},
      {&a_at_0, &b_at_0}, {&of_a, &b_past},      {&of_a, &b_empty},
  };
  const QString found = QString::fromStdString(PanelsFault(panels[which], operations));
  // The faultless case is compared exactly, since every string contains the empty one and the test
  // below would pass whatever was found.
  if (fault.isEmpty()) {
    QCOMPARE(found, QString());
  } else {
    QVERIFY2(found.contains(fault), qPrintable(found));
  }
}

}  // namespace kelvaro::ui::testing

// Supplies main with the application object that widgets need before they are created. The moc
// file is included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(kelvaro::ui::testing::PanelsTest)
#include "panels_test.moc"
