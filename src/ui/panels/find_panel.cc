// The find panel: the keyword, how often a line holds it, and the lines found.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// The results box.
constexpr int kResultWidth = 9555;
constexpr int kResultHeight = 3495;

void BuildFind(PanelBuilder& panel) {
  panel.Row().Label(u"查找关键字："_s);
  panel.Box("txtSearchKey", kKeyWidth);
  panel.Label(u"出现"_s);
  panel.Box("txtSearchCount", kNumberWidth, Filter::kDigits);
  panel.Label(u"次的行"_s);
  panel.Gap().Check("ChkTxtCompare", u"不区分大小写"_s);
  panel.End();
  panel.Row().Label(u"查找结果："_s);
  panel.End();
  panel.Row().ResultBox("txtSearchResult", kResultWidth, kResultHeight);
  panel.End();
  panel.Stretch();
}

}  // namespace

KELVARO_PANEL(find) = {.operation = "find", .screen_position = 3, .build = BuildFind};

}  // namespace kelvaro::ui
