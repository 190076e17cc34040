#pragma once
// A drag with the left button held, for the item views' drag-select: QTest's
// own mouse moves carry no button.

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include <vector>

// Presses at the first point of `path`, moves through the others with the
// button held and releases at the last one.
inline void DragWithButtonHeld(QWidget* widget, const std::vector<QPoint>& path) {
  if (path.empty()) return;
  QTest::mousePress(widget, Qt::LeftButton, {}, path.front());
  for (const QPoint& at : path) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  QTest::mouseRelease(widget, Qt::LeftButton, {}, path.back());
}
