/*
 * Paints the program's icons with QPainter into transparent pixmaps and gathers several sizes into
 * one QIcon, so the desktop can pick the size closest to what it shows. DrawBadge renders one size
 * of the status badge, DrawBadgeIcon repeats it over five sizes, and DrawTrayIcon chooses colour
 * and mark from the tray image. DrawWindowIcon draws its own rounded square with bars at three
 * sizes.
 */
#include "ui/status_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {

namespace {

QPixmap DrawBadge(int size, const QColor& fill, bool ready) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // All geometry scales with size: at 32 px the margin and outline are 2 px wide and the mark is 4
  // px wide.
  const qreal margin = size / 16.0;
  const QRectF disc(margin, margin, size - 2 * margin, size - 2 * margin);
  painter.setPen(QPen(fill.darker(160), size / 16.0));
  painter.setBrush(fill);
  painter.drawEllipse(disc);
  painter.setPen(QPen(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  if (ready) {
    QPainterPath tick;
    tick.moveTo(size * 0.28, size * 0.52);
    tick.lineTo(size * 0.44, size * 0.68);
    tick.lineTo(size * 0.72, size * 0.34);
    painter.drawPath(tick);
  } else {
    painter.drawLine(QPointF(size * 0.3, size * 0.5), QPointF(size * 0.7, size * 0.5));
  }
  return pixmap;
}

QIcon DrawBadgeIcon(const QColor& fill, bool ready) {
  QIcon icon;
  // Each pixmap is added at its own size.
  for (int size : {16, 22, 32, 48, 64}) icon.addPixmap(DrawBadge(size, fill, ready));
  return icon;
}

}  // namespace

QIcon DrawTrayIcon(controller::TrayImage image) {
  // Any image other than kReady gets the amber badge with a bar.
  return image == controller::TrayImage::kReady ? DrawBadgeIcon(QColor(40, 170, 60), true)
                                                : DrawBadgeIcon(QColor(230, 150, 20), false);
}

QIcon DrawWindowIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 80, 150));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    // Three rising bars: orders going out.
    painter.setBrush(Qt::white);
    const qreal bar = size / 6.0;
    for (int i = 0; i < 3; ++i) {
      // Bars are 30%, 50% and 70% of the size tall, each standing on 0.85 × size. At 48 px: width
      // 8, heights 14.4, 24 and 33.6, starting at x = 8.64 and stepping 12 px.
      const qreal height = size * (0.3 + 0.2 * i);
      painter.drawRect(QRectF(size * 0.18 + i * bar * 1.5, size * 0.85 - height, bar, height));
    }
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace ui
