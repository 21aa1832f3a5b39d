// OperationSettings: the panel controls, read and written by their control
// names ("txtLines", "OptSplitMode(1)", "ChkCount(3)", "CmdDo"). The window
// implements it on its widgets, kelvaro-cli on a map. Operations read a value
// when they need it, not once at the start of a run.
#pragma once

#include <string>
#include <string_view>

#include "core/codec.h"

namespace kelvaro {

class OperationSettings {
 public:
  virtual ~OperationSettings() = default;

  // The text of a text box or of the editable combo box.
  virtual std::u16string Text(std::string_view control) const = 0;
  virtual void SetText(std::string_view control, std::u16string_view text) = 0;
  // Adds `text` at the end of a text box, for a result that grows during a
  // run: a box appended to reads as if SetText had been given the whole
  // text, provided no appended text ends between the CR and the LF of a line
  // break or between the halves of a surrogate pair. The text may be passed
  // on as it comes instead of being held (kelvaro-cli prints the result box
  // this way), so a result need never be held whole.
  virtual void AppendText(std::string_view control, std::u16string_view text) = 0;
  // AppendText for text given as its UTF-8, as TextToUtf8 writes it (an
  // ill-formed byte stands for its escape): a result made of a UTF-8 file's
  // own bytes reaches a front end that prints UTF-8 without a detour through
  // UTF-16. The same contract, with no appended text ending inside a
  // character's sequence either.
  virtual void AppendUtf8Text(std::string_view control, std::string_view utf8) {
    AppendText(control, Utf8ToText(utf8));
  }

  // Whether a check box is checked or an option button selected. Selecting an
  // option button deselects the others of its group.
  virtual bool Checked(std::string_view control) const = 0;
  virtual void SetChecked(std::string_view control, bool checked) = 0;

  // The selected index of a drop-down list, -1 when none.
  virtual int SelectedIndex(std::string_view control) const = 0;

  virtual bool Enabled(std::string_view control) const = 0;
  virtual void SetEnabled(std::string_view control, bool enabled) = 0;
};

}  // namespace kelvaro
