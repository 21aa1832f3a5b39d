// The panel controls, each declared once: every control an operation reads or
// writes and every control a user can set, with the values it can take, the
// value it holds at the very first start (no saved settings) and, for the
// controls whose value outlives the program, the key the window saves it
// under. The command line starts every run from these values; the window
// builds its widgets to the same first-start values (a test compares them)
// and reads and writes its saved settings from these keys.
#pragma once

#include <span>
#include <string_view>

namespace kelvaro {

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

// How a saved key's text stands for its control.
enum class StoredAs {
  kNotSaved,
  kOperation,      // the OptCommand index; 1 to 12, anything else is 0
  kOptInsert,      // the OptInsert index 0 to 2; anything else is 2
  kText,           // the text, possibly empty
  kList,           // the selected index of a drop-down list
  kCheck,          // "0" unchecked, "1" checked
  kCodedOption,    // the code of the selected member; any other text selects the member coded 0
  kNonZeroOption,  // a two-button group: a non-zero number is index 1, zero index 0
  kSpecialChars,   // the digit of each checked box of the array
};

struct SavedKey {
  StoredAs kind = StoredAs::kNotSaved;
  std::string_view section = {};
  // The key's own spelling, which is not always the control's.
  std::string_view key = {};
  // The text a missing key reads as; null: the control's current text.
  const char* missing = nullptr;
};

struct ControlSpec {
  // The name a CONTROL=VALUE pair uses: the control's own name, the group's
  // name for an option group or an indexed check box array.
  std::string_view name;
  ControlKind kind;
  // The OptCommand index of the panel that shows it; -1 for the window's own
  // controls.
  int panel = -1;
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
  // The window's saved key; kind kNotSaved for a control that starts every
  // session at its initial value.
  SavedKey saved = {};
};

// Every control, panel by panel.
std::span<const ControlSpec> PanelControls();

// The entry named `name` (a pair's name, not a member's); null when none is.
const ControlSpec* FindPanelControl(std::string_view name);

// The member of `group` with `code`; null when the group has no such code.
const OptionMember* FindOptionMember(const ControlSpec& group, int code);

// Every control with a saved key, once each, in the order the window restores
// them. The order matters: a list restored early selects its option (the
// naming rule, the delete-lines mode), and the option group restored later
// decides which option stays selected.
std::span<const ControlSpec* const> SavedControlsInRestoreOrder();

}  // namespace kelvaro
