// The journeys' main: a Qt core application for the driver's socket and
// processes around the GoogleTest run. Each journey makes its own profiles.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
