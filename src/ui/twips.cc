/*
 * Turns twip measures into widget geometry, reading the DPI anew at each call.
 */
#include "ui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kelvaro::ui {

int TwipsToPixels(int twips) {
  // Used as long as no primary screen exists.
  qreal dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  // At 96 dpi, 100 twips come to 6.67 and round to 7 pixels.
  return qRound(twips * dpi / 1440.0);
}

void PlaceTwips(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                      TwipsToPixels(height));
}

void PlaceTwips(QWidget* widget, int left, int top) {
  widget->move(TwipsToPixels(left), TwipsToPixels(top));
  widget->resize(widget->sizeHint());
}

void GrowToContent(QWidget* widget) {
  const QSize needed = widget->sizeHint();
  // Width and height are compared separately, so one can grow alone.
  widget->resize(qMax(widget->width(), needed.width()), qMax(widget->height(), needed.height()));
}

}  // namespace kelvaro::ui
