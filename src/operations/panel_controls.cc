#include "operations/panel_controls.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "operations/operation_table.h"

namespace kelvaro {
namespace {

using K = ControlKind;
using S = StoredAs;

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

// A key of the "Controls" section spelled as the control is named.
constexpr SavedKey Kept(StoredAs kind, const char* missing) {
  return {.kind = kind, .section = "Controls", .missing = missing};
}
// A key of the "Controls" section with a spelling of its own.
constexpr SavedKey KeptAs(std::string_view key, StoredAs kind, const char* missing) {
  return {.kind = kind, .section = "Controls", .key = key, .missing = missing};
}

constexpr ControlSpec Keyed(ControlSpec control) {
  if (control.saved.kind != S::kNotSaved && control.saved.key.empty()) {
    control.saved.key = control.name;
  }
  return control;
}
constexpr ControlSpec Text(std::string_view name, int panel, std::u16string_view initial = {},
                           SavedKey saved = {}) {
  return Keyed(
      {.name = name, .kind = K::kText, .panel = panel, .initial_text = initial, .saved = saved});
}
constexpr ControlSpec CheckBox(std::string_view name, int panel, SavedKey saved = {}) {
  return Keyed({.name = name, .kind = K::kCheckBox, .panel = panel, .saved = saved});
}
constexpr ControlSpec List(std::string_view name, int panel, int items, int initial,
                           SavedKey saved = {}) {
  return Keyed({.name = name,
                .kind = K::kList,
                .panel = panel,
                .initial = initial,
                .count = items,
                .saved = saved});
}
constexpr ControlSpec Group(std::string_view name, int panel, std::span<const OptionMember> members,
                            int initial_code, SavedKey saved = {}) {
  return Keyed({.name = name,
                .kind = K::kOptionGroup,
                .panel = panel,
                .initial = initial_code,
                .members = members,
                .saved = saved});
}
constexpr ControlSpec CheckBoxes(std::string_view name, int panel, int boxes, SavedKey saved = {}) {
  return Keyed(
      {.name = name, .kind = K::kCheckBoxArray, .panel = panel, .count = boxes, .saved = saved});
}
constexpr ControlSpec Label(std::string_view name, int panel, std::u16string_view caption) {
  return {
      .name = name, .kind = K::kLabel, .panel = panel, .initial_text = caption, .settable = false};
}

constexpr auto kControls = std::to_array<ControlSpec>({
    // The window's own: the operation selector and the Process button.
    {.name = "OptCommand",
     .kind = K::kOptionGroup,
     .panel = -1,
     .initial = 0,
     .members = kOptCommand,
     .settable = false,
     .saved = {.kind = S::kOperation, .section = "Command", .key = "Command", .missing = "0"}},
    {.name = "CmdDo", .kind = K::kButton, .panel = -1, .settable = false},

    // 0 split
    Group("OptSplitMode", 0, kOptSplitMode, 1, Kept(S::kNonZeroOption, "1")),
    Text("txtLines", 0, u"", Kept(S::kText, "")),
    Text("txtSplitFilesCount", 0, u"", Kept(S::kText, "")),
    // A missing key leaves the box as the panel built it.
    Text("txtHeadLines", 0, u"0", Kept(S::kText, nullptr)),
    Text("txtSplitOutDir", 0),
    CheckBox("ChkSplitOutSubFolder", 0, Kept(S::kCheck, "0")),
    Group("OptNewName", 0, kOptNewName, 1, Kept(S::kCodedOption, "1")),
    Text("txtNewName", 0, u"", Kept(S::kText, "")),
    // Items "2" to "9": the initial index 1 is three digits.
    List("CmbNewNameMaskLength", 0, 8, 1, Kept(S::kList, "1")),
    Label("lblNewNameMaskLength", 0, u"位格式化数字序号，如：001.txt"),

    // 1 merge
    Text("txtUniteFile", 1),
    Text("TxtUniteBlankLines", 1, u"0"),

    // 2 delete lines
    Group("OptDelLine", 2, kOptDelLine, 1, Kept(S::kCodedOption, "1")),
    Text("txtDelLinesStart", 2, u"1", Kept(S::kText, "1")),
    Text("txtDelLinesEnd", 2, u"1", Kept(S::kText, "1")),
    Text("txtDelLastLine", 2, u"10", Kept(S::kText, "10")),
    List("CmbDelTxtCompare", 2, 2, 0, Kept(S::kList, "0")),  // 不区分大小写, 区分大小写
    Text("txtDelKey", 2, u"", Kept(S::kText, "")),
    List("CmbDelCondition", 2, 3, 1, Kept(S::kList, "1")),  // 多于, 等于, 少于
    Text("TxtDelLineKeyCount", 2, u"1", Kept(S::kText, "1")),
    CheckBoxes("ChkSpecialChar", 2, 2, Kept(S::kSpecialChars, "")),
    // 等于, 大于, 小于; the key has always been spelt in another case.
    List("CmbDelLineByLength", 2, 3, 0, KeptAs("Cmbdellinebylength", S::kList, "0")),
    Text("txtDelLinebyLength", 2, u"", Kept(S::kText, "")),
    Text("txtDelLineInFile", 2),

    // 3 find
    Text("txtSearchKey", 3, u"", Kept(S::kText, "")),
    Text("txtSearchCount", 3, u"1", Kept(S::kText, "1")),
    CheckBox("ChkTxtCompare", 3, Kept(S::kCheck, "0")),
    Text("txtSearchResult", 3),

    // 4 dedupe
    Label("lblDistinct", 4, u"滤除同一文件中的重复行..."),

    // 5 sort
    Group("OptOrder", 5, kOptOrder, 0),

    // 6 decorate
    Group("OptLineHeader", 6, kOptLineHeader, 1, Kept(S::kNonZeroOption, "1")),
    Text("txtLineHead", 6, u"", Kept(S::kText, "")),
    List("CmbLineHeader", 6, 2, 0, Kept(S::kList, "0")),  // TAB键, 空格
    CheckBox("ChkHeaderName", 6, Kept(S::kCheck, "0")),
    Text("txtLineTail", 6, u"", Kept(S::kText, "")),

    // 7 insert
    Text("txtAppendFile", 7),
    Group("OptInsert", 7, kOptInsert, 2, Kept(S::kOptInsert, "2")),
    Text("txtAppendLine", 7, u"0"),

    // 8 replace: the combo box's list holds only "所有"; it is read by its text.
    Text("CmbReplaceN", 8, u"", Kept(S::kText, "")),
    Text("txtReplaceOld", 8, u"", Kept(S::kText, "")),
    Text("txtReplaceNew", 8, u"", Kept(S::kText, "")),
    CheckBox("chkReplaceCompare", 8, Kept(S::kCheck, "0")),

    // 9 delete columns
    Group("OptDelColumnMode", 9, kOptDelColumnMode, 0, Kept(S::kCodedOption, "0")),
    Text("txtColumn1", 9, u"1", Kept(S::kText, "1")),
    Text("txtColumn2", 9, u"3", Kept(S::kText, "3")),
    Text("txtDelColumnFlag", 9),

    // 10 count
    CheckBoxes("ChkCount", 10, 5),
    Text("txtCount", 10),

    // 11 common lines
    Text("txtIntersectOutput", 11),
});

constexpr std::string_view kRestoreOrder[] = {
    "OptCommand",
    "OptInsert",
    "txtDelKey",
    "txtSearchKey",
    "TxtDelLineKeyCount",
    "txtSearchCount",
    "txtDelLinesStart",
    "txtDelLinesEnd",
    "txtLineHead",
    "txtLineTail",
    "txtNewName",
    "CmbLineHeader",
    "txtLines",
    "ChkHeaderName",
    "ChkTxtCompare",
    "CmbReplaceN",
    "txtReplaceOld",
    "txtReplaceNew",
    "chkReplaceCompare",
    "txtColumn1",
    "txtColumn2",
    "txtSplitFilesCount",
    "CmbDelCondition",
    "CmbDelTxtCompare",
    "CmbNewNameMaskLength",
    "ChkSplitOutSubFolder",
    "txtHeadLines",
    "CmbDelLineByLength",
    "OptDelLine",
    "OptLineHeader",
    "OptSplitMode",
    "OptNewName",
    "OptDelColumnMode",
    "txtDelLinebyLength",
    "txtDelLastLine",
    "ChkSpecialChar",
};
constexpr std::size_t kSavedCount = std::size(kRestoreOrder);

constexpr const ControlSpec* FindIn(std::string_view name) {
  for (const ControlSpec& info : kControls) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

constexpr std::array<const ControlSpec*, kSavedCount> ListRestoreOrder() {
  std::array<const ControlSpec*, kSavedCount> order{};
  for (std::size_t i = 0; i < kSavedCount; ++i) order[i] = FindIn(kRestoreOrder[i]);
  return order;
}
constexpr std::array<const ControlSpec*, kSavedCount> kRestore = ListRestoreOrder();

constexpr bool NamesAreUnique() {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (kControls[i].name == kControls[j].name) return false;
    }
  }
  return true;
}
static_assert(NamesAreUnique(), "a pair names one control");

// Adding a saved key without giving it a place in the restore, or a place to a
// control that is not saved, fails here.
constexpr bool RestoreOrderHoldsEverySavedControlOnce() {
  std::size_t saved = 0;
  for (const ControlSpec& info : kControls) {
    if (info.saved.kind != S::kNotSaved) ++saved;
  }
  if (saved != kSavedCount) return false;
  for (std::size_t i = 0; i < kSavedCount; ++i) {
    if (kRestore[i] == nullptr || kRestore[i]->saved.kind == S::kNotSaved) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kRestore[j] == kRestore[i]) return false;
    }
  }
  return true;
}
static_assert(RestoreOrderHoldsEverySavedControlOnce(),
              "every saved control has one place in the restore order");

// A coded group falls back to its member coded 0; the two-button and OptInsert
// forms are only for groups of that shape.
constexpr bool SavedFormsFitTheirControls() {
  for (const ControlSpec& info : kControls) {
    const SavedKey& key = info.saved;
    switch (key.kind) {
      case S::kNotSaved:
        break;
      case S::kOperation:
        if (info.name != "OptCommand") return false;
        break;
      case S::kOptInsert:
        if (info.name != "OptInsert" || info.members.size() != 3) return false;
        break;
      case S::kText:
        if (info.kind != K::kText) return false;
        break;
      case S::kList:
        if (info.kind != K::kList) return false;
        break;
      case S::kCheck:
        if (info.kind != K::kCheckBox) return false;
        break;
      case S::kCodedOption:
        if (info.kind != K::kOptionGroup || info.members.empty() || info.members[0].code != 0) {
          return false;
        }
        break;
      case S::kNonZeroOption:
        if (info.kind != K::kOptionGroup || info.members.size() != 2) return false;
        break;
      case S::kSpecialChars:
        if (info.kind != K::kCheckBoxArray || info.count > 10) return false;
        break;
    }
    if (key.kind != S::kNotSaved && (key.section.empty() || key.key.empty())) return false;
  }
  return true;
}
static_assert(SavedFormsFitTheirControls(), "each saved key is stored in a form its control has");

}  // namespace

std::span<const ControlSpec> PanelControls() { return kControls; }

const ControlSpec* FindPanelControl(std::string_view name) { return FindIn(name); }

const OptionMember* FindOptionMember(const ControlSpec& group, int code) {
  for (const OptionMember& member : group.members) {
    if (member.code == code) return &member;
  }
  return nullptr;
}

std::span<const ControlSpec* const> SavedControlsInRestoreOrder() { return kRestore; }

}  // namespace kelvaro
