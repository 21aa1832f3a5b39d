// A label that reports a click of the left mouse button on it: the example
// label of the naming rule and the about box's link.
#pragma once

#include <QLabel>

namespace kelvaro::ui {

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace kelvaro::ui
