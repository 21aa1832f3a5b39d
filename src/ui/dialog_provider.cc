#include "ui/dialog_provider.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

#include "ui/appearance.h"

namespace kelvaro::ui {

QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

QString DisplayText(const QString& text) {
  QString display = text;
  display.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return display;
}

void QtDialogProvider::ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::kQuestion ? QMessageBox::Question : QMessageBox::Information,
                  ApplicationTitle(), DisplayText(text), QMessageBox::Ok, parent);
  box.exec();
}

bool QtDialogProvider::AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, ApplicationTitle(), DisplayText(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QStringList> QtDialogProvider::ChooseFiles(QWidget* parent,
                                                         const FileDialogRequest& request) {
  QFileDialog dialog(parent, request.title);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (request.save) {
    dialog.setFileMode(QFileDialog::AnyFile);
    // The pickers write the chosen name into a box; the operation that uses
    // it decides about an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else if (request.multi_select) {
    dialog.setFileMode(QFileDialog::ExistingFiles);
  } else {
    dialog.setFileMode(request.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.file_name.isEmpty()) {
    const QFileInfo start(request.file_name);
    if (start.isDir()) {
      dialog.setDirectory(start.absoluteFilePath());
    } else {
      dialog.selectFile(request.file_name);
    }
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

QString QtDialogProvider::ChooseFolder(QWidget* parent, const QString& prompt) {
  return QFileDialog::getExistingDirectory(parent, prompt);
}

QString QtDialogProvider::AskText(QWidget* parent, const QString& prompt,
                                  const QString& default_answer) {
  bool ok = false;
  const QString answer = QInputDialog::getText(parent, ApplicationTitle(), DisplayText(prompt),
                                               QLineEdit::Normal, default_answer, &ok);
  return ok ? answer : QString();
}

void QtDialogProvider::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace kelvaro::ui
