// What the screenshot tests of windows and dialogs share: taking a picture
// into the screenshot folder, and counting the colours a widget shows in it.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "tests/support/screenshot.h"

namespace qtest {

// Shows w, lets it paint for settle_ms, grabs it and saves "<name>.png".
inline QImage photograph(QWidget& w, const char* name, int settle_ms = 100) {
  return test_support::photograph(w, QString(name) + ".png", settle_ms);
}

// Distinct colours inside r of w (all of w when r is null), in an image of
// top: a drawn control has many.
inline int colours_in(const QImage& image, QWidget* top, QWidget* w, QRect r = {}) {
  std::set<QRgb> seen;
  if (r.isNull()) r = QRect(QPoint(0, 0), w->size());
  r.translate(w->mapTo(top, QPoint(0, 0)));
  r = r.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// Pixels inside r of image (its own coordinates) within tol of c in each
// of red, green and blue.
inline int count_near(const QImage& image, const QRect& r, const QColor& c,
                      int tol) {
  int n = 0;
  for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
    for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x) {
      const QColor p = image.pixelColor(x, y);
      n += std::abs(p.red() - c.red()) <= tol &&
           std::abs(p.green() - c.green()) <= tol &&
           std::abs(p.blue() - c.blue()) <= tol;
    }
  return n;
}

}  // namespace qtest
