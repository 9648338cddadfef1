/*
 * Converts dialog units to pixels and computes rectangles for panes, controls and button rows, so
 * callers must apply the results to their widgets themselves. Bottom edges come from RectBottom,
 * top plus height, because QRect::bottom() is one less.
 */
#include "client/kd/ui/DialogLayout.h"

#include <QFontMetrics>
#include <QString>

DialogUnits DialogUnits::of(const QFontMetrics& metrics) {
  // The average width the desktop's dialogs have always used: the mean
  // advance of the 52 Latin letters, rounded.
  static const QString letters = QStringLiteral(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  DialogUnits u;
  // Dividing by 26 rather than 52 gives twice the mean, so adding 1 and halving rounds it: a total
  // of 338 gives 13, then 14, then 7 for a mean of 6.5.
  u.avg_width = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  u.height = metrics.height();
  if (u.avg_width <= 0) u.avg_width = 1;
  if (u.height <= 0) u.height = 1;
  return u;
}

QRect DialogUnits::rect(int x0, int y0, int w, int h) const {
  return QRect(x(x0), y(y0), x(w), y(h));
}

PaneFit FitPaneToText(const QRect& pane, int drawn_height) {
  PaneFit fit;
  fit.pane = pane;
  int d = drawn_height - pane.height();
  if (d > 0) {
    fit.pane.setHeight(drawn_height);
    fit.grow = d;
    fit.move_y = RectBottom(pane);
    fit.move_by = d;
  } else if (d <= -2) {
    int bottom = RectBottom(pane);
    fit.pane.setTop(pane.top() + (-d) / 2);
    fit.pane.setHeight(bottom - fit.pane.top());
  }
  return fit;
}

QRect CenterRectOn(const QRect& a, const QRect& b) {
  QRect r = a;
  r.moveTop((b.top() + RectBottom(b) - a.height()) / 2);
  return r;
}

std::vector<QRect> ButtonRow(int client_width, const QRect& reference, int n) {
  int w = reference.width();
  // The last button has no gap after it, hence the + 12: two buttons of 80 in a width of 300 start
  // at (300 - 184 + 12) / 2 = 64.
  int x = (client_width - n * (w + 12) + 12) / 2;
  std::vector<QRect> row;
  for (int i = 0; i < n; ++i, x += w + 12)
    row.emplace_back(x, reference.top(), w, reference.height());
  return row;
}
