#include "ui/dialog_provider.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QUrl>

#include "core/shown_text.h"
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
  const std::u16string shown = ShownMessage(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size())));
  QString display =
      QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
  display.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return display;
}

int TitleRoom(const QWidget& box) {
  // The window manager's font is not ours to know: the title gets room in a
  // bold font half as big again as the box's, beside an icon and up to four
  // buttons of two lines' height each.
  QFont title_font = box.font();
  title_font.setPointSizeF(title_font.pointSizeF() * 1.5);
  title_font.setBold(true);
  const int title = QFontMetrics(title_font).horizontalAdvance(box.windowTitle());
  return title + 5 * 2 * QFontMetrics(box.font()).height();
}

namespace {

// A message box sizes itself to its text, and its layout overrides a
// minimum width: a spacer as wide as the title needs, across its whole grid,
// holds it open.
void KeepTitleReadable(QMessageBox* box) {
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  if (grid == nullptr) return;
  // In the font it will show with.
  box->ensurePolished();
  grid->addItem(new QSpacerItem(TitleRoom(*box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

void QtDialogProvider::ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::kQuestion ? QMessageBox::Question : QMessageBox::Information,
                  ApplicationTitle(), DisplayText(text), QMessageBox::Ok, parent);
  // A name that looks like markup is a name, not markup.
  box.setTextFormat(Qt::PlainText);
  KeepTitleReadable(&box);
  box.exec();
}

bool QtDialogProvider::AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, ApplicationTitle(), DisplayText(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  KeepTitleReadable(&box);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QStringList> QtDialogProvider::ChooseFiles(QWidget* parent,
                                                         const FileDialogRequest& request) {
  QFileDialog dialog(parent, request.title);
  // The desktop's own dialog would speak the system's language.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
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
  return QFileDialog::getExistingDirectory(
      parent, prompt, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

QString QtDialogProvider::AskText(QWidget* parent, const QString& prompt,
                                  const QString& default_answer) {
  QInputDialog box(parent);
  box.setWindowTitle(ApplicationTitle());
  box.setLabelText(DisplayText(prompt));
  box.setTextValue(default_answer);
  // Its layout is made as it shows, over any minimum width of the box's own;
  // the prompt's minimum holds.
  box.ensurePolished();
  if (auto* label = box.findChild<QLabel*>()) label->setMinimumWidth(TitleRoom(box));
  return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

void QtDialogProvider::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace kelvaro::ui
