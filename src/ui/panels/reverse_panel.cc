// The reverse panel: what the run does, and a warning in red.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

void BuildReverse(PanelBuilder& panel) {
  panel.Row();
  panel.Label(u"把文件中最后一行变成第一行，倒数第二行变成第二行……，原来的第一行变为最后一行。"_s)
      ->setWordWrap(true);
  panel.Row();
  QLabel* warning = panel.Label(u"为防止程序异常损失数据，操作前请先务必对原文件做备份！"_s);
  warning->setWordWrap(true);
  QPalette red = warning->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  warning->setPalette(red);
  panel.Stretch();
}

}  // namespace

KELVARO_PANEL(reverse) = {.operation = "reverse", .screen_position = 12, .build = BuildReverse};

}  // namespace kelvaro::ui
