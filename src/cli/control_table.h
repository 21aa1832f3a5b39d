// The panel controls that the command line knows: every control an operation
// reads or writes and every control a user can set, with the values it can
// take and the value the window shows at its very first start (no saved
// settings). The command line starts every run from these values.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::cli {

enum class ControlKind {
  kText,           // a text box or the editable combo box CmbReplaceN: any text
  kCheckBox,       // "0" or "1"
  kList,           // a drop-down list: the selected index
  kOptionGroup,    // option buttons of which one is selected: the group's code
  kCheckBoxArray,  // indexed check boxes "Name(0)".."Name(n-1)": the digits of the checked
  kLabel,          // a caption that operations write; takes no value
  kButton,         // only its enabled state is kept; takes no value
};

// One option button of a group and the code the settings store writes when it
// is the selected one.
struct OptionMember {
  int code;
  std::string_view control;  // "OptSplitMode(1)", "OptDelEmptyLine"
};

struct ControlSpec {
  // The name a CONTROL=VALUE pair uses: the control's own name, the group's
  // name for an option group or an indexed check box array.
  std::string_view name;
  ControlKind kind;
  // The OptCommand index of the panel that shows it; -1 for the window's own
  // controls.
  int panel;
  // kText: the initial text; kLabel: the initial caption.
  std::u16string_view initial_text = {};
  // kCheckBox: 0 or 1; kList: the selected index; kOptionGroup: the code of
  // the selected member; kCheckBoxArray: bit i set when box i is checked.
  int initial = 0;
  // kList: the number of items; kCheckBoxArray: the number of boxes.
  int count = 0;
  // kOptionGroup: the members, in code order.
  std::span<const OptionMember> members = {};
  // False for the controls that no CONTROL=VALUE pair sets: labels, buttons
  // and OptCommand, which OPERATION selects.
  bool settable = true;
};

// Every control, panel by panel.
std::span<const ControlSpec> ControlTable();

// The entry named `name` (a pair's name, not a member's); null when none is.
const ControlSpec* FindControl(std::string_view name);

// The member of `group` with `code`; null when the group has no such code.
const OptionMember* FindOptionMember(const ControlSpec& group, int code);

// "Name(box)", the name of one box of an indexed check box array.
std::string BoxName(std::string_view array, int box);

// Every name that OperationSettings answers to: each control's own name, but
// for an option group the names of its members and for an array those of its
// boxes.
std::vector<std::string> ControlNames();

}  // namespace kelvaro::cli
