// The main of the desktop's test programs: HOME and the XDG folders in a
// temporary folder (settings, remembered answers and data never touch the
// user's), a QApplication (offscreen under CTest, xcb under xvfb-run)
// around the GoogleTest run, and a Tls record for the test thread.
#include <QApplication>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/tls.h"

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qn-kd-home-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 2;
  const std::string home = tmpl;
  for (const char* sub : {"config", "data", "runtime", "Documents"})
    std::filesystem::create_directories(home + "/" + sub);
  std::filesystem::permissions(home + "/runtime",
                               std::filesystem::perms::owner_all);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
  // Listing the tests (CTest's discovery) runs without the test's
  // environment: no display is needed then either.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int result;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    begin_tls(std::make_unique<Tls>());
    result = RUN_ALL_TESTS();
    end_tls();
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return result;
}
