/*
 * Turns what an operation asks of its surroundings into calls on the window and the dialog
 * provider, with UTF-16 text passed on as QString. Beyond its two pointers it keeps just a busy
 * flag, which pairs an override cursor with one restore. Reporting progress also runs the event
 * loop, so window code can run in the middle of an operation.
 */
#include "ui/window_host.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "ui/dialog_provider.h"
#include "ui/form1.h"

namespace kelvaro::ui {
namespace {

QString FromU16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

WindowHost::~WindowHost() { SetBusy(false); }

void WindowHost::ShowMessage(std::u16string_view text, MessageIcon icon) {
  if (window_->Running()) window_->ShowRunEnded();
  dialogs_->ShowMessage(window_, FromU16(text), icon);
}

bool WindowHost::Confirm(std::u16string_view text) {
  return dialogs_->AskYesNo(window_, FromU16(text));
}

void WindowHost::SetBusy(bool busy) {
  // Qt stacks override cursors: for busy, busy, idle, a second push here would leave the wait
  // cursor showing after the one restore.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void WindowHost::ProcessEvents() { QCoreApplication::processEvents(); }

void WindowHost::OpenPicker(std::string_view button) { window_->OpenPicker(button); }

void WindowHost::SetFocus(std::string_view control) {
  // A name the window has no control for is passed over.
  if (QWidget* widget = window_->Control(control)) widget->setFocus(Qt::OtherFocusReason);
}

void WindowHost::SetCaption(std::string_view label, std::u16string_view caption) {
  window_->Settings().SetText(label, caption);
}

void WindowHost::OpenReport(const std::string& path, bool) {
  dialogs_->OpenUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

void WindowHost::ShowProgress(const RunProgressState& progress) {
  window_->ShowProgress(progress);
  // The one place a run lets the window paint the bar and see a press of
  // the stop button, wherever the operation itself yields or not.
  QCoreApplication::processEvents();
}

bool WindowHost::StopRequested() { return window_->StopRequested(); }

bool WindowHost::CrLfEverywhere() { return window_->CrLfEverywhere(); }

}  // namespace kelvaro::ui
