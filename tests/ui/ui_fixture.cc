/*
 * Builds the window under test over its settings store, and points the variable tmp at the
 * fixture's folder while the fixture lives. The constructor sets the environment and calls Start;
 * Restart drops both objects and calls Start again. The window gets a bare pointer to the store,
 * so the store is made before it and destroyed after it.
 */
#include "ui_fixture.h"

#include <QFile>
#include <QStandardPaths>
#include <QTreeWidget>
#include <cstdlib>

#include "core/file_system.h"

namespace kelvaro::ui::testing {

WindowFixture::WindowFixture(const OperationTable& operations, FileSystem* fs)
    : operations_(operations), fs_(fs != nullptr ? fs : FileSystem::Default()) {
  QStandardPaths::setTestModeEnabled(true);
  // Kept apart from the value, since qgetenv gives an empty result both for an unset variable and
  // for an empty one.
  had_tmp_ = qEnvironmentVariableIsSet("tmp");
  old_tmp_ = qgetenv("tmp");
  qputenv("tmp", QFile::encodeName(dir.path()));
  Start();
}

void WindowFixture::Start() {
  store = std::make_unique<SettingsStore>(SettingsFile());
  window = std::make_unique<Form1>(&dialogs, store.get(), fs_, operations_);
  // Never the user's own backups.
  window->SetBackupPlace(QFile::encodeName(DataFolder()).toStdString(), nullptr);
}

void WindowFixture::Restart(bool close, const std::function<void()>& between) {
  if (close) window->close();
  window.reset();
  store.reset();
  if (between) between();
  Start();
}

WindowFixture::~WindowFixture() {
  // Done first, so that the window goes while tmp still names the test's folder.
  window.reset();
  if (had_tmp_) {
    qputenv("tmp", old_tmp_);
  } else {
    qunsetenv("tmp");
  }
}

void WindowFixture::WriteFile(const QString& name, const QByteArray& bytes) const {
  QFile file(Path(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write %s", qPrintable(file.fileName()));
  }
}

QByteArray WindowFixture::ReadFile(const QString& name) const {
  QFile file(Path(name));
  // The marker tells a missing file from an empty one in a failed comparison.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

void WindowFixture::AddRow(const QString& path) const {
  auto* list = Get<QTreeWidget>(QStringLiteral("LstFiles"));
  list->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
}

QStringList WindowFixture::Rows() const {
  auto* list = Get<QTreeWidget>(QStringLiteral("LstFiles"));
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
  return rows;
}

}  // namespace kelvaro::ui::testing
