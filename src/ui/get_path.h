// GetPath: the folder picker, made for one use. Set the prompt, the flags
// and the owner, call GetFolder, read Folder, discard it.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace kelvaro::ui {

class DialogProvider;

class GetPath {
 public:
  explicit GetPath(DialogProvider* dialogs) : dialogs_(dialogs) {}

  // The chosen folder after GetFolder; the empty text after a cancel.
  const QString& Folder() const { return folder_; }
  void SetFolder(const QString& folder) { folder_ = folder; }
  // Browse flags. Every caller passes 0, and the folder chooser here takes
  // none: the value is kept, not used.
  std::int16_t Flags() const { return flags_; }
  void SetFlags(std::int16_t flags) { flags_ = flags; }
  // The window the chooser is shown over.
  QWidget* hwnd() const { return hwnd_; }
  void SetHwnd(QWidget* owner) { hwnd_ = owner; }
  // The prompt of the chooser; "Select a Folder..." stands in for an empty
  // one.
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }

  // Shows the folder chooser and sets Folder: the chosen folder, or the
  // empty text when it was cancelled.
  void GetFolder();

 private:
  DialogProvider* dialogs_;
  QString folder_;
  std::int16_t flags_ = 0;
  QWidget* hwnd_ = nullptr;
  QString caption_;
};

}  // namespace kelvaro::ui
