/*
 * Asks the dialog provider for a folder and keeps the answer with the platform's own separators.
 */
#include "ui/get_path.h"

#include <QDir>

#include "ui/dialog_provider.h"

namespace kelvaro::ui {

void GetPath::GetFolder() {
  const QString prompt = caption_.isEmpty() ? QStringLiteral("Select a Folder...") : caption_;
  folder_ = QDir::toNativeSeparators(dialogs_->ChooseFolder(hwnd_, prompt));
}

}  // namespace kelvaro::ui
