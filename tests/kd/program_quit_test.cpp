// The quarnel program ended by a signal while its start-up box (the
// account wizard of a first start) is open: it ends as at Exit, with its
// settings written and the shutdown logged.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string event_log() {
  std::string all;
  fs::path dir = fs::path(std::getenv("XDG_DATA_HOME")) / "Quarnel";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().find("-log-") == std::string::npos) continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

// The single-instance socket: the program listens once it has started.
bool listening() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(std::getenv("XDG_RUNTIME_DIR"), ec))
    if (e.is_socket(ec)) return true;
  return false;
}

void wipe_profile() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(std::getenv("XDG_RUNTIME_DIR"), ec))
    fs::remove_all(e.path(), ec);
  fs::remove_all(fs::path(std::getenv("XDG_DATA_HOME")) / "Quarnel", ec);
  fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "ZEK Software", ec);
}

struct Ending {
  int signal;
  const char* name;
};

class ProgramQuit : public ::testing::TestWithParam<Ending> {};

TEST_P(ProgramQuit, EndsAsAtExitWithTheWizardOpen) {
  wipe_profile();
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarnel-no-bus");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QUARNEL_PROGRAM, {});
  ASSERT_TRUE(program.waitForStarted(5000));
  for (int i = 0; i < 150 && !listening(); ++i) QTest::qWait(100);
  ASSERT_TRUE(listening());
  // The first start's wizard comes up once the loop runs.
  QTest::qWait(1000);
  ASSERT_EQ(program.state(), QProcess::Running);
  fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "ZEK Software" / "Quarnel.conf";
  fs::remove(settings);

  ::kill(static_cast<pid_t>(program.processId()), GetParam().signal);
  bool ended = program.waitForFinished(15000);
  if (!ended) program.kill();
  ASSERT_TRUE(ended) << "still running after " << GetParam().name;
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  std::string log = event_log();
  EXPECT_NE(log.find("asked to end by a signal"), std::string::npos) << log;
  EXPECT_NE(log.find("shutdown"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(settings));  // written on the way out
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramQuit,
                         ::testing::Values(Ending{SIGTERM, "SIGTERM"}, Ending{SIGHUP, "SIGHUP"},
                                           Ending{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
