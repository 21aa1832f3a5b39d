// The main window's values that outlive the program: the selected operation,
// most panel values and whether runs keep backups, read at setup and written
// at close, key by key in one fixed order. The order matters at setup: a list
// restored early selects its option (the naming rule, the delete-lines mode),
// and the option group restored later decides which option stays selected.

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <array>
#include <optional>
#include <span>

#include "operations/settings_values.h"
#include "ui/form1.h"
#include "ui/panels.h"
#include "ui/settings_store.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// How a key's text stands for its control.
enum class Stored {
  kOperation,      // the OptCommand index; 1 to 12, anything else is 0
  kOptInsert,      // the OptInsert index 0 to 2; anything else is 2
  kText,           // the text, possibly empty
  kList,           // the selected index of a drop-down list
  kCheck,          // "0" unchecked, "1" checked
  kCodedOption,    // the code of the selected member; any other text is the fallback
  kNonZeroOption,  // a two-button group: a non-zero number is index 1, zero index 0
  kSpecialChars,   // the digit of each checked ChkSpecialChar box
  kMenuCheck,      // a checkable menu item: a stored 0 unchecked, anything else checked
};

struct OptionCode {
  const char* code;
  const char* option;
};

constexpr std::array<OptionCode, 6> kDelLineCodes{{
    {"1", "OptDelLine"},
    {"2", "OptDelEmptyLine"},
    {"3", "OptDelNullLine"},
    {"4", "OptDelLineByLength"},
    {"5", "OptDelLast"},
    {"6", "OptDelLineInFile"},
}};
constexpr std::array<OptionCode, 3> kNewNameCodes{{
    {"1", "OptNewName(1)"},
    {"2", "OptNewName(2)"},
    {"3", "OptNewName(3)"},
}};
constexpr std::array<OptionCode, 4> kDelColumnModeCodes{{
    {"1", "OptDelColumnMode(1)"},
    {"2", "OptDelColumnMode(2)"},
    {"3", "OptDelColumnMode(3)"},
    {"4", "OptDelColumnMode(4)"},
}};

struct SettingKey {
  const char* section;
  const char* key;
  Stored kind;
  // The control, or for a group the base of its indexed names
  // ("OptSplitMode") or, coded, the member selected by any other text.
  const char* control;
  // The text a missing key reads as; null: the control's current text.
  const char* missing;
  std::span<const OptionCode> codes = {};
};

constexpr const char* kCommand = "Command";
constexpr const char* kControls = "Controls";

// In the order of the restore.
const std::array<SettingKey, 37> kKeys{{
    {kCommand, "Command", Stored::kOperation, "OptCommand", "0"},
    {kControls, "OptInsert", Stored::kOptInsert, "OptInsert", "2"},
    {kControls, "txtDelKey", Stored::kText, "txtDelKey", ""},
    {kControls, "txtSearchKey", Stored::kText, "txtSearchKey", ""},
    {kControls, "TxtDelLineKeyCount", Stored::kText, "TxtDelLineKeyCount", "1"},
    {kControls, "txtSearchCount", Stored::kText, "txtSearchCount", "1"},
    {kControls, "txtDelLinesStart", Stored::kText, "txtDelLinesStart", "1"},
    {kControls, "txtDelLinesEnd", Stored::kText, "txtDelLinesEnd", "1"},
    {kControls, "txtLineHead", Stored::kText, "txtLineHead", ""},
    {kControls, "txtLineTail", Stored::kText, "txtLineTail", ""},
    {kControls, "txtNewName", Stored::kText, "txtNewName", ""},
    {kControls, "CmbLineHeader", Stored::kList, "CmbLineHeader", "0"},
    {kControls, "txtLines", Stored::kText, "txtLines", ""},
    {kControls, "ChkHeaderName", Stored::kCheck, "ChkHeaderName", "0"},
    {kControls, "ChkTxtCompare", Stored::kCheck, "ChkTxtCompare", "0"},
    {kControls, "CmbReplaceN", Stored::kText, "CmbReplaceN", ""},
    {kControls, "txtReplaceOld", Stored::kText, "txtReplaceOld", ""},
    {kControls, "txtReplaceNew", Stored::kText, "txtReplaceNew", ""},
    {kControls, "chkReplaceCompare", Stored::kCheck, "chkReplaceCompare", "0"},
    {kControls, "txtColumn1", Stored::kText, "txtColumn1", "1"},
    {kControls, "txtColumn2", Stored::kText, "txtColumn2", "3"},
    {kControls, "txtSplitFilesCount", Stored::kText, "txtSplitFilesCount", ""},
    {kControls, "CmbDelCondition", Stored::kList, "CmbDelCondition", "1"},
    {kControls, "CmbDelTxtCompare", Stored::kList, "CmbDelTxtCompare", "0"},
    {kControls, "CmbNewNameMaskLength", Stored::kList, "CmbNewNameMaskLength", "1"},
    {kControls, "ChkSplitOutSubFolder", Stored::kCheck, "ChkSplitOutSubFolder", "0"},
    {kControls, "txtHeadLines", Stored::kText, "txtHeadLines", nullptr},
    {kControls, "Cmbdellinebylength", Stored::kList, "CmbDelLineByLength", "0"},
    {kControls, "OptDelLine", Stored::kCodedOption, "OptDelLineByStr", "1", kDelLineCodes},
    {kControls, "OptLineHeader", Stored::kNonZeroOption, "OptLineHeader", "1"},
    {kControls, "OptSplitMode", Stored::kNonZeroOption, "OptSplitMode", "1"},
    {kControls, "OptNewName", Stored::kCodedOption, "OptNewName(0)", "1", kNewNameCodes},
    {kControls, "OptDelColumnMode", Stored::kCodedOption, "OptDelColumnMode(0)", "0",
     kDelColumnModeCodes},
    {kControls, "txtDelLinebyLength", Stored::kText, "txtDelLinebyLength", ""},
    {kControls, "txtDelLastLine", Stored::kText, "txtDelLastLine", "10"},
    {kControls, "ChkSpecialChar", Stored::kSpecialChars, "ChkSpecialChar", ""},
    {kControls, "KeepBackup", Stored::kMenuCheck, "mnuKeepBackup", "1"},
}};

std::string Indexed(const char* base, int index) { return IndexedName(base, index).toStdString(); }

// A stored number: decimal digits with an optional sign and blanks around.
// Anything else, or a value beyond 32 bits, is none: the key then counts as
// missing, since the program never writes such a value.
std::optional<int> StoredNumber(const QString& text) {
  const std::optional<std::int32_t> number = ToInt32(text.toStdU16String());
  if (!number) return std::nullopt;
  return *number;
}

int NumberOrDefault(const QString& text, const SettingKey& key) {
  return StoredNumber(text).value_or(QString::fromLatin1(key.missing).toInt());
}

QString Number(int value) { return QString::number(value); }

}  // namespace

void Form1::RestoreSettings() {
  for (const SettingKey& key : kKeys) {
    const QString section = QString::fromLatin1(key.section);
    const QString name = QString::fromLatin1(key.key);
    const QString missing = key.missing != nullptr
                                ? QString::fromLatin1(key.missing)
                                : QString::fromStdU16String(settings_.Text(key.control));
    const QString text = store_->Read(section, name, missing);
    switch (key.kind) {
      case Stored::kOperation: {
        const int index = NumberOrDefault(text, key);
        settings_.SetChecked(Indexed(key.control, index >= 1 && index < kPanelCount ? index : 0),
                             true);
        break;
      }
      case Stored::kOptInsert: {
        const int index = NumberOrDefault(text, key);
        settings_.SetChecked(Indexed(key.control, index >= 0 && index <= 2 ? index : 2), true);
        break;
      }
      case Stored::kText:
        settings_.SetText(key.control, text.toStdU16String());
        break;
      case Stored::kList: {
        auto* list = qobject_cast<QComboBox*>(settings_.Control(key.control));
        if (list == nullptr) break;
        // A drop-down list always has a selection here: an index outside
        // the list, -1 among them, is the key's default.
        int index = NumberOrDefault(text, key);
        if (index < 0 || index >= list->count()) index = QString::fromLatin1(key.missing).toInt();
        {
          const QSignalBlocker once(list);
          list->setCurrentIndex(index);
        }
        OnListChosen(QString::fromLatin1(key.control));
        break;
      }
      case Stored::kCheck: {
        const int state = NumberOrDefault(text, key);
        settings_.SetChecked(key.control, state == 1);
        break;
      }
      case Stored::kCodedOption: {
        const char* selected = key.control;
        for (const OptionCode& code : key.codes) {
          if (text == QLatin1String(code.code)) selected = code.option;
        }
        settings_.SetChecked(selected, true);
        break;
      }
      case Stored::kNonZeroOption:
        settings_.SetChecked(Indexed(key.control, NumberOrDefault(text, key) != 0 ? 1 : 0), true);
        break;
      case Stored::kSpecialChars:
        // Only checks: the boxes start unchecked.
        for (int box = 0; box < 2; ++box) {
          if (text.contains(QString::number(box)))
            settings_.SetChecked(Indexed(key.control, box), true);
        }
        break;
      case Stored::kMenuCheck:
        // A backup is what keeps a run undoable: only the user's own "0"
        // turns it off.
        if (auto* item = findChild<QAction*>(QString::fromLatin1(key.control))) {
          item->setChecked(NumberOrDefault(text, key) != 0);
        }
        break;
    }
  }
}

void Form1::SaveSettings() {
  for (const SettingKey& key : kKeys) {
    QString value;
    switch (key.kind) {
      case Stored::kOperation: {
        int selected = 0;
        while (selected < kPanelCount && !settings_.Checked(Indexed(key.control, selected))) {
          ++selected;
        }
        value = Number(selected < kPanelCount ? selected : 0);
        break;
      }
      case Stored::kOptInsert:
        value = settings_.Checked(Indexed(key.control, 1))   ? u"1"_s
                : settings_.Checked(Indexed(key.control, 2)) ? u"2"_s
                                                             : u"0"_s;
        break;
      case Stored::kText:
        value = QString::fromStdU16String(settings_.Text(key.control));
        break;
      case Stored::kList:
        value = Number(settings_.SelectedIndex(key.control));
        break;
      case Stored::kCheck:
        value = Number(settings_.Checked(key.control) ? 1 : 0);
        break;
      case Stored::kCodedOption:
        value = u"0"_s;
        for (const OptionCode& code : key.codes) {
          if (settings_.Checked(code.option)) value = QString::fromLatin1(code.code);
        }
        break;
      case Stored::kNonZeroOption:
        value = Number(settings_.Checked(Indexed(key.control, 1)) ? 1 : 0);
        break;
      case Stored::kSpecialChars:
        for (int box = 0; box < 2; ++box) {
          if (settings_.Checked(Indexed(key.control, box))) value += QString::number(box);
        }
        break;
      case Stored::kMenuCheck:
        if (auto* item = findChild<QAction*>(QString::fromLatin1(key.control))) {
          value = Number(item->isChecked() ? 1 : 0);
        }
        break;
    }
    store_->Write(QString::fromLatin1(key.section), QString::fromLatin1(key.key), value);
  }
  store_->Flush();
}

}  // namespace kelvaro::ui
