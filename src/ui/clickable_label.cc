/*
 * A left press arms the label, and the release that follows emits clicked() only if it is the left
 * button's and still inside the label.
 */
#include "ui/clickable_label.h"

#include <QMouseEvent>

namespace kelvaro::ui {

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  // Emitted last, so no member is touched after the connected slots run.
  if (click) emit clicked();
}

}  // namespace kelvaro::ui
