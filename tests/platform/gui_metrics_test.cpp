/*
 * Checks the double-click time without a QGuiApplication, then with one.
 */
#include "platform/GuiMetrics.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

TEST(GuiMetrics, DoubleClickTime) {
  EXPECT_EQ(double_click_time_ms(), 400);
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  EXPECT_GT(double_click_time_ms(), 0);
}
