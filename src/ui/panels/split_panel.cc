// The split panel: how the pieces are cut, where they go and how they are
// named.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/clickable_label.h"
#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// The template of the naming rule's example label, for a four-digit number.
QString MaskLengthTemplate() { return u"位格式化数字序号，如：0001.txt"_s; }

// The example for an N-digit number: N - 1 zeros and a 1 in the template.
QString MaskLengthExample(int digits) {
  QString example = MaskLengthTemplate();
  example.replace(u"000"_s, QString(digits - 1, QLatin1Char('0')));
  return example;
}

void BuildSplit(PanelBuilder& panel) {
  panel.Row().Option("OptSplitMode(0)", u"按行数拆分，每"_s);
  panel.Box("txtLines", kNumberWidth, Filter::kDigits);
  panel.Label(u"行拆分为一个文件"_s);
  panel.Gap().Option("OptSplitMode(1)", u"按份数拆分，每文件拆分为"_s);
  panel.Box("txtSplitFilesCount", kNumberWidth, Filter::kDigits);
  panel.Label(u"个文件"_s);
  panel.End();

  panel.Row().Label(u"前"_s);
  panel.Box("txtHeadLines", kNumberWidth, Filter::kDigits);
  panel.Label(u"行作为标题行（在拆分结果文件中存在）"_s);
  panel.End();

  panel.Row().Label(u"拆分后的新文件放入文件夹："_s);
  panel.Box("txtSplitOutDir", 0);
  panel.Button("CmdSplitOutDir", u"..."_s, kPickerButtonWidth);

  panel.Row().Check("ChkSplitOutSubFolder", u"根据源文件名创建子文件夹"_s);
  panel.End();

  // The naming rule sits in a frame of its own without a border.
  PanelBuilder& rule = panel.Row().Frame("fraCommand0_NewFile");
  rule.Row().Label(u"新文件命名规则："_s);
  rule.End();
  rule.Row().Option("OptNewName(0)", u"源文件名加数字序号"_s);
  rule.Gap().Option("OptNewName(1)", u"提取新文件首行前"_s);
  rule.Box("txtNewName", kNumberWidth, Filter::kDigits);
  rule.Label(u"字符作为文件名"_s);
  rule.Gap().Option("OptNewName(2)", u"数字序号"_s);
  rule.End();
  QRadioButton* masked = rule.Row().Option("OptNewName(3)", QString());
  QComboBox* digits =
      rule.List("CmbNewNameMaskLength", {u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"});
  auto* example = new ClickableLabel(MaskLengthExample(digits->currentText().toInt()));
  rule.Place("lblNewNameMaskLength", example);
  rule.End();
  panel.Stretch();

  panel.EnableWith("OptSplitMode(0)", {"txtLines"});
  panel.EnableWith("OptSplitMode(1)", {"txtSplitFilesCount"});
  panel.EnableWith("OptNewName(1)", {"txtNewName"});
  auto* name_length = static_cast<QLineEdit*>(panel.Control("txtNewName"));
  PanelHost* host = &panel.Host();
  QObject::connect(static_cast<QRadioButton*>(panel.Control("OptNewName(1)")),
                   &QRadioButton::toggled, name_length, [host, name_length](bool selected) {
                     if (selected && host->LoadingFinished()) name_length->setFocus();
                   });
  // Choosing a length selects the masked rule and shows its example.
  auto chosen = [masked, digits, example] {
    masked->setChecked(true);
    example->setText(MaskLengthExample(digits->currentText().toInt()));
  };
  QObject::connect(digits, &QComboBox::currentIndexChanged, example, chosen);
  QObject::connect(digits, &QComboBox::activated, example, chosen);
  QObject::connect(example, &ClickableLabel::clicked, masked,
                   [masked] { masked->setChecked(true); });
  panel.PickFolder("CmdSplitOutDir", "txtSplitOutDir");
}

}  // namespace

KELVARO_PANEL(split) = {.operation = "split", .screen_position = 0, .build = BuildSplit};

}  // namespace kelvaro::ui
