// kelvaro: the window.

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <new>

#include "core/file_system.h"
#include "ui/appearance.h"
#include "ui/dialog_provider.h"
#include "ui/form1.h"
#include "ui/qt_chinese.h"
#include "ui/session_end.h"
#include "ui/settings_store.h"

namespace {

// No exception may cross the event loop. A run catches running out of memory
// itself and names its file; this is the last resort for whatever else
// handles an event. The event is dropped and the program goes on: ending it
// here could end a run in the middle of a file, since a run lets the window
// handle events while it goes.
class Application : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
      constexpr char kNote[] = "kelvaro: out of memory\n";
      const ssize_t ignored = write(STDERR_FILENO, kNote, sizeof kNote - 1);
      (void)ignored;
      return false;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  Application app(argc, argv);
  QApplication::setApplicationName(kelvaro::ui::ApplicationTitle());
  QApplication::setOrganizationName(kelvaro::ui::ApplicationTitle());
  QApplication::setApplicationVersion(kelvaro::ui::VersionText());
  QApplication::setWindowIcon(kelvaro::ui::ProgramIcon());
  // The menu entry kelvaro.desktop: desktops match the window to it.
  QApplication::setDesktopFileName(QStringLiteral("kelvaro"));
  // Before the first widget, which translates its texts as it is made.
  if (!kelvaro::ui::InstallQtChinese()) {
    qWarning("kelvaro: Qt's Chinese texts (qtbase_zh_CN.qm) are missing; its dialogs stay English");
  }

  kelvaro::ui::QtDialogProvider dialogs;
  kelvaro::ui::SettingsStore store;
  kelvaro::ui::Form1 window(&dialogs, &store, kelvaro::FileSystem::Default());
  kelvaro::ui::SessionEnd session_end(&window);
  window.show();
  // Once the window is up, so that the message has a window to stand on.
  QTimer::singleShot(0, &window, [&window] { window.RecoverInterruptedRuns(); });
  return app.exec();
}
