// The main window's values that outlive the program: the selected operation,
// most panel values, whether runs keep backups and whether they write CR LF
// everywhere, read at setup and written at close, key by key. The panel
// controls' declarations give each saved control's key and the order of the
// restore; the two switches of the menu are the window's own and come last.

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <optional>
#include <string>
#include <string_view>

#include "operations/panel_controls.h"
#include "operations/settings_values.h"
#include "ui/form1.h"
#include "ui/panels.h"
#include "ui/settings_store.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// The window's own key, after the panels': whether runs keep backups.
constexpr const char* kKeepBackupSection = "Controls";
constexpr const char* kKeepBackupKey = "KeepBackup";
constexpr const char* kKeepBackupItem = "mnuKeepBackup";
constexpr int kKeepBackupMissing = 1;

// Whether runs write CR LF everywhere. A settings file from before the switch
// has no key: its user got each file's own line end kept, so missing is off.
constexpr const char* kCrLfEverywhereKey = "CrLfEverywhere";
constexpr const char* kCrLfEverywhereItem = "mnuCrLfEverywhere";
constexpr int kCrLfEverywhereMissing = 0;

QString Latin(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Indexed(std::string_view base, int index) {
  return std::string(base) + "(" + std::to_string(index) + ")";
}

// A stored number: decimal digits with an optional sign and blanks around.
// Anything else, or a value beyond 32 bits, is none: the key then counts as
// missing, since the program never writes such a value.
std::optional<int> StoredNumber(const QString& text) {
  const std::optional<std::int32_t> number = ToInt32(text.toStdU16String());
  if (!number) return std::nullopt;
  return *number;
}

int NumberOrDefault(const QString& text, const SavedKey& key) {
  return StoredNumber(text).value_or(QString::fromLatin1(key.missing).toInt());
}

QString Number(int value) { return QString::number(value); }

}  // namespace

void Form1::RestoreSettings() {
  for (const ControlSpec* control : SavedControlsInRestoreOrder()) {
    const SavedKey& key = control->saved;
    const std::string_view name = control->name;
    const QString missing = key.missing != nullptr
                                ? QString::fromLatin1(key.missing)
                                : QString::fromStdU16String(settings_.Text(name));
    const QString text = store_->Read(Latin(key.section), Latin(key.key), missing);
    switch (key.kind) {
      case StoredAs::kNotSaved:
        break;
      case StoredAs::kOperation: {
        const int index = NumberOrDefault(text, key);
        settings_.SetChecked(Indexed(name, index >= 1 && index < kPanelCount ? index : 0), true);
        break;
      }
      case StoredAs::kOptInsert: {
        const int index = NumberOrDefault(text, key);
        settings_.SetChecked(Indexed(name, index >= 0 && index <= 2 ? index : 2), true);
        break;
      }
      case StoredAs::kText:
        settings_.SetText(name, text.toStdU16String());
        break;
      case StoredAs::kList: {
        auto* list = qobject_cast<QComboBox*>(settings_.Control(name));
        if (list == nullptr) break;
        // A drop-down list always has a selection here: an index outside
        // the list, -1 among them, is the key's default.
        int index = NumberOrDefault(text, key);
        if (index < 0 || index >= list->count()) index = QString::fromLatin1(key.missing).toInt();
        {
          const QSignalBlocker once(list);
          list->setCurrentIndex(index);
        }
        // Its reaction runs as for a choice, even when the index stays.
        emit list->activated(index);
        break;
      }
      case StoredAs::kCheck: {
        const int state = NumberOrDefault(text, key);
        settings_.SetChecked(name, state == 1);
        break;
      }
      case StoredAs::kCodedOption: {
        std::string_view selected = FindOptionMember(*control, 0)->control;
        for (const OptionMember& member : control->members) {
          if (text == QString::number(member.code)) selected = member.control;
        }
        settings_.SetChecked(selected, true);
        break;
      }
      case StoredAs::kNonZeroOption:
        settings_.SetChecked(Indexed(name, NumberOrDefault(text, key) != 0 ? 1 : 0), true);
        break;
      case StoredAs::kSpecialChars:
        // Only checks: the boxes start unchecked.
        for (int box = 0; box < control->count; ++box) {
          if (text.contains(QString::number(box))) settings_.SetChecked(Indexed(name, box), true);
        }
        break;
    }
  }
  // A backup is what keeps a run undoable: only the user's own "0" turns it
  // off.
  const QString backup =
      store_->Read(QString::fromLatin1(kKeepBackupSection), QString::fromLatin1(kKeepBackupKey),
                   QString::number(kKeepBackupMissing));
  if (auto* item = findChild<QAction*>(QString::fromLatin1(kKeepBackupItem))) {
    item->setChecked(StoredNumber(backup).value_or(kKeepBackupMissing) != 0);
  }
  const QString crlf =
      store_->Read(QString::fromLatin1(kKeepBackupSection), QString::fromLatin1(kCrLfEverywhereKey),
                   QString::number(kCrLfEverywhereMissing));
  if (auto* item = findChild<QAction*>(QString::fromLatin1(kCrLfEverywhereItem))) {
    item->setChecked(StoredNumber(crlf).value_or(kCrLfEverywhereMissing) == 1);
  }
}

void Form1::SaveSettings() {
  for (const ControlSpec* control : SavedControlsInRestoreOrder()) {
    const SavedKey& key = control->saved;
    const std::string_view name = control->name;
    QString value;
    switch (key.kind) {
      case StoredAs::kNotSaved:
        break;
      case StoredAs::kOperation: {
        int selected = 0;
        while (selected < kPanelCount && !settings_.Checked(Indexed(name, selected))) {
          ++selected;
        }
        value = Number(selected < kPanelCount ? selected : 0);
        break;
      }
      case StoredAs::kOptInsert:
        value = settings_.Checked(Indexed(name, 1))   ? u"1"_s
                : settings_.Checked(Indexed(name, 2)) ? u"2"_s
                                                      : u"0"_s;
        break;
      case StoredAs::kText:
        value = QString::fromStdU16String(settings_.Text(name));
        break;
      case StoredAs::kList:
        value = Number(settings_.SelectedIndex(name));
        break;
      case StoredAs::kCheck:
        value = Number(settings_.Checked(name) ? 1 : 0);
        break;
      case StoredAs::kCodedOption:
        value = u"0"_s;
        for (const OptionMember& member : control->members) {
          if (settings_.Checked(member.control)) value = Number(member.code);
        }
        break;
      case StoredAs::kNonZeroOption:
        value = Number(settings_.Checked(Indexed(name, 1)) ? 1 : 0);
        break;
      case StoredAs::kSpecialChars:
        for (int box = 0; box < control->count; ++box) {
          if (settings_.Checked(Indexed(name, box))) value += QString::number(box);
        }
        break;
    }
    store_->Write(Latin(key.section), Latin(key.key), value);
  }
  QString backup;
  if (auto* item = findChild<QAction*>(QString::fromLatin1(kKeepBackupItem))) {
    backup = Number(item->isChecked() ? 1 : 0);
  }
  store_->Write(QString::fromLatin1(kKeepBackupSection), QString::fromLatin1(kKeepBackupKey),
                backup);
  QString crlf;
  if (auto* item = findChild<QAction*>(QString::fromLatin1(kCrLfEverywhereItem))) {
    crlf = Number(item->isChecked() ? 1 : 0);
  }
  store_->Write(QString::fromLatin1(kKeepBackupSection), QString::fromLatin1(kCrLfEverywhereKey),
                crlf);
  store_->Flush();
}

}  // namespace kelvaro::ui
