// What the window tests share: a main window over a scripted dialog
// provider and a settings file of the test's own, in a temporary folder that
// also takes the work files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "operations/run_driver.h"
#include "scripted_dialogs.h"
#include "ui/form1.h"
#include "ui/settings_store.h"

namespace kelvaro::ui::testing {

class WindowFixture {
 public:
  explicit WindowFixture(const OperationTable& operations = RegisteredOperations());
  ~WindowFixture();

  // The window's control `name`; the test stops when there is none.
  template <typename T>
  T* Get(const QString& name) const {
    T* control = window->findChild<T*>(name);
    if (control == nullptr) qFatal("no control %s", qPrintable(name));
    return control;
  }

  // A path in the test's folder.
  QString Path(const QString& name) const { return dir.filePath(name); }
  void WriteFile(const QString& name, const QByteArray& bytes) const;
  QByteArray ReadFile(const QString& name) const;
  // Adds a row to LstFiles, as the list's commands do.
  void AddRow(const QString& path) const;

  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<Form1> window;

 private:
  QByteArray old_tmp_;
  bool had_tmp_;
};

}  // namespace kelvaro::ui::testing
