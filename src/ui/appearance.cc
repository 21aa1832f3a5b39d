/*
 * Makes each value anew on every call and stores none. The font and the icon need a running
 * QApplication, for its font and for pixmaps.
 */
#include "ui/appearance.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace kelvaro::ui {

QString ApplicationTitle() { return QStringLiteral("Kelvaro"); }

QString VersionText() { return QStringLiteral(KELVARO_VERSION_TEXT); }

QString TitleWithVersion() { return ApplicationTitle() + QStringLiteral(" - ") + VersionText(); }

QString SupportPage() { return QStringLiteral(KELVARO_SUPPORT_PAGE); }

QFont ProgramFont() {
  QFont font = QApplication::font();
  // Changes a copy; the application's own font stays as it is.
  font.setPointSize(9);
  return font;
}

QIcon ProgramIcon() {
  // The picture of kelvaro.svg, the icon of the desktop's menu entry, on a
  // 64-unit grid.
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit grid to the pixmap: at size 16 the factor is 0.25, so the 2.5-unit outline
    // is 0.625 pixels wide.
    painter.scale(size / 64.0, size / 64.0);
    const QColor outline(0x3a, 0x4a, 0x5c);
    painter.setPen(QPen(outline, 2.5));
    painter.setBrush(QColor(0xdb, 0xe6, 0xf3));
    painter.drawRoundedRect(QRectF(18, 4, 38, 48), 3, 3);
    painter.setBrush(Qt::white);
    // Drawn second so that it covers the lower left of the tinted page.
    painter.drawRoundedRect(QRectF(8, 12, 38, 48), 3, 3);
    painter.setPen(QPen(QColor(0x2f, 0x7d, 0xd1), 3, Qt::SolidLine, Qt::RoundCap));
    const qreal ends[] = {39, 33, 39, 29};
    for (int line = 0; line < 4; ++line) {
      // The four lines lie at 23, 31, 39 and 47.
      const qreal y = 23 + 8 * line;
      painter.drawLine(QPointF(15, y), QPointF(ends[line], y));
    }
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace kelvaro::ui
