// kelvaro: the window.

#include <QApplication>
#include <QTimer>

#include "core/file_system.h"
#include "ui/appearance.h"
#include "ui/dialog_provider.h"
#include "ui/form1.h"
#include "ui/settings_store.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kelvaro::ui::ApplicationTitle());
  QApplication::setOrganizationName(kelvaro::ui::ApplicationTitle());
  QApplication::setApplicationVersion(kelvaro::ui::VersionText());
  QApplication::setWindowIcon(kelvaro::ui::ProgramIcon());
  // The menu entry kelvaro.desktop: desktops match the window to it.
  QApplication::setDesktopFileName(QStringLiteral("kelvaro"));

  kelvaro::ui::QtDialogProvider dialogs;
  kelvaro::ui::SettingsStore store;
  kelvaro::ui::Form1 window(&dialogs, &store, kelvaro::FileSystem::Default());
  window.show();
  // Once the window is up, so that the message has a window to stand on.
  QTimer::singleShot(0, &window, [&window] { window.RecoverInterruptedRuns(); });
  return app.exec();
}
