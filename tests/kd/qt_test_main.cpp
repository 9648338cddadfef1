// The main of the desktop's test programs: HOME and the XDG folders in a
// temporary folder (settings, remembered answers and data never touch the
// user's), a QApplication (offscreen under CTest, xcb under xvfb-run)
// around the GoogleTest run, and a Tls record for the test thread. With
// QUARNEL_TEST_QT6CT set to a qt6ct colour scheme's name and, after a
// colon, a font size ("darker", "darker:16") the desktop is qt6ct's with
// that scheme, Fusion and that font, as a desktop gives them.
#include <QApplication>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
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
  if (const char* desktop = ::getenv("QUARNEL_TEST_QT6CT"); desktop != nullptr && *desktop != 0) {
    const std::string spec = desktop;
    const size_t colon = spec.find(':');
    std::filesystem::create_directories(home + "/config/qt6ct");
    std::ofstream conf(home + "/config/qt6ct/qt6ct.conf");
    conf << "[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/" << spec.substr(0, colon)
         << ".conf\ncustom_palette=true\nstyle=Fusion\n";
    if (colon != std::string::npos)
      conf << "\n[Fonts]\ngeneral=\"Sans Serif," << spec.substr(colon + 1)
           << ",-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n";
    ::setenv("QT_QPA_PLATFORMTHEME", "qt6ct", 1);
  }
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
