// SettingsStore: the per-user store of the program, string values addressed
// by section and key under the application name "Kelvaro". Reading a missing
// key gives the reader's default; writing creates or replaces the key.
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace kelvaro::ui {

class SettingsStore {
 public:
  // The user's own store of the application "Kelvaro".
  SettingsStore();
  // A store in the INI file `file`, for tests and portable use.
  explicit SettingsStore(const QString& file);
  ~SettingsStore();

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The stored text, which may be empty; `missing` when the key does not
  // exist.
  QString Read(const QString& section, const QString& key, const QString& missing) const;
  void Write(const QString& section, const QString& key, const QString& value);
  // Writes what is pending to the file or registry.
  void Flush();

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace kelvaro::ui
