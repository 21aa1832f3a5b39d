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
  font.setPointSize(9);
  return font;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    const QRectF page(2.5 * unit, 1 * unit, 11 * unit, 14 * unit);
    painter.setPen(QPen(QColor(0x3a, 0x4a, 0x5c), unit));
    painter.setBrush(Qt::white);
    painter.drawRect(page);
    painter.setPen(QPen(QColor(0x2f, 0x7d, 0xd1), unit));
    for (int line = 0; line < 5; ++line) {
      const qreal y = (4 + 2.2 * line) * unit;
      const qreal right = line % 2 == 0 ? 11.5 : 9.5;
      painter.drawLine(QPointF(4.5 * unit, y), QPointF(right * unit, y));
    }
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace kelvaro::ui
