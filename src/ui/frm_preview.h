// FrmPreview: what a previewed run would change, before anything is
// written. Above, the files the run would rewrite, create or remove, each
// with its counts (lines removed, added and changed; bytes before and
// after; the encoding it keeps); below, the changed lines of the selected
// file with three lines of context, decoded for reading whatever its
// encoding. Only the changed regions are shown, and only so many lines of
// them: a note says where the rest is left out.
//
// 按预览处理 asks the window to apply exactly what was previewed
// (ApplyRequested); closing the dialog, however, discards the preview, which
// the window owns.
#pragma once

#include <QDialog>
#include <vector>

#include "history/run_preview.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace kelvaro {
class FileSystem;
}  // namespace kelvaro

namespace kelvaro::ui {

class FrmPreview : public QDialog {
  Q_OBJECT

 public:
  // Lines of the selected file's changes shown at most.
  static constexpr int kShownLines = 3000;

  // `preview`, whose kept contents the dialog reads, and `fs`, where it reads
  // them and the originals, must outlive the dialog.
  FrmPreview(RunPreview* preview, FileSystem* fs, QWidget* owner);

 signals:
  void ApplyRequested();

 private:
  void ShowChanges(int row);

  FileSystem* fs_;
  std::vector<PreviewedFile> files_;
  QTreeWidget* lst_files_;
  QPlainTextEdit* txt_changes_;
  QLabel* lbl_summary_;
  QPushButton* cmd_apply_;
  QPushButton* cmd_close_;
};

// What the list says of a change: "改写", "新建", "删除".
QString ChangeCaption(PreviewedFile::Change change);
// The name of an encoding kind as the list shows it.
QString EncodingCaption(TextEncodingKind kind);

}  // namespace kelvaro::ui
