// The delete-lines panel: seven ways of choosing the lines, each enabling
// only its own boxes.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// Each way of choosing lines is one row that starts with its option. The reactions come after all
// the rows and refer to the controls by name.
void BuildDeleteLines(PanelBuilder& panel) {
  panel.Row().Option("OptDelLine", u"删除第"_s);
  panel.Box("txtDelLinesStart", kNumberWidth, Filter::kDigits);
  panel.Label(u"行至第"_s);
  panel.Box("txtDelLinesEnd", kNumberWidth, Filter::kDigits);
  panel.Label(u"行"_s);
  panel.End();

  panel.Row().Option("OptDelLast", u"删除最后："_s);
  panel.Box("txtDelLastLine", kNumberWidth, Filter::kDigits);
  panel.Label(u"行"_s);
  panel.End();

  panel.Row().Option("OptDelLineByStr", u"删除出现"_s);
  panel.List("CmbDelTxtCompare", {u"不区分大小写", u"区分大小写"});
  panel.Label(u"的关键字"_s);
  panel.Box("txtDelKey", kKeyWidth);
  // The two comparison lists differ in order: entry 0 is "more than" here but "equal to" in
  // CmbDelLineByLength, so an index from one list does not carry over to the other.
  panel.List("CmbDelCondition", {u"多于", u"等于", u"少于"});
  panel.Box("TxtDelLineKeyCount", kNumberWidth);
  panel.Label(u"次的行"_s);
  panel.End();

  panel.Row().Option("OptDelEmptyLine", u"删除不含任何字符的空行"_s);
  panel.End();

  panel.Row().Option("OptDelNullLine", u"删除只含有以下特列字符的行："_s);
  panel.Check("ChkSpecialChar(0)", u"TAB键符"_s);
  panel.Check("ChkSpecialChar(1)", u"空格字符"_s);
  panel.End();

  panel.Row().Option("OptDelLineByLength", u"删除长度"_s);
  panel.List("CmbDelLineByLength", {u"等于", u"大于", u"小于"});
  panel.Box("txtDelLinebyLength", kNumberWidth, Filter::kDigits);
  panel.Label(u"的行"_s);
  panel.End();

  panel.Row().Option("OptDelLineInFile", u"删除此文件中出现的行："_s);
  panel.Box("txtDelLineInFile", 0);
  panel.Button("CmdSelectDelLineFile", u"选择"_s);
  panel.Stretch();

  // OptDelEmptyLine has no entry among these, since its row holds no other control.
  panel.EnableWith("OptDelLine", {"txtDelLinesStart", "txtDelLinesEnd"});
  panel.EnableWith("OptDelLast", {"txtDelLastLine"});
  panel.EnableWith("OptDelLineByStr",
                   {"CmbDelTxtCompare", "txtDelKey", "CmbDelCondition", "TxtDelLineKeyCount"});
  panel.EnableWith("OptDelNullLine", {"ChkSpecialChar(0)", "ChkSpecialChar(1)"});
  // The list CmbDelLineByLength is left out on purpose of this rule: choosing in it selects the
  // option through SelectWhenChosen, which a user could not do with a disabled list.
  panel.EnableWith("OptDelLineByLength", {"txtDelLinebyLength"});
  // The button goes with the box, so the file can be picked only while this option is selected.
  panel.EnableWith("OptDelLineInFile", {"txtDelLineInFile", "CmdSelectDelLineFile"});
  panel.SelectWhenChosen("CmbDelLineByLength", "OptDelLineByLength");
  panel.PickOpenFile("CmdSelectDelLineFile", "txtDelLineInFile");
}

}  // namespace

KELVARO_PANEL(delete_lines) = {
    .operation = "delete-lines", .screen_position = 2, .build = BuildDeleteLines};

}  // namespace kelvaro::ui
