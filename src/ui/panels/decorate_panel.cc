// The decorate panel: a head of the user's or a line number, and a tail.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

void BuildDecorate(PanelBuilder& panel) {
  panel.Row().Label(u"行首："_s);
  panel.End();
  QRadioButton* custom_head = panel.Row().Option("OptLineHeader(0)", u"自定义："_s);
  panel.Box("txtLineHead", kHeadWidth);
  panel.End();
  panel.Row().Option("OptLineHeader(1)", u"数字行号加"_s);
  panel.List("CmbLineHeader", {u"TAB键", u"空格"});
  panel.Gap().Check("ChkHeaderName", u"首行标题"_s);
  panel.End();
  panel.Row().Label(u"行尾："_s);
  panel.End();
  // The tail's box stands under the head's.
  QLabel* tail = panel.Row().Label(u"自定义："_s);
  tail->setMinimumWidth(custom_head->sizeHint().width());
  tail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panel.Box("txtLineTail", kHeadWidth);
  panel.End();
  panel.Row().Label(u"说明：将文件中的所有行设置为统一的开头或结尾"_s);
  panel.End();
  panel.Stretch();

  panel.EnableWith("OptLineHeader(0)", {"txtLineHead"});
  panel.EnableWith("OptLineHeader(1)", {"CmbLineHeader", "ChkHeaderName"});
}

}  // namespace

KELVARO_PANEL(decorate) = {.operation = "decorate", .screen_position = 7, .build = BuildDecorate};

}  // namespace kelvaro::ui
