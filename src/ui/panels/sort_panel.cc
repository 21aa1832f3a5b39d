// The sort panel: ascending or descending.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// Neither direction has further settings, so the panel ends with its rows: no control is enabled
// by another and there is no file to pick.
void BuildSort(PanelBuilder& panel) {
  panel.Row().Label(u"文件中的文本行排序："_s);
  panel.End();
  panel.Row().Option("OptOrder(0)", u"按字母升序"_s);
  panel.End();
  panel.Row().Option("OptOrder(1)", u"按字母降序"_s);
  panel.End();
  panel.Stretch();
}

}  // namespace

KELVARO_PANEL(sort) = {.operation = "sort", .screen_position = 5, .build = BuildSort};

}  // namespace kelvaro::ui
