// The main of the desktop's test programs: a QApplication (offscreen under
// CTest, xcb under xvfb-run) around the GoogleTest run, and a Tls record
// for the test thread.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "core/tls.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  begin_tls(std::make_unique<Tls>());
  int result = RUN_ALL_TESTS();
  end_tls();
  return result;
}
