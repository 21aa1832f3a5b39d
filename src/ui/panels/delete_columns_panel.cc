// The delete-columns panel: a range of character columns, what follows a
// mark, or the spaces at either end.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// The first two modes take input and the last three are complete in themselves, so only modes 0
// and 1 have an EnableWith below. The column boxes filter for digits, while the mark is free text
// and has no filter.
void BuildDeleteColumns(PanelBuilder& panel) {
  panel.Row().Option("OptDelColumnMode(0)", u"删除第"_s);
  panel.Box("txtColumn1", kNumberWidth, Filter::kDigits);
  panel.Label(u"字符列至"_s);
  panel.Box("txtColumn2", kNumberWidth, Filter::kDigits);
  panel.Label(u"字符列"_s);
  panel.End();
  panel.Row().Option("OptDelColumnMode(1)", u"删除各行出现特征字符串"_s);
  panel.Box("txtDelColumnFlag", kKeyWidth);
  panel.Label(u"后的列"_s);
  panel.End();
  panel.Row().Option("OptDelColumnMode(2)", u"删除每行首尾（开头和结尾）空格列"_s);
  panel.End();
  panel.Row().Option("OptDelColumnMode(3)", u"删除每行开头（行首）空格列"_s);
  panel.End();
  panel.Row().Option("OptDelColumnMode(4)", u"删除每行末尾空格列"_s);
  panel.End();
  panel.Stretch();

  panel.EnableWith("OptDelColumnMode(0)", {"txtColumn1", "txtColumn2"});
  panel.EnableWith("OptDelColumnMode(1)", {"txtDelColumnFlag"});
}

}  // namespace

// The operation's name has a hyphen, which a C++ identifier cannot hold, so the constant is
// spelled with an underscore. The lookup compares only the text.
KELVARO_PANEL(delete_columns) = {
    .operation = "delete-columns", .screen_position = 9, .build = BuildDeleteColumns};

}  // namespace kelvaro::ui
