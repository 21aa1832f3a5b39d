// What the window tests share: a main window over a scripted dialog
// provider and a settings file of the test's own, in a temporary folder that
// also takes the work files and the backups of runs.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "operations/run_driver.h"
#include "scripted_dialogs.h"
#include "ui/form1.h"
#include "ui/settings_store.h"

namespace kelvaro::ui::testing {

class WindowFixture {
 public:
  // `fs`, the window's file system, must outlive the fixture.
  explicit WindowFixture(const OperationTable& operations = RegisteredOperations(),
                         FileSystem* fs = nullptr);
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
  // The rows of LstFiles.
  QStringList Rows() const;

  // The next start of the program: the window is closed as by its close box
  // (when `close`; otherwise it goes as when the program is killed), then a
  // new one starts over a new store on the same settings file. Whatever
  // `between` does runs while neither exists.
  void Restart(bool close = true, const std::function<void()>& between = {});
  // The settings file.
  QString SettingsFile() const { return dir.filePath(QStringLiteral("settings.ini")); }
  // The window's data folder, with a final "/"; created by the first run
  // that keeps a backup.
  QString DataFolder() const { return dir.filePath(QStringLiteral("data")) + u'/'; }

  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<Form1> window;

 private:
  void Start();

  const OperationTable& operations_;
  FileSystem* fs_;
  QByteArray old_tmp_;
  bool had_tmp_;
};

}  // namespace kelvaro::ui::testing
