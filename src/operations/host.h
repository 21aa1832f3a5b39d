// Host: what an operation asks of the program around it, beyond the panel
// values. The window implements it with message boxes, the wait cursor and
// its event loop; kelvaro-cli with standard output.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

enum class MessageIcon { kInformation, kQuestion };

class Host {
 public:
  virtual ~Host() = default;

  // A modal message with one OK button and the title "Kelvaro"; returns when
  // it is closed.
  virtual void ShowMessage(std::u16string_view text, MessageIcon icon) = 0;
  // A Yes/No question with the question icon; true for Yes.
  virtual bool Confirm(std::u16string_view text) = 0;

  // The hourglass pointer for the whole program, on or off.
  virtual void SetBusy(bool busy) = 0;
  // Lets the window handle what is pending (repaint, input).
  virtual void ProcessEvents() = 0;

  // Runs the click action of a picker button ("CmdSplitOutDir"...), which
  // writes its result into the box beside it.
  virtual void OpenPicker(std::string_view button) = 0;
  // Moves the input focus into a control.
  virtual void SetFocus(std::string_view control) = 0;
  // Shows a caption in a label (progress in "lblDistinct").
  virtual void SetCaption(std::string_view label, std::u16string_view caption) = 0;

  // Opens a written report for the user: an HTML report in the browser, a text
  // report in the text editor.
  virtual void OpenReport(const std::string& path, bool html) = 0;
};

}  // namespace kelvaro
