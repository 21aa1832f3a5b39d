/*
 * Reads and writes a window's controls by name, for callers that know only names and UTF-16 text.
 * Each access goes through Require, which takes the widget from the cache or searches the tree for
 * it, and then qobject_cast finds the Qt class that decides which property is meant. The cache is
 * filled by const readers too.
 */
#include "ui/widget_settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include "operations/unknown_control.h"

namespace kelvaro::ui {
namespace {

QString ControlName(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

QWidget* WidgetSettings::Control(std::string_view name) const {
  const QString key = ControlName(name);
  auto found = found_.constFind(key);
  // A QPointer turns null when its widget is destroyed, so a stale entry fails this test; the tree
  // is searched again and insert replaces the entry.
  if (found != found_.constEnd() && !found->isNull()) return found->data();
  QWidget* control = root_->findChild<QWidget*>(key);
  // A miss is not kept, so a control created later under this name is still found.
  if (control != nullptr) found_.insert(key, control);
  return control;
}

QWidget* WidgetSettings::Require(std::string_view name) const {
  QWidget* control = Control(name);
  // UnknownControl aborts, so callers use the result without a null check.
  if (control == nullptr) UnknownControl(name);
  return control;
}

std::u16string WidgetSettings::Text(std::string_view control) const {
  QWidget* widget = Require(control);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    text = edit->text();
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    text = combo->currentText();
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
    text = box->toPlainText();
    // The box separates lines with LF alone: "a\nb" is returned as "a\r\nb".
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    text = button->text();
  } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
    text = frame->title();
  }
  return text.toStdU16String();
}

void WidgetSettings::SetText(std::string_view control, std::u16string_view text) {
  QWidget* widget = Require(control);
  const QString value = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (combo->isEditable()) combo->setEditText(value);
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
    box->setPlainText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
    frame->setTitle(value);
  }
}

void WidgetSettings::AppendText(std::string_view control, std::u16string_view text) {
  QWidget* widget = Require(control);
  if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
    // Inserting at the end costs only the new text, where setting the whole
    // text again would copy what the box holds at each chunk. The cursor
    // turns CR LF into one line break as setPlainText does.
    // As after setPlainText, nothing is kept for undo: an undo step per
    // chunk would hold the result a second time.
    QTextDocument* document = box->document();
    // Put back after the insertion, so a box that had undo switched off keeps it off.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    // A separate cursor, so the place of the user's own cursor does not decide where the text
    // lands.
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    document->setUndoRedoEnabled(undo);
    return;
  }
  SetText(control, Text(control) + std::u16string(text));
}

bool WidgetSettings::Checked(std::string_view control) const {
  auto* button = qobject_cast<QAbstractButton*>(Require(control));
  // A plain push button is a QAbstractButton too, but not checkable, and so reads as unchecked.
  return button != nullptr && button->isCheckable() && button->isChecked();
}

void WidgetSettings::SetChecked(std::string_view control, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Require(control));
  if (button != nullptr && button->isCheckable()) button->setChecked(checked);
}

int WidgetSettings::SelectedIndex(std::string_view control) const {
  auto* combo = qobject_cast<QComboBox*>(Require(control));
  // A combo box with nothing selected gives -1 as well.
  return combo != nullptr ? combo->currentIndex() : -1;
}

bool WidgetSettings::Enabled(std::string_view control) const {
  // Qt sets this attribute when the widget itself is disabled; isEnabled() would also be false
  // under a disabled parent.
  return !Require(control)->testAttribute(Qt::WA_ForceDisabled);
}

void WidgetSettings::SetEnabled(std::string_view control, bool enabled) {
  Require(control)->setEnabled(enabled);
}

}  // namespace kelvaro::ui
