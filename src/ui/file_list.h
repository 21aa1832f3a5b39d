// The list of files to process, LstFiles: the widget, which takes drops of
// files and folders from a file manager, and the rules by which the add
// commands turn a dialog's result or a folder tree into rows. A row is one
// text, normally a full path; the list accepts duplicates and paths that do
// not exist.
#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <string>
#include <vector>

namespace kelvaro {
class FileSystem;
}

class QMimeData;

namespace kelvaro::ui {

// LstFiles: one column "文件", one selected row at a time.
class FileListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);

  // While blocked, drops are refused (a run is reading the rows).
  void SetDropsBlocked(bool blocked) { drops_blocked_ = blocked; }

  // The selected row, counted from 0; -1 when none is.
  int SelectedRow() const;
  // The texts of the rows in display order.
  QStringList Rows() const;
  // Appends `rows` at the end in one insertion, without a repaint per row.
  void AppendRows(const QStringList& rows);

 signals:
  // The local paths of a drop of files, in the drop's order.
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Takes a drag or drop of files as a copy, or as a link where a copy is
  // not offered; false when it is refused.
  bool Accept(QDropEvent* event) const;

  bool drops_blocked_ = false;
};

// The local paths a drop carries, in its order: the files and folders of a
// file list ("text/uri-list" with file: addresses). Other addresses are left
// out; a drop of something else gives none.
QStringList DroppedPaths(const QMimeData* data);

// The rows for the add-files dialog's result: its file name with a NUL
// appended. One piece before the NUL is the one chosen file; several pieces
// are the folder and then each name in it, which become folder + "/" + name
// (no "/" added to a folder that ends with one, the root). An empty result
// (a cancelled dialog) gives no row.
QStringList ChosenFileRows(const QString& result);

// The extension entries of the add-folder dialog, each followed by "?" as
// the add-folder command passes them ("*.txt?*.htm?").
class ExtensionList {
 public:
  explicit ExtensionList(const QString& joined);

  // True when some entry ends with the extension of `name` (from its last
  // "." on, or the whole name when it holds no dot), letter case ignored:
  // "*.txt" matches a.txt, B.TXT and c.old.txt but not a.txt2.
  bool Matches(const QString& name) const;

 private:
  QStringList entries_;
};

// The rows the add-folder command adds from `folder` (a path as bytes, with or
// without a final "/"), in folder order (names sorted without regard to case).
// Without subfolders: every entry of the folder that is not a folder and whose
// name matches, special files (FIFOs, sockets, devices) included. With
// subfolders: the matching regular files of the folder, then those of each
// subfolder in turn, depth first; special files are left out, and a linked
// folder that leads back into its own ancestry is not entered again. A folder
// that cannot be read adds nothing and the scan goes on.
std::vector<std::string> FolderRows(FileSystem* fs, const std::string& folder,
                                    const ExtensionList& extensions);
std::vector<std::string> FolderTreeRows(FileSystem* fs, const std::string& folder,
                                        const ExtensionList& extensions);

// The text a row shows for a path given as bytes: UTF-8 as it is, each byte
// that is not part of valid UTF-8 and each control character
// (core/shown_text.h) as "?", which a run resolves back to the real name. A
// line break or a direction mark in a name would otherwise make one row
// look like two, or like another name.
QString ListedText(const std::string& path);

}  // namespace kelvaro::ui
