// MapSettings: the panel controls of the command line, held in memory. It
// starts with every control of the control table at its initial value and
// takes CONTROL=VALUE pairs written as the settings store writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/status.h"
#include "operations/operation_settings.h"

namespace kelvaro {
struct ControlSpec;
}  // namespace kelvaro

namespace kelvaro::cli {

class MapSettings : public OperationSettings {
 public:
  MapSettings();

  // Sets the control that a CONTROL=VALUE pair names (`value` is UTF-8).
  // InvalidArgument, with a one-line explanation, when `control` names no
  // settable control or `value` is not one it can take; nothing changes then.
  Status Assign(std::string_view control, std::string_view value);

  // Selects OptCommand(index), deselecting the others. An index that names no
  // operation aborts: the command line's parser has refused it already.
  void SelectOperation(int index);

  // How many times SetText has written the text of `control`; tells whether
  // an operation has rewritten a box since some earlier moment. An unknown
  // name aborts, as it does in the methods below.
  std::uint64_t TextWrites(std::string_view control) const;

  // From now on AppendText and AppendUtf8Text on the text box `control`
  // hand the text's UTF-8 (TextToUtf8) to `sink` instead of adding it to the
  // box, which then keeps the text SetText gave it; a null sink puts holding
  // back. A result box can be larger than memory: this is how kelvaro-cli
  // prints it as it grows.
  void PassAppendsTo(std::string_view control, std::function<void(std::string_view)> sink);

  // OperationSettings. Text and SetText act on text boxes, the editable combo
  // box and labels (a label's text is its caption); Checked and SetChecked on
  // check boxes, the boxes of the indexed arrays ("ChkCount(2)") and option
  // buttons ("OptSplitMode(1)", "OptDelEmptyLine"); SelectedIndex on
  // drop-down lists; a control of another kind reads as empty, unchecked or
  // -1, and writes to it are dropped. A name that is no control of the table
  // aborts with the name (UnknownControl). Enabled is true until SetEnabled
  // says otherwise.
  std::u16string Text(std::string_view control) const override;
  // Text without a copy, for boxes too large to copy lightly (the find
  // results); valid until the box is written again.
  std::u16string_view TextView(std::string_view control) const;
  void SetText(std::string_view control, std::u16string_view text) override;
  // Adds to the box's text, or hands the text to the box's sink
  // (PassAppendsTo); it is no write that TextWrites counts.
  void AppendText(std::string_view control, std::u16string_view text) override;
  void AppendUtf8Text(std::string_view control, std::string_view utf8) override;
  bool Checked(std::string_view control) const override;
  void SetChecked(std::string_view control, bool checked) override;
  int SelectedIndex(std::string_view control) const override;
  bool Enabled(std::string_view control) const override;
  void SetEnabled(std::string_view control, bool enabled) override;

 private:
  struct Entry {
    const ControlSpec* info;   // for a member or a box: its group or array
    std::u16string text = {};  // kText, kLabel
    bool checked = false;      // kCheckBox, an option button, a box of an array
    int index = -1;            // kList
    bool enabled = true;
    std::uint64_t text_writes = 0;
    std::function<void(std::string_view)> appends_to = {};
  };

  // The entry of `control`; aborts when there is none.
  Entry* Find(std::string_view control);
  const Entry* Find(std::string_view control) const;
  void SelectMember(const ControlSpec& group, std::string_view member);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace kelvaro::cli
