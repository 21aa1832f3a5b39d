#include "ui/settings_store.h"

#include <QSettings>

#include "ui/appearance.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

QString Address(const QString& section, const QString& key) {
  return section + QLatin1Char('/') + key;
}

}  // namespace

SettingsStore::SettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::UserScope, ApplicationTitle(),
                                            ApplicationTitle())) {}

SettingsStore::SettingsStore(const QString& file)
    : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::Read(const QString& section, const QString& key,
                            const QString& missing) const {
  const QString address = Address(section, key);
  if (!settings_->contains(address)) return missing;
  const QVariant value = settings_->value(address);
  // A text with an unquoted comma, edited into the file by hand, reads as a
  // list; its pieces are what was written.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u", "_s);
  return value.toString();
}

void SettingsStore::Write(const QString& section, const QString& key, const QString& value) {
  settings_->setValue(Address(section, key), value);
}

void SettingsStore::Flush() { settings_->sync(); }

}  // namespace kelvaro::ui
