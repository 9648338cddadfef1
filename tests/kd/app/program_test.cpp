// The quarnel program itself: started in the test's temporary home, once
// on the X server (xvfb-run) and photographed, and twice at once to see a
// second start hand over to the first.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/screenshot.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The event log's files of this home, joined.
std::string event_log() {
  std::string all;
  std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/Quarnel";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().find("-log-") != std::string::npos)
      all += read_all(e.path().string());
  return all;
}

// The single-instance socket: the program listens once it has started.
bool instance_socket() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::getenv("XDG_RUNTIME_DIR"), ec))
    if (e.is_socket(ec)) return true;
  return false;
}

void start(QProcess& p, const QStringList& args, const char* platform) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", platform);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QUARNEL_PROGRAM, args);
  ASSERT_TRUE(p.waitForStarted(5000));
}

// Ends a running program as a logout would, and waits for it.
int terminate(QProcess& p) {
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(15000)) {
    p.kill();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

TEST(Program, ShowsMyListsOnTheScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QScreen* screen = QGuiApplication::primaryScreen();
  QImage before = screen->grabWindow(0).toImage();
  QProcess first;
  start(first, {}, "xcb");
  // A loaded machine may take a while to map the window: wait for it, then
  // let it finish painting.
  QImage shot = before;
  for (int i = 0; i < 75 && shot == before; ++i) {
    QTest::qWait(200);
    shot = screen->grabWindow(0).toImage();
  }
  QTest::qWait(1000);
  shot = screen->grabWindow(0).toImage();
  EXPECT_TRUE(test_support::save_screenshot(shot, "program_my_lists.png"));
  EXPECT_NE(shot, before);  // a window appeared
  EXPECT_EQ(terminate(first), 0);
  std::string log = event_log();
  EXPECT_NE(log.find("Quarnel v1.0.15.1 startup - Release build 15"), std::string::npos);
  EXPECT_NE(log.find("shutdown"), std::string::npos);
}

TEST(Program, SecondStartHandsOverAndEnds) {
  QProcess first;
  start(first, {}, "offscreen");
  // Up and listening: the start is logged once the instance is claimed, and
  // its socket is there.
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return event_log().find("startup") != std::string::npos && instance_socket(); }, 15000));
  std::string cwd = std::string(std::getenv("HOME")) + "/work";
  std::filesystem::create_directories(cwd);
  for (const QStringList& args : {QStringList{}, QStringList{"lists/a b.qns"}}) {
    QProcess second;
    second.setWorkingDirectory(QString::fromStdString(cwd));
    start(second, args, "offscreen");
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
  }
  // The first has taken both hand-overs before it is ended.
  const std::string handed = "another start handed over \"" + cwd + "/lists/a b.qns\"";
  EXPECT_TRUE(QTest::qWaitFor([&] { return event_log().find(handed) != std::string::npos; },
                              15000));
  EXPECT_EQ(terminate(first), 0);
  std::string log = event_log();
  EXPECT_NE(log.find("another start asked for a window"), std::string::npos) << log;
  EXPECT_NE(log.find(handed), std::string::npos) << log;
  // A bad command line is refused before anything starts.
  QProcess bad;
  start(bad, {"a", "b"}, "offscreen");
  ASSERT_TRUE(bad.waitForFinished(15000));
  EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
