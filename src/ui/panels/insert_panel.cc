// The insert panel: the file whose content goes in, and where.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// The file row stands before the options and is tied to none of them, because all three places
// insert the same file's content.
void BuildInsert(PanelBuilder& panel) {
  panel.Row().Label(u"将下面文件中的内容批量插入到待处理文件中："_s);
  panel.End();
  panel.Row().Box("txtAppendFile", 0);
  panel.Button("CmdSelectAppendFile", u"..."_s, kPickerButtonWidth);
  panel.Row().Option("OptInsert(0)", u"内容插入到待处理文件开头"_s);
  panel.End();
  panel.Row().Option("OptInsert(1)", u"内容插入到待处理文件第"_s);
  panel.Box("txtAppendLine", kNumberWidth, Filter::kDigits);
  panel.Label(u"行后"_s);
  panel.End();
  panel.Row().Option("OptInsert(2)", u"内容插入到待处理文件末尾"_s);
  panel.End();
  panel.Stretch();

  // Only the middle choice needs a line number; the start and the end of the file are places
  // without one, so options 0 and 2 enable nothing.
  panel.EnableWith("OptInsert(1)", {"txtAppendLine"});
  panel.PickOpenFile("CmdSelectAppendFile", "txtAppendFile");
}

}  // namespace

KELVARO_PANEL(insert) = {.operation = "insert", .screen_position = 8, .build = BuildInsert};

}  // namespace kelvaro::ui
