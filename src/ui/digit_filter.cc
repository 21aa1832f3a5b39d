/*
 * Swallows key presses on a box unless they pass the digit test. One filter object, created as a
 * child of the box and so deleted with it, watches the box itself and, for an editable combo box,
 * also the line edit inside. Events other than key presses go through untouched.
 */
#include "ui/digit_filter.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>

namespace kelvaro::ui {
namespace {

constexpr char16_t kBackspace = 8;

// Keys that move the focus or edit without typing a character.
bool TypesNoCharacter(const QKeyEvent& key) {
  if (key.text().isEmpty()) return true;
  // Tab and Delete can carry a control character as their text, so the test above may not catch
  // them; without these cases the digit test would swallow them.
  switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
      return true;
    default:
      return false;
  }
}

class TypedDigitsFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      // True stops the event in Qt, hence the negation.
      return !IsAcceptedDigitKey(*static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

bool IsAcceptedDigitKey(const QKeyEvent& key) {
  if (TypesNoCharacter(key)) return true;
  const QString text = key.text();
  if (text.size() != 1) return false;
  const char16_t c = text.front().unicode();
  return (c >= u'0' && c <= u'9') || c == kBackspace;
}

void AcceptTypedDigitsOnly(QWidget* box) {
  auto* filter = new TypedDigitsFilter(box);
  box->installEventFilter(filter);
  box->setAttribute(Qt::WA_InputMethodEnabled, false);
  box->setInputMethodHints(Qt::ImhDigitsOnly);
  // An editable combo box hands keys to its line edit, which may also get
  // them directly.
  if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit()) {
    combo->lineEdit()->installEventFilter(filter);
    combo->lineEdit()->setAttribute(Qt::WA_InputMethodEnabled, false);
    combo->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  }
}

}  // namespace kelvaro::ui
