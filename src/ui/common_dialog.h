// CommonDialog1: the main window's one file dialog, shared by the panels'
// file pickers and the add-files command. Each user sets what it needs before
// showing it; whatever it does not set keeps the value of the previous use,
// above all the file name, which passes from one user to the next.
#pragma once

#include <QString>

class QWidget;

namespace kelvaro::ui {

class DialogProvider;

class CommonDialog {
 public:
  // The flags of the file dialog that change what it does; others are kept
  // but have no effect here.
  static constexpr int kAllowMultiSelect = 0x200;
  static constexpr int kFileMustExist = 0x1000;

  // `owner` is the window the dialog is shown over.
  CommonDialog(DialogProvider* dialogs, QWidget* owner);

  void SetTitle(const QString& title) { title_ = title; }
  // Descriptions and patterns alternating, separated by "|".
  void SetFilter(const QString& filter) { filter_ = filter; }
  void SetFlags(int flags) { flags_ = flags; }
  int Flags() const { return flags_; }
  // Room for the file name, in characters, its final NUL included.
  void SetMaxFileSize(int characters) { max_file_size_ = characters; }

  // After an open dialog in which one file was chosen, its full path; after
  // several, the folder and then each name, each separated from the one
  // before by a NUL character.
  const QString& FileName() const { return file_name_; }
  void SetFileName(const QString& name) { file_name_ = name; }

  // Shows the dialog for opening or for saving, starting with the file name
  // up to its first NUL. A chosen file replaces the file name; a cancel
  // leaves it as it was. False when the chosen names do not fit into the
  // file-name room; the file name is then unchanged too.
  bool ShowOpen();
  bool ShowSave();

 private:
  bool Show(bool save);

  DialogProvider* dialogs_;
  QWidget* owner_;
  QString title_;
  QString filter_;
  int flags_ = 0;
  int max_file_size_ = 260;
  QString file_name_;
};

// The part of `text` before its first NUL: what a text box shows of a text
// that holds NUL characters.
QString UpToFirstNul(const QString& text);

}  // namespace kelvaro::ui
