// The quarnel program itself: started in the test's temporary home, once
#include "tests/support/screenshot.h"
// on the X server (xvfb-run) and photographed, and twice at once to see a
#include "tests/support/screenshot.h"
// second start hand over to the first.
#include "tests/support/screenshot.h"
#include <signal.h>
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
#include <cstdlib>
#include "tests/support/screenshot.h"
#include <filesystem>
#include "tests/support/screenshot.h"
#include <fstream>
#include "tests/support/screenshot.h"
#include <set>
#include "tests/support/screenshot.h"
#include <sstream>
#include "tests/support/screenshot.h"
#include <string>
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
#include <QDir>
#include "tests/support/screenshot.h"
#include <QGuiApplication>
#include "tests/support/screenshot.h"
#include <QImage>
#include "tests/support/screenshot.h"
#include <QProcess>
#include "tests/support/screenshot.h"
#include <QScreen>
#include "tests/support/screenshot.h"
#include <QTest>
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
#include <gtest/gtest.h>
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
namespace {
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
std::string read_all(const std::string& path) {
#include "tests/support/screenshot.h"
  std::ifstream in(path);
#include "tests/support/screenshot.h"
  std::stringstream ss;
#include "tests/support/screenshot.h"
  ss << in.rdbuf();
#include "tests/support/screenshot.h"
  return ss.str();
#include "tests/support/screenshot.h"
}
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
// The event log's files of this home, joined.
#include "tests/support/screenshot.h"
std::string event_log() {
#include "tests/support/screenshot.h"
  std::string all;
#include "tests/support/screenshot.h"
  std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/Quarnel";
#include "tests/support/screenshot.h"
  std::error_code ec;
#include "tests/support/screenshot.h"
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
#include "tests/support/screenshot.h"
    if (e.path().filename().string().find("-log-") != std::string::npos)
#include "tests/support/screenshot.h"
      all += read_all(e.path().string());
#include "tests/support/screenshot.h"
  return all;
#include "tests/support/screenshot.h"
}
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
void start(QProcess& p, const QStringList& args, const char* platform) {
#include "tests/support/screenshot.h"
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#include "tests/support/screenshot.h"
  env.insert("QT_QPA_PLATFORM", platform);
#include "tests/support/screenshot.h"
  p.setProcessEnvironment(env);
#include "tests/support/screenshot.h"
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#include "tests/support/screenshot.h"
  p.start(QUARNEL_PROGRAM, args);
#include "tests/support/screenshot.h"
  ASSERT_TRUE(p.waitForStarted(5000));
#include "tests/support/screenshot.h"
}
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
// Ends a running program as a logout would, and waits for it.
#include "tests/support/screenshot.h"
int terminate(QProcess& p) {
#include "tests/support/screenshot.h"
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
#include "tests/support/screenshot.h"
  if (!p.waitForFinished(15000)) {
#include "tests/support/screenshot.h"
    p.kill();
#include "tests/support/screenshot.h"
    return -1;
#include "tests/support/screenshot.h"
  }
#include "tests/support/screenshot.h"
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
#include "tests/support/screenshot.h"
}
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
TEST(Program, ShowsMyListsOnTheScreen) {
#include "tests/support/screenshot.h"
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
#include "tests/support/screenshot.h"
  QScreen* screen = QGuiApplication::primaryScreen();
#include "tests/support/screenshot.h"
  QImage before = screen->grabWindow(0).toImage();
#include "tests/support/screenshot.h"
  QProcess first;
#include "tests/support/screenshot.h"
  start(first, {}, "xcb");
#include "tests/support/screenshot.h"
  // A loaded machine may take a while to map the window: wait for it, then
#include "tests/support/screenshot.h"
  // let it finish painting.
#include "tests/support/screenshot.h"
  QImage shot = before;
#include "tests/support/screenshot.h"
  for (int i = 0; i < 75 && shot == before; ++i) {
#include "tests/support/screenshot.h"
    QTest::qWait(200);
#include "tests/support/screenshot.h"
    shot = screen->grabWindow(0).toImage();
#include "tests/support/screenshot.h"
  }
#include "tests/support/screenshot.h"
  QTest::qWait(1000);
#include "tests/support/screenshot.h"
  shot = screen->grabWindow(0).toImage();
#include "tests/support/screenshot.h"
  EXPECT_TRUE(test_support::save_screenshot(shot, "program_my_lists.png"));
#include "tests/support/screenshot.h"
  EXPECT_NE(shot, before);  // a window appeared
#include "tests/support/screenshot.h"
  EXPECT_EQ(terminate(first), 0);
#include "tests/support/screenshot.h"
  std::string log = event_log();
#include "tests/support/screenshot.h"
  EXPECT_NE(log.find("Quarnel v1.0.15.1 startup - Release build 15"), std::string::npos);
#include "tests/support/screenshot.h"
  EXPECT_NE(log.find("shutdown"), std::string::npos);
#include "tests/support/screenshot.h"
}
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
TEST(Program, SecondStartHandsOverAndEnds) {
#include "tests/support/screenshot.h"
  QProcess first;
#include "tests/support/screenshot.h"
  start(first, {}, "offscreen");
#include "tests/support/screenshot.h"
  // Up and listening: the start is logged once the instance is claimed.
#include "tests/support/screenshot.h"
  for (int i = 0; i < 75 && event_log().find("startup") == std::string::npos; ++i)
#include "tests/support/screenshot.h"
    QTest::qWait(200);
#include "tests/support/screenshot.h"
  QTest::qWait(500);
#include "tests/support/screenshot.h"
  std::string cwd = std::string(std::getenv("HOME")) + "/work";
#include "tests/support/screenshot.h"
  std::filesystem::create_directories(cwd);
#include "tests/support/screenshot.h"
  for (const QStringList& args : {QStringList{}, QStringList{"lists/a b.qns"}}) {
#include "tests/support/screenshot.h"
    QProcess second;
#include "tests/support/screenshot.h"
    second.setWorkingDirectory(QString::fromStdString(cwd));
#include "tests/support/screenshot.h"
    start(second, args, "offscreen");
#include "tests/support/screenshot.h"
    ASSERT_TRUE(second.waitForFinished(15000));
#include "tests/support/screenshot.h"
    EXPECT_EQ(second.exitCode(), 0);
#include "tests/support/screenshot.h"
  }
#include "tests/support/screenshot.h"
  QTest::qWait(500);
#include "tests/support/screenshot.h"
  EXPECT_EQ(terminate(first), 0);
#include "tests/support/screenshot.h"
  std::string log = event_log();
#include "tests/support/screenshot.h"
  EXPECT_NE(log.find("another start asked for a window"), std::string::npos) << log;
#include "tests/support/screenshot.h"
  EXPECT_NE(log.find("another start handed over \"" + cwd + "/lists/a b.qns\""),
#include "tests/support/screenshot.h"
            std::string::npos) << log;
#include "tests/support/screenshot.h"
  // A bad command line is refused before anything starts.
#include "tests/support/screenshot.h"
  QProcess bad;
#include "tests/support/screenshot.h"
  start(bad, {"a", "b"}, "offscreen");
#include "tests/support/screenshot.h"
  ASSERT_TRUE(bad.waitForFinished(15000));
#include "tests/support/screenshot.h"
  EXPECT_EQ(bad.exitCode(), 2);
#include "tests/support/screenshot.h"
}
#include "tests/support/screenshot.h"

#include "tests/support/screenshot.h"
}  // namespace
#include "tests/support/screenshot.h"
