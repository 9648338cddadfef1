/*
 * Asks Qt for the double-click interval, using 400 ms when the answer is not positive.
 */
#include "platform/GuiMetrics.h"

#include <QGuiApplication>
#include <QStyleHints>

int double_click_time_ms() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    return 400;
  int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  return ms > 0 ? ms : 400;
}
