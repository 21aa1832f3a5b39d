#include "ui/common_dialog.h"

#include <QDir>
#include <QFileInfo>

#include "ui/dialog_provider.h"

namespace kelvaro::ui {
namespace {

// The dialog's file name for the files chosen: the one path, or the folder
// followed by each name after a NUL.
QString JoinChosenFiles(const QStringList& files) {
  if (files.size() == 1) return QDir::toNativeSeparators(files.front());
  QString joined = QDir::toNativeSeparators(QFileInfo(files.front()).absolutePath());
  for (const QString& file : files) {
    joined += QChar(u'\0');
    joined += QFileInfo(file).fileName();
  }
  return joined;
}

}  // namespace

QString UpToFirstNul(const QString& text) {
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  return nul < 0 ? text : text.left(nul);
}

CommonDialog::CommonDialog(DialogProvider* dialogs, QWidget* owner)
    : dialogs_(dialogs), owner_(owner) {}

bool CommonDialog::ShowOpen() { return Show(false); }

bool CommonDialog::ShowSave() { return Show(true); }

bool CommonDialog::Show(bool save) {
  FileDialogRequest request;
  request.save = save;
  request.title = title_;
  request.filter = filter_;
  request.file_name = UpToFirstNul(file_name_);
  request.multi_select = !save && (flags_ & kAllowMultiSelect) != 0;
  request.must_exist = !save && (flags_ & kFileMustExist) != 0;
  const std::optional<QStringList> chosen = dialogs_->ChooseFiles(owner_, request);
  if (!chosen || chosen->isEmpty()) return true;
  QString name = JoinChosenFiles(*chosen);
  // The names of a multiple choice end with two NULs in the room.
  const qsizetype room = name.size() + (chosen->size() > 1 ? 2 : 1);
  if (room > max_file_size_) return false;
  file_name_ = std::move(name);
  return true;
}

}  // namespace kelvaro::ui
