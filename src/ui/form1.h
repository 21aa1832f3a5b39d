// Form1: the main window. Left, the operations OptCommand(0..N-1);
// right, the list of files to process with its four buttons, the panel of
// the selected operation and the button bar: how far a run has got, the
// preview button CmdPreview, the stop button CmdStop and the Process button
// CmdDo. The window owns every control; a run reads and writes them by name
// through its OperationSettings and reaches the user through its Host.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "operations/host.h"
#include "operations/run_driver.h"
#include "ui/common_dialog.h"
#include "ui/file_list.h"
#include "ui/frm_path.h"
#include "ui/frm_preview.h"
#include "ui/panel_builder.h"
#include "ui/panels.h"
#include "ui/widget_settings.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace kelvaro {
class BackupSystem;
class FileSystem;
}  // namespace kelvaro

namespace kelvaro::ui {

class DialogProvider;
class SettingsStore;
class WindowHost;

class Form1 : public QMainWindow, public PanelHost {
  Q_OBJECT

 public:
  // Sets the window up and restores the settings of the last close from
  // `store` (first-start values where it holds none). `dialogs`, `store` and
  // `fs` must outlive the window; a run dispatches on `operations`.
  Form1(DialogProvider* dialogs, SettingsStore* store, FileSystem* fs,
        const OperationTable& operations = RegisteredOperations(), QWidget* parent = nullptr);
  ~Form1() override;

  // Where runs keep the originals they change and undo finds them, and what
  // the system is asked for there (null: the kernel). Until this is called,
  // the command line's data folder, so that either program undoes a run of
  // the other. Set it before a run or an undo; tests give their own.
  void SetBackupPlace(std::string data_folder, BackupSystem* system);

  // Finishes what a killed run left half-done (operations/run_driver.h
  // RunRecovery), telling the user in one message. The program calls it once
  // the window shows, before anything else can touch the files.
  void RecoverInterruptedRuns();

  // The controls by name, as the operations see them.
  WidgetSettings& Settings() { return settings_; }
  QWidget* Control(std::string_view name) const { return settings_.Control(name); }

  // The shared file dialog of the pickers and the add-files command.
  CommonDialog& CommonDialog1() { return common_dialog_; }

  // False while the window is being set up, true from then on; selections
  // made during the setup move no focus.
  bool LoadingFinished() const override { return loading_finished_; }
  // True while a run is under way: the list's commands and drops are
  // blocked then, since the run reads the rows.
  bool Running() const { return running_; }

  // The rows of LstFiles in display order, as paths.
  std::vector<std::string> FileList() const;

  // Appends to `lst` the matching files of the folder `str_path` (with or
  // without a final "/") and of all its subfolders, a folder's files before
  // those of its subfolders. `str_ext2` holds the extension entries, each
  // followed by "?" ("*.txt?*.htm?"). A folder that cannot be read adds
  // nothing.
  void AddListFile(FileListView* lst, const QString& str_path, const QString& str_ext2);

  // The click action of the picker button `button` ("CmdSplitOutDir",
  // "CmdUniteOutFile"...); nothing for another name.
  void OpenPicker(std::string_view button);

  // What the panels ask of the window (ui/panel_builder.h).
  void PickFolder(QLineEdit* box) override;
  void PickSaveFile(const QString& title, const QString& filter, QLineEdit* box) override;
  void PickOpenFile(QLineEdit* box) override;
  void SetProcessEnabled(bool enabled) override;

  // How far the run under way has got, in the button bar: the bar and the
  // current file appear as a run starts checking its list and go when it
  // ends; during the checks the label counts them; with every file done,
  // the bar is full and no file is named.
  void ShowProgress(const RunProgressState& progress);
  // True once the stop button was pressed, or the window was closed, during
  // the run under way.
  bool StopRequested() const { return stop_requested_; }
  // Whether 文件 → 统一使用 CR LF 换行 is checked, for runs and previews alike.
  bool CrLfEverywhere() const;
  // The run under way has ended and is about to say how: nothing is left to
  // stop. The bar and the file stay as the end left them (full on
  // completion, where the run stopped otherwise) until the run returns.
  void ShowRunEnded();

  // Shows the add-folder dialog modally, creating it at its first showing,
  // and gives what it held when it was hidden. A dialog closed with its close
  // box is destroyed, which stores its values, and counts as cancelled.
  FrmPathChoice ShowFrmPath();

 protected:
  // Saves the settings and ends; during a run the close asks the run to stop
  // and waits until it has, so no file is left half-written.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildRegions();
  void BuildMenus();
  void LayOutPanels();
  void ConnectFileList();
  // Reads the panel values and the selected operation from the store, each
  // selection running the reaction of a click; the focus stays. Writes them
  // back, every key on every close.
  void RestoreSettings();
  void SaveSettings();

  void SelectOperation(int index);
  void OnCmdDo();
  void OnMnuAbout();
  void OnMnuUndo();
  void OnCmdStop();
  // Runs the selected operation as a preview and shows what it would change
  // (ui/frm_preview.h); the preview lives as long as its dialog.
  void OnCmdPreview();
  // Puts what the preview kept in place as one run, then closes the dialog.
  void OnPreviewApply();
  // Enables and shows what may be used while a run is under way, or idle.
  void SetRunning(bool running);

  void OnCmdAddFiles();
  void OnCmdAddFolder();
  void OnCmdRemoveFile();
  void OnCmdClearList();
  void OnFilesDropped(const QStringList& paths);
  void OnListContextMenu(const QPoint& position);
  // Exchanges the texts of the selected row and its neighbour `step` rows
  // away (-1 up, 1 down); the selection stays on its row.
  void MoveSelectedRow(int step);

  // The control `name` of the kind T; the window is built with it.
  template <typename T>
  T* Find(const QString& name) const;
  void Select(const QString& option);

  DialogProvider* dialogs_;
  SettingsStore* store_;
  FileSystem* fs_;
  const OperationTable& operations_;
  WidgetSettings settings_;
  std::unique_ptr<WindowHost> host_;
  CommonDialog common_dialog_;

  std::array<QRadioButton*, kPanelCount> opt_command_{};
  std::array<QGroupBox*, kPanelCount> panels_{};
  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame_top_ = nullptr;
  QGroupBox* frame_bottom_ = nullptr;
  FileListView* lst_files_ = nullptr;
  std::array<QPushButton*, 4> cmd_file_{};
  QProgressBar* prg_progress_ = nullptr;
  QLabel* lbl_current_file_ = nullptr;
  QPushButton* cmd_preview_ = nullptr;
  QPushButton* cmd_stop_ = nullptr;
  QPushButton* cmd_do_ = nullptr;
  QAction* mnu_undo_ = nullptr;
  QAction* mnu_keep_backup_ = nullptr;
  QAction* mnu_crlf_everywhere_ = nullptr;
  QMenu* mnu_popup_ = nullptr;
  FrmPath* frm_path_ = nullptr;
  std::unique_ptr<RunPreview> preview_;
  FrmPreview* preview_dialog_ = nullptr;

  std::string data_folder_;
  BackupSystem* backup_system_ = nullptr;

  bool loading_finished_ = false;
  bool running_ = false;
  bool close_requested_ = false;
  bool stop_requested_ = false;
};

}  // namespace kelvaro::ui
