// Screenshots of the desktop's windows for the tests under a real X
// server: saved as PNG into $QUARNEL_SCREENSHOT_DIR (the build's
// screenshots/ under CTest, screenshots/ in the working folder otherwise),
// the folder made when missing.
#ifndef QUARNEL_TESTS_SUPPORT_SCREENSHOT_H_
#define QUARNEL_TESTS_SUPPORT_SCREENSHOT_H_

#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTest>
#include <QWidget>

#include <set>

#include <gtest/gtest.h>

namespace test_support {

// Saves image as `file` ("grid_window.png") in the screenshot folder;
// false when it could not be written.
inline bool save_screenshot(const QImage& image, const QString& file) {
  const QString dir = qEnvironmentVariable("QUARNEL_SCREENSHOT_DIR", "screenshots");
  QDir().mkpath(dir);
  return image.save(dir + "/" + file);
}

// Shows w, lets it paint for settle_ms, grabs it and saves it as `file`.
inline QImage photograph(QWidget& w, const QString& file, int settle_ms = 100) {
  w.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(settle_ms);
  QImage image = w.grab().toImage();
  EXPECT_TRUE(save_screenshot(image, file));
  return image;
}

// Distinct colours inside area (clipped to the image): a drawn control has
// many, an empty or unpainted one a single colour.
inline int colours_in(const QImage& image, const QRect& area) {
  std::set<QRgb> seen;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_SCREENSHOT_H_
