// The count panel: what is counted and the report's file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// The five boxes share the base name ChkCount, which is all the Process rule below is given; a
// further count needs the same base and the next index, 5.
void BuildCount(PanelBuilder& panel) {
  panel.Row().Label(u"统计项："_s);
  panel.Check("ChkCount(0)", u"行数"_s);
  panel.Check("ChkCount(1)", u"字数"_s);
  panel.Check("ChkCount(2)", u"字符数"_s);
  panel.Check("ChkCount(3)", u"非空白字数"_s);
  panel.Check("ChkCount(4)", u"非空白字符数"_s);
  panel.End();
  panel.Row().Label(u"统计结果保存到文件："_s);
  panel.End();
  panel.Row().Box("txtCount", 0);
  panel.Button("CmdCountOutFile", u"..."_s, kPickerButtonWidth);
  panel.Stretch();

  // Nothing to count, nothing to process.
  panel.ProcessEnabledWhileAnyChecked("ChkCount");
  // The filter is a chain of description|pattern pairs, here two: *.htm first, then *.txt. A pair
  // added or removed must keep both halves.
  panel.PickSaveFile("CmdCountOutFile", u"保存"_s, u"网页文件(*.htm)|*.htm|文本文件(*.txt)|*.txt"_s,
                     "txtCount");
}

}  // namespace

KELVARO_PANEL(count) = {.operation = "count", .screen_position = 10, .build = BuildCount};

}  // namespace kelvaro::ui
