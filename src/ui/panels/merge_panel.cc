// The merge panel: the merged file and the blank lines between the files.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

void BuildMerge(PanelBuilder& panel) {
  panel.Row().Label(u"将上面的文件合并到新文件："_s);
  panel.End();
  panel.Row().Box("txtUniteFile", 0);
  panel.Button("CmdUniteOutFile", u"..."_s, kPickerButtonWidth);
  panel.Row().Label(u"文件之间插入"_s);
  panel.Box("TxtUniteBlankLines", kNumberWidth, Filter::kDigits);
  panel.Label(u"条空行"_s);
  panel.End();
  // The row is started by itself so that the label's pointer can be kept for the wrapping set
  // next. Without word wrap the label would ask for the width of the whole hint on one line, and
  // the panel would widen with it.
  panel.Row();
  QLabel* hint = panel.Label(
      u"操作提示：您可以通过将鼠标移至待处理文件列表后，以右键弹出菜单“上移”或“下移”改变文件排列顺序。"_s);
  hint->setWordWrap(true);
  panel.Stretch();

  panel.PickSaveFile("CmdUniteOutFile", u"保存"_s, TextFileFilter(), "txtUniteFile");
}

}  // namespace

KELVARO_PANEL(merge) = {.operation = "merge", .screen_position = 1, .build = BuildMerge};

}  // namespace kelvaro::ui
