// FrmPath: the add-folder dialog. It asks for a folder, the file suffixes to
// take from it and whether its subfolders count too. It lives from its first
// showing until its close box or the end of the program; in between OK and
// Cancel only hide it, so it keeps what the user left in it. When it is
// destroyed it stores its folder and suffixes for the next start.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace kelvaro::ui {

class DialogProvider;
class SettingsStore;

// What the add-folder dialog held when it was hidden.
struct FrmPathChoice {
  bool path_cancel = true;
  QString folder;
  bool include_subfolders = false;
  QStringList extensions;
};

class FrmPath : public QDialog {
  Q_OBJECT

 public:
  // Reads the stored folder (dropped when it is no folder any more) and
  // suffixes. `dialogs` and `store` must outlive the dialog.
  FrmPath(DialogProvider* dialogs, SettingsStore* store, QWidget* owner);
  // Stores the folder under "Path"/"Path" and the suffixes, each followed by
  // "|", under "File"/"Ext".
  ~FrmPath() override;

  // True when the dialog was last closed by cancelling (or never closed),
  // false after OK.
  bool PathCancel() const { return path_cancel_; }
  // True once the close box was used: the owner then destroys the dialog.
  bool ClosedByCloseBox() const { return closed_by_close_box_; }
  FrmPathChoice Choice() const;

  // Cancel, also for the Escape key.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnCmdFolder();
  void OnCmdAdd();
  void OnCmdRemove();
  void OnCmdOK();

  DialogProvider* dialogs_;
  SettingsStore* store_;
  bool path_cancel_ = true;
  bool closed_by_close_box_ = false;
  QLineEdit* txt_folder_;
  QCheckBox* chk_subdir_;
  QListWidget* lst_ext_;
};

// Whether `entry` may join the suffix list `entries`: it begins with "*.",
// is longer than two characters, holds no "?" and equals no entry when
// letter case is ignored.
bool IsNewExtensionEntry(const QString& entry, const QStringList& entries);

}  // namespace kelvaro::ui
