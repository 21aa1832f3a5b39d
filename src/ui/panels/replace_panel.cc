// The replace panel: which occurrence, what by what, and the case rule.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

void BuildReplace(PanelBuilder& panel) {
  panel.Row().Label(u"将第："_s);
  panel.EditableList("CmbReplaceN", {u"所有"}, 1095, Filter::kDigits);
  panel.Label(u"个"_s);
  panel.Box("txtReplaceOld", kKeyWidth);
  panel.Label(u"替换为："_s);
  panel.Box("txtReplaceNew", kKeyWidth);
  panel.End();
  panel.Row().Check("chkReplaceCompare", u"不区分大小写"_s);
  panel.End();
  panel.Stretch();
}

}  // namespace

// It stands between sort and decorate in the column.
KELVARO_PANEL(replace) = {.operation = "replace", .screen_position = 6, .build = BuildReplace};

}  // namespace kelvaro::ui
