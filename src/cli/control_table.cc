#include "cli/control_table.h"

#include <array>
#include <string_view>

#include "operations/operation_table.h"

namespace kelvaro::cli {
namespace {

using K = ControlKind;

// "OptCommand(0)".."OptCommand(N-1)", one for each row of the operation
// table, spelled at compile time.
struct OptCommandNames {
  char text[kOperationCount][16] = {};
};
constexpr OptCommandNames SpellOptCommandNames() {
  OptCommandNames names;
  for (int i = 0; i < kOperationCount; ++i) {
    constexpr std::string_view kBase = "OptCommand(";
    int at = 0;
    for (char c : kBase) names.text[i][at++] = c;
    if (i >= 10) names.text[i][at++] = static_cast<char>('0' + i / 10);
    names.text[i][at++] = static_cast<char>('0' + i % 10);
    names.text[i][at++] = ')';
  }
  return names;
}
static_assert(kOperationCount <= 100, "two digits spell every OptCommand index");
constexpr OptCommandNames kOptCommandNames = SpellOptCommandNames();
constexpr std::array<OptionMember, kOperationCount> ListOptCommand() {
  std::array<OptionMember, kOperationCount> members{};
  for (int i = 0; i < kOperationCount; ++i) members[i] = {i, kOptCommandNames.text[i]};
  return members;
}
constexpr std::array<OptionMember, kOperationCount> kOptCommand = ListOptCommand();
constexpr std::array<OptionMember, 2> kOptSplitMode{
    {{0, "OptSplitMode(0)"}, {1, "OptSplitMode(1)"}}};
constexpr std::array<OptionMember, 4> kOptNewName{
    {{0, "OptNewName(0)"}, {1, "OptNewName(1)"}, {2, "OptNewName(2)"}, {3, "OptNewName(3)"}}};
// The seven delete-lines options are one group under the name of its first
// member; the codes are those of the settings store, not the reading order.
constexpr std::array<OptionMember, 7> kOptDelLine{{
    {0, "OptDelLineByStr"},
    {1, "OptDelLine"},
    {2, "OptDelEmptyLine"},
    {3, "OptDelNullLine"},
    {4, "OptDelLineByLength"},
    {5, "OptDelLast"},
    {6, "OptDelLineInFile"},
}};
constexpr std::array<OptionMember, 2> kOptOrder{{{0, "OptOrder(0)"}, {1, "OptOrder(1)"}}};
constexpr std::array<OptionMember, 2> kOptLineHeader{
    {{0, "OptLineHeader(0)"}, {1, "OptLineHeader(1)"}}};
constexpr std::array<OptionMember, 3> kOptInsert{
    {{0, "OptInsert(0)"}, {1, "OptInsert(1)"}, {2, "OptInsert(2)"}}};
constexpr std::array<OptionMember, 5> kOptDelColumnMode{{
    {0, "OptDelColumnMode(0)"},
    {1, "OptDelColumnMode(1)"},
    {2, "OptDelColumnMode(2)"},
    {3, "OptDelColumnMode(3)"},
    {4, "OptDelColumnMode(4)"},
}};

constexpr ControlSpec Text(std::string_view name, int panel, std::u16string_view initial = {}) {
  return {.name = name, .kind = K::kText, .panel = panel, .initial_text = initial};
}
constexpr ControlSpec CheckBox(std::string_view name, int panel) {
  return {.name = name, .kind = K::kCheckBox, .panel = panel};
}
constexpr ControlSpec List(std::string_view name, int panel, int items, int initial) {
  return {.name = name, .kind = K::kList, .panel = panel, .initial = initial, .count = items};
}
constexpr ControlSpec Group(std::string_view name, int panel, std::span<const OptionMember> members,
                            int initial_code) {
  return {.name = name,
          .kind = K::kOptionGroup,
          .panel = panel,
          .initial = initial_code,
          .members = members};
}
constexpr ControlSpec CheckBoxes(std::string_view name, int panel, int boxes) {
  return {.name = name, .kind = K::kCheckBoxArray, .panel = panel, .count = boxes};
}
constexpr ControlSpec Label(std::string_view name, int panel, std::u16string_view caption) {
  return {
      .name = name, .kind = K::kLabel, .panel = panel, .initial_text = caption, .settable = false};
}

constexpr auto kControls = std::to_array<ControlSpec>({
    {.name = "OptCommand",
     .kind = K::kOptionGroup,
     .panel = -1,
     .initial = 0,
     .members = kOptCommand,
     .settable = false},
    {.name = "CmdDo", .kind = K::kButton, .panel = -1, .settable = false},

    // 0 split
    Group("OptSplitMode", 0, kOptSplitMode, 1),
    Text("txtLines", 0),
    Text("txtSplitFilesCount", 0),
    Text("txtHeadLines", 0, u"0"),
    Text("txtSplitOutDir", 0),
    CheckBox("ChkSplitOutSubFolder", 0),
    Group("OptNewName", 0, kOptNewName, 1),
    Text("txtNewName", 0),
    // Items "2" to "9": the initial index 1 is three digits.
    List("CmbNewNameMaskLength", 0, 8, 1),
    Label("lblNewNameMaskLength", 0, u"位格式化数字序号，如：001.txt"),

    // 1 merge
    Text("txtUniteFile", 1),
    Text("TxtUniteBlankLines", 1, u"0"),

    // 2 delete lines
    Group("OptDelLine", 2, kOptDelLine, 1),
    Text("txtDelLinesStart", 2, u"1"),
    Text("txtDelLinesEnd", 2, u"1"),
    Text("txtDelLastLine", 2, u"10"),
    List("CmbDelTxtCompare", 2, 2, 0),  // 不区分大小写, 区分大小写
    Text("txtDelKey", 2),
    List("CmbDelCondition", 2, 3, 1),  // 多于, 等于, 少于
    Text("TxtDelLineKeyCount", 2, u"1"),
    CheckBoxes("ChkSpecialChar", 2, 2),
    List("CmbDelLineByLength", 2, 3, 0),  // 等于, 大于, 小于
    Text("txtDelLinebyLength", 2),
    Text("txtDelLineInFile", 2),

    // 3 find
    Text("txtSearchKey", 3),
    Text("txtSearchCount", 3, u"1"),
    CheckBox("ChkTxtCompare", 3),
    Text("txtSearchResult", 3),

    // 4 dedupe
    Label("lblDistinct", 4, u"滤除同一文件中的重复行..."),

    // 5 sort
    Group("OptOrder", 5, kOptOrder, 0),

    // 6 decorate
    Group("OptLineHeader", 6, kOptLineHeader, 1),
    Text("txtLineHead", 6),
    List("CmbLineHeader", 6, 2, 0),  // TAB键, 空格
    CheckBox("ChkHeaderName", 6),
    Text("txtLineTail", 6),

    // 7 insert
    Text("txtAppendFile", 7),
    Group("OptInsert", 7, kOptInsert, 2),
    Text("txtAppendLine", 7, u"0"),

    // 8 replace: the combo box's list holds only "所有"; it is read by its text.
    Text("CmbReplaceN", 8),
    Text("txtReplaceOld", 8),
    Text("txtReplaceNew", 8),
    CheckBox("chkReplaceCompare", 8),

    // 9 delete columns
    Group("OptDelColumnMode", 9, kOptDelColumnMode, 0),
    Text("txtColumn1", 9, u"1"),
    Text("txtColumn2", 9, u"3"),
    Text("txtDelColumnFlag", 9),

    // 10 count
    CheckBoxes("ChkCount", 10, 5),
    Text("txtCount", 10),

    // 11 common lines
    Text("txtIntersectOutput", 11),
});

}  // namespace

std::span<const ControlSpec> ControlTable() { return kControls; }

const ControlSpec* FindControl(std::string_view name) {
  for (const ControlSpec& info : kControls) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

const OptionMember* FindOptionMember(const ControlSpec& group, int code) {
  for (const OptionMember& member : group.members) {
    if (member.code == code) return &member;
  }
  return nullptr;
}

std::string BoxName(std::string_view array, int box) {
  return std::string(array) + "(" + std::to_string(box) + ")";
}

std::vector<std::string> ControlNames() {
  std::vector<std::string> names;
  for (const ControlSpec& info : kControls) {
    if (info.kind == K::kOptionGroup) {
      for (const OptionMember& member : info.members) names.emplace_back(member.control);
    } else if (info.kind == K::kCheckBoxArray) {
      for (int box = 0; box < info.count; ++box) names.push_back(BoxName(info.name, box));
    } else {
      names.emplace_back(info.name);
    }
  }
  return names;
}

}  // namespace kelvaro::cli
