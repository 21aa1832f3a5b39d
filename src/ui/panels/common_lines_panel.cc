// The common-lines panel: the file the common lines go to.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

void BuildCommonLines(PanelBuilder& panel) {
  panel.Row().Label(u"筛选出所有文件中都包含的公共行，输出到文件："_s);
  panel.End();
  panel.Row().Box("txtIntersectOutput", 0);
  panel.Button("CmdIntersectOutput", u"..."_s, kPickerButtonWidth);
  panel.Stretch();

  // The picker finds its button and its box by the names given above, so renaming either control
  // means changing it here too.
  panel.PickSaveFile("CmdIntersectOutput", u"输出保存"_s, TextFileFilter(), "txtIntersectOutput");
}

}  // namespace

// The panel is matched to its operation by the text "common"; common_lines only forms the
// constant's name, kPanelOf_common_lines.
KELVARO_PANEL(common_lines) = {
    .operation = "common", .screen_position = 11, .build = BuildCommonLines};

}  // namespace kelvaro::ui
