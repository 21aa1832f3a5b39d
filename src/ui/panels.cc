#include "ui/panels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "ui/clickable_label.h"
#include "ui/digit_filter.h"
#include "ui/twips.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// Box widths in twips: a number, a keyword, a line head.
constexpr int kNumberWidth = 735;
constexpr int kKeyWidth = 1500;
constexpr int kHeadWidth = 3000;
constexpr int kPickerButtonWidth = 375;
// The results box of the find panel.
constexpr int kResultWidth = 9555;
constexpr int kResultHeight = 3495;

enum class Filter { kNone, kDigits };

// Adds the rows of a panel to a vertical layout, each row a sentence of
// controls read left to right.
class Rows {
 public:
  explicit Rows(QWidget* container) : container_(container) {
    column_ = new QVBoxLayout(container);
    column_->setSpacing(TwipsToPixels(120));
  }

  QVBoxLayout* Column() { return column_; }

  // Starts the next row.
  Rows& Row() {
    row_ = new QHBoxLayout;
    row_->setSpacing(TwipsToPixels(30));
    column_->addLayout(row_);
    return *this;
  }
  // Ends a row: what follows stays at the left.
  void End() { row_->addStretch(1); }

  // Space between two sentences of one row.
  Rows& Gap() {
    row_->addSpacing(TwipsToPixels(360));
    return *this;
  }

  QLabel* Label(const QString& caption, const QString& name = QString()) {
    auto* label = new QLabel(caption, container_);
    label->setObjectName(name);
    row_->addWidget(label);
    return label;
  }
  QRadioButton* Option(const QString& name, const QString& caption, QButtonGroup* group) {
    auto* option = new QRadioButton(caption, container_);
    option->setObjectName(name);
    group->addButton(option);
    row_->addWidget(option);
    return option;
  }
  QCheckBox* Check(const QString& name, const QString& caption) {
    auto* check = new QCheckBox(caption, container_);
    check->setObjectName(name);
    row_->addWidget(check);
    return check;
  }
  // A text box; width 0 lets it take the rest of the row.
  QLineEdit* Box(const QString& name, int width_twips, Filter filter = Filter::kNone,
                 const QString& initial = QString()) {
    auto* box = new QLineEdit(initial, container_);
    box->setObjectName(name);
    if (width_twips > 0) {
      box->setFixedWidth(TwipsToPixels(width_twips));
      row_->addWidget(box);
    } else {
      row_->addWidget(box, 1);
    }
    if (filter == Filter::kDigits) AcceptTypedDigitsOnly(box);
    return box;
  }
  QComboBox* List(const QString& name, std::initializer_list<const char16_t*> items, int initial) {
    auto* list = new QComboBox(container_);
    list->setObjectName(name);
    for (const char16_t* item : items) list->addItem(QString::fromUtf16(item));
    list->setCurrentIndex(initial);
    row_->addWidget(list);
    return list;
  }
  QPushButton* Button(const QString& name, const QString& caption, int width_twips = 0) {
    auto* button = new QPushButton(caption, container_);
    button->setObjectName(name);
    button->setAutoDefault(false);
    if (width_twips > 0) button->setFixedWidth(TwipsToPixels(width_twips));
    row_->addWidget(button);
    return button;
  }
  void Add(QWidget* widget, int stretch = 0) { row_->addWidget(widget, stretch); }

 private:
  QWidget* container_;
  QVBoxLayout* column_;
  QHBoxLayout* row_ = nullptr;
};

QButtonGroup* Group(QWidget* panel) { return new QButtonGroup(panel); }

void BuildSplit(QGroupBox* panel) {
  Rows rows(panel);
  QButtonGroup* split_mode = Group(panel);
  rows.Row().Option(IndexedName("OptSplitMode", 0), u"按行数拆分，每"_s, split_mode);
  rows.Box(u"txtLines"_s, kNumberWidth, Filter::kDigits);
  rows.Label(u"行拆分为一个文件"_s);
  rows.Gap().Option(IndexedName("OptSplitMode", 1), u"按份数拆分，每文件拆分为"_s, split_mode);
  rows.Box(u"txtSplitFilesCount"_s, kNumberWidth, Filter::kDigits);
  rows.Label(u"个文件"_s);
  rows.End();

  rows.Row().Label(u"前"_s);
  rows.Box(u"txtHeadLines"_s, kNumberWidth, Filter::kDigits, u"0"_s);
  rows.Label(u"行作为标题行（在拆分结果文件中存在）"_s);
  rows.End();

  rows.Row().Label(u"拆分后的新文件放入文件夹："_s);
  rows.Box(u"txtSplitOutDir"_s, 0);
  rows.Button(u"CmdSplitOutDir"_s, u"..."_s, kPickerButtonWidth);

  rows.Row().Check(u"ChkSplitOutSubFolder"_s, u"根据源文件名创建子文件夹"_s);
  rows.End();

  // The naming rule sits in a frame of its own without a border.
  auto* naming = new QFrame(panel);
  naming->setObjectName(u"fraCommand0_NewFile"_s);
  naming->setFrameShape(QFrame::NoFrame);
  rows.Row().Add(naming, 1);
  Rows rule(naming);
  rule.Column()->setContentsMargins(0, 0, 0, 0);
  QButtonGroup* new_name = Group(naming);
  rule.Row().Label(u"新文件命名规则："_s);
  rule.End();
  rule.Row().Option(IndexedName("OptNewName", 0), u"源文件名加数字序号"_s, new_name);
  rule.Gap().Option(IndexedName("OptNewName", 1), u"提取新文件首行前"_s, new_name);
  rule.Box(u"txtNewName"_s, kNumberWidth, Filter::kDigits);
  rule.Label(u"字符作为文件名"_s);
  rule.Gap().Option(IndexedName("OptNewName", 2), u"数字序号"_s, new_name);
  rule.End();
  rule.Row().Option(IndexedName("OptNewName", 3), QString(), new_name);
  rule.List(u"CmbNewNameMaskLength"_s, {u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}, 1);
  auto* example = new ClickableLabel(MaskLengthExample(3), naming);
  example->setObjectName(u"lblNewNameMaskLength"_s);
  rule.Add(example);
  rule.End();
  rows.Column()->addStretch(1);
}

void BuildMerge(QGroupBox* panel) {
  Rows rows(panel);
  rows.Row().Label(u"将上面的文件合并到新文件："_s);
  rows.End();
  rows.Row().Box(u"txtUniteFile"_s, 0);
  rows.Button(u"CmdUniteOutFile"_s, u"..."_s, kPickerButtonWidth);
  rows.Row().Label(u"文件之间插入"_s);
  rows.Box(u"TxtUniteBlankLines"_s, kNumberWidth, Filter::kDigits, u"0"_s);
  rows.Label(u"条空行"_s);
  rows.End();
  rows.Row();
  QLabel* hint = rows.Label(
      u"操作提示：您可以通过将鼠标移至待处理文件列表后，以右键弹出菜单“上移”或“下移”改变文件排列顺序。"_s);
  hint->setWordWrap(true);
  rows.Column()->addStretch(1);
}

void BuildDeleteLines(QGroupBox* panel) {
  Rows rows(panel);
  QButtonGroup* mode = Group(panel);
  rows.Row().Option(u"OptDelLine"_s, u"删除第"_s, mode);
  rows.Box(u"txtDelLinesStart"_s, kNumberWidth, Filter::kDigits, u"1"_s);
  rows.Label(u"行至第"_s);
  rows.Box(u"txtDelLinesEnd"_s, kNumberWidth, Filter::kDigits, u"1"_s);
  rows.Label(u"行"_s);
  rows.End();

  rows.Row().Option(u"OptDelLast"_s, u"删除最后："_s, mode);
  rows.Box(u"txtDelLastLine"_s, kNumberWidth, Filter::kDigits, u"10"_s);
  rows.Label(u"行"_s);
  rows.End();

  rows.Row().Option(u"OptDelLineByStr"_s, u"删除出现"_s, mode);
  rows.List(u"CmbDelTxtCompare"_s, {u"不区分大小写", u"区分大小写"}, 0);
  rows.Label(u"的关键字"_s);
  rows.Box(u"txtDelKey"_s, kKeyWidth);
  rows.List(u"CmbDelCondition"_s, {u"多于", u"等于", u"少于"}, 1);
  rows.Box(u"TxtDelLineKeyCount"_s, kNumberWidth, Filter::kNone, u"1"_s);
  rows.Label(u"次的行"_s);
  rows.End();

  rows.Row().Option(u"OptDelEmptyLine"_s, u"删除不含任何字符的空行"_s, mode);
  rows.End();

  rows.Row().Option(u"OptDelNullLine"_s, u"删除只含有以下特列字符的行："_s, mode);
  rows.Check(IndexedName("ChkSpecialChar", 0), u"TAB键符"_s);
  rows.Check(IndexedName("ChkSpecialChar", 1), u"空格字符"_s);
  rows.End();

  rows.Row().Option(u"OptDelLineByLength"_s, u"删除长度"_s, mode);
  rows.List(u"CmbDelLineByLength"_s, {u"等于", u"大于", u"小于"}, 0);
  rows.Box(u"txtDelLinebyLength"_s, kNumberWidth, Filter::kDigits);
  rows.Label(u"的行"_s);
  rows.End();

  rows.Row().Option(u"OptDelLineInFile"_s, u"删除此文件中出现的行："_s, mode);
  rows.Box(u"txtDelLineInFile"_s, 0);
  rows.Button(u"CmdSelectDelLineFile"_s, u"选择"_s);
  rows.Column()->addStretch(1);
}

void BuildFind(QGroupBox* panel) {
  Rows rows(panel);
  rows.Row().Label(u"查找关键字："_s);
  rows.Box(u"txtSearchKey"_s, kKeyWidth);
  rows.Label(u"出现"_s);
  rows.Box(u"txtSearchCount"_s, kNumberWidth, Filter::kDigits, u"1"_s);
  rows.Label(u"次的行"_s);
  rows.Gap().Check(u"ChkTxtCompare"_s, u"不区分大小写"_s);
  rows.End();
  rows.Row().Label(u"查找结果："_s);
  rows.End();
  auto* result = new QPlainTextEdit(panel);
  result->setObjectName(u"txtSearchResult"_s);
  result->setLineWrapMode(QPlainTextEdit::NoWrap);
  result->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  result->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  result->setFixedSize(TwipsToPixels(kResultWidth), TwipsToPixels(kResultHeight));
  rows.Row().Add(result);
  rows.End();
  rows.Column()->addStretch(1);
}

void BuildDedupe(QGroupBox* panel) {
  Rows rows(panel);
  rows.Row().Label(u"滤除同一文件中的重复行..."_s, u"lblDistinct"_s);
  rows.End();
  rows.Column()->addStretch(1);
}

void BuildSort(QGroupBox* panel) {
  Rows rows(panel);
  QButtonGroup* order = Group(panel);
  rows.Row().Label(u"文件中的文本行排序："_s);
  rows.End();
  // Not kept between starts: ascending at every start.
  rows.Row().Option(IndexedName("OptOrder", 0), u"按字母升序"_s, order)->setChecked(true);
  rows.End();
  rows.Row().Option(IndexedName("OptOrder", 1), u"按字母降序"_s, order);
  rows.End();
  rows.Column()->addStretch(1);
}

void BuildDecorate(QGroupBox* panel) {
  Rows rows(panel);
  QButtonGroup* header = Group(panel);
  rows.Row().Label(u"行首："_s);
  rows.End();
  QRadioButton* custom_head =
      rows.Row().Option(IndexedName("OptLineHeader", 0), u"自定义："_s, header);
  rows.Box(u"txtLineHead"_s, kHeadWidth);
  rows.End();
  rows.Row().Option(IndexedName("OptLineHeader", 1), u"数字行号加"_s, header);
  rows.List(u"CmbLineHeader"_s, {u"TAB键", u"空格"}, 0);
  rows.Gap().Check(u"ChkHeaderName"_s, u"首行标题"_s);
  rows.End();
  rows.Row().Label(u"行尾："_s);
  rows.End();
  // The tail's box stands under the head's.
  QLabel* tail = rows.Row().Label(u"自定义："_s);
  tail->setMinimumWidth(custom_head->sizeHint().width());
  tail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rows.Box(u"txtLineTail"_s, kHeadWidth);
  rows.End();
  rows.Row().Label(u"说明：将文件中的所有行设置为统一的开头或结尾"_s);
  rows.End();
  rows.Column()->addStretch(1);
}

void BuildInsert(QGroupBox* panel) {
  Rows rows(panel);
  QButtonGroup* place = Group(panel);
  rows.Row().Label(u"将下面文件中的内容批量插入到待处理文件中："_s);
  rows.End();
  rows.Row().Box(u"txtAppendFile"_s, 0);
  rows.Button(u"CmdSelectAppendFile"_s, u"..."_s, kPickerButtonWidth);
  rows.Row().Option(IndexedName("OptInsert", 0), u"内容插入到待处理文件开头"_s, place);
  rows.End();
  rows.Row().Option(IndexedName("OptInsert", 1), u"内容插入到待处理文件第"_s, place);
  rows.Box(u"txtAppendLine"_s, kNumberWidth, Filter::kDigits, u"0"_s);
  rows.Label(u"行后"_s);
  rows.End();
  rows.Row().Option(IndexedName("OptInsert", 2), u"内容插入到待处理文件末尾"_s, place);
  rows.End();
  rows.Column()->addStretch(1);
}

void BuildReplace(QGroupBox* panel) {
  Rows rows(panel);
  rows.Row().Label(u"将第："_s);
  QComboBox* nth = rows.List(u"CmbReplaceN"_s, {u"所有"}, -1);
  nth->setEditable(true);
  nth->setInsertPolicy(QComboBox::NoInsert);
  nth->setCompleter(nullptr);
  nth->setEditText(QString());
  nth->setFixedWidth(TwipsToPixels(1095));
  AcceptTypedDigitsOnly(nth);
  rows.Label(u"个"_s);
  rows.Box(u"txtReplaceOld"_s, kKeyWidth);
  rows.Label(u"替换为："_s);
  rows.Box(u"txtReplaceNew"_s, kKeyWidth);
  rows.End();
  rows.Row().Check(u"chkReplaceCompare"_s, u"不区分大小写"_s);
  rows.End();
  rows.Column()->addStretch(1);
}

void BuildDeleteColumns(QGroupBox* panel) {
  Rows rows(panel);
  QButtonGroup* mode = Group(panel);
  rows.Row().Option(IndexedName("OptDelColumnMode", 0), u"删除第"_s, mode);
  rows.Box(u"txtColumn1"_s, kNumberWidth, Filter::kDigits, u"1"_s);
  rows.Label(u"字符列至"_s);
  rows.Box(u"txtColumn2"_s, kNumberWidth, Filter::kDigits, u"3"_s);
  rows.Label(u"字符列"_s);
  rows.End();
  rows.Row().Option(IndexedName("OptDelColumnMode", 1), u"删除各行出现特征字符串"_s, mode);
  rows.Box(u"txtDelColumnFlag"_s, kKeyWidth);
  rows.Label(u"后的列"_s);
  rows.End();
  rows.Row().Option(IndexedName("OptDelColumnMode", 2), u"删除每行首尾（开头和结尾）空格列"_s,
                    mode);
  rows.End();
  rows.Row().Option(IndexedName("OptDelColumnMode", 3), u"删除每行开头（行首）空格列"_s, mode);
  rows.End();
  rows.Row().Option(IndexedName("OptDelColumnMode", 4), u"删除每行末尾空格列"_s, mode);
  rows.End();
  rows.Column()->addStretch(1);
}

void BuildCount(QGroupBox* panel) {
  Rows rows(panel);
  rows.Row().Label(u"统计项："_s);
  const char16_t* items[] = {u"行数", u"字数", u"字符数", u"非空白字数", u"非空白字符数"};
  for (int i = 0; i < 5; ++i) rows.Check(IndexedName("ChkCount", i), QString::fromUtf16(items[i]));
  rows.End();
  rows.Row().Label(u"统计结果保存到文件："_s);
  rows.End();
  rows.Row().Box(u"txtCount"_s, 0);
  rows.Button(u"CmdCountOutFile"_s, u"..."_s, kPickerButtonWidth);
  rows.Column()->addStretch(1);
}

void BuildCommonLines(QGroupBox* panel) {
  Rows rows(panel);
  rows.Row().Label(u"筛选出所有文件中都包含的公共行，输出到文件："_s);
  rows.End();
  rows.Row().Box(u"txtIntersectOutput"_s, 0);
  rows.Button(u"CmdIntersectOutput"_s, u"..."_s, kPickerButtonWidth);
  rows.Column()->addStretch(1);
}

void BuildReverse(QGroupBox* panel) {
  Rows rows(panel);
  rows.Row();
  rows.Label(u"把文件中最后一行变成第一行，倒数第二行变成第二行……，原来的第一行变为最后一行。"_s)
      ->setWordWrap(true);
  rows.Row();
  QLabel* warning = rows.Label(u"为防止程序异常损失数据，操作前请先务必对原文件做备份！"_s);
  warning->setWordWrap(true);
  QPalette red = warning->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  warning->setPalette(red);
  rows.Column()->addStretch(1);
}

}  // namespace

QString IndexedName(const char* base, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index);
}

QString OperationCaption(int index) {
  return QString::fromStdU16String(std::u16string(kOperationTable[index].caption));
}

QString MaskLengthTemplate() { return u"位格式化数字序号，如：0001.txt"_s; }

QString MaskLengthExample(int digits) {
  QString example = MaskLengthTemplate();
  example.replace(u"000"_s, QString(digits - 1, QLatin1Char('0')));
  return example;
}

QGroupBox* BuildOperationPanel(int index, QWidget* parent) {
  auto* panel = new QGroupBox(OperationCaption(index), parent);
  panel->setObjectName(IndexedName("fraCommand", index));
  using Builder = void (*)(QGroupBox*);
  static constexpr Builder kBuilders[] = {
      BuildSplit, BuildMerge,       BuildDeleteLines, BuildFind,    BuildDedupe,
      BuildSort,  BuildDecorate,    BuildInsert,      BuildReplace, BuildDeleteColumns,
      BuildCount, BuildCommonLines, BuildReverse};
  static_assert(std::size(kBuilders) == kPanelCount, "a panel for every operation");
  kBuilders[index](panel);
  return panel;
}

}  // namespace kelvaro::ui
