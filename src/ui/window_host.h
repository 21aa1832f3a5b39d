// WindowHost: the program around an operation, for a run from the window.
// Messages are modal boxes over the window, the wait cursor covers the whole
// program, pending events are handled when an operation yields, and pickers
// are the window's own picker buttons.
#pragma once

#include "operations/host.h"

namespace kelvaro::ui {

class DialogProvider;
class Form1;

class WindowHost : public Host {
 public:
  WindowHost(Form1* window, DialogProvider* dialogs) : window_(window), dialogs_(dialogs) {}
  // Gives the pointer back if a run left it busy.
  ~WindowHost() override;

  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // A run shows a message only once it has ended (completed, refused,
  // stopped or failed): the window stops offering to stop it first.
  void ShowMessage(std::u16string_view text, MessageIcon icon) override;
  bool Confirm(std::u16string_view text) override;
  // Busy twice and idle once is idle, as with one program-wide pointer.
  void SetBusy(bool busy) override;
  void ProcessEvents() override;
  void OpenPicker(std::string_view button) override;
  void SetFocus(std::string_view control) override;
  void SetCaption(std::string_view label, std::u16string_view caption) override;
  // The report opens in the user's program for its type: a browser for
  // HTML, a text editor for text.
  void OpenReport(const std::string& path, bool html) override;
  // The window's progress bar and current-file caption; then handles what
  // is pending, so that the stop button can be pressed.
  void ShowProgress(const RunProgressState& progress) override;
  // True once the "停止" button was pressed, or the window closed, during
  // this run.
  bool StopRequested() override;
  // The window's menu item, read at each question, so that a change between
  // runs holds for the next one.
  bool CrLfEverywhere() override;

  bool Busy() const { return busy_; }

 private:
  Form1* window_;
  DialogProvider* dialogs_;
  bool busy_ = false;
};

}  // namespace kelvaro::ui
