// The quarnel program ended by a signal while a start-up box is open (the
// account wizard of a first start, or the report of a checkpoint that could
// not be recovered, shown before the main loop runs): it ends as at Exit,
// with its settings written and the shutdown logged.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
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
  bool recovery_box;  // else the wizard
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class ProgramQuit : public ::testing::TestWithParam<Ending> {};

TEST_P(ProgramQuit, EndsAsAtExitWithTheStartUpBoxOpen) {
  wipe_profile();
  if (GetParam().recovery_box) {
    fs::path user = fs::path(std::getenv("XDG_DATA_HOME")) / "Quarnel";
    fs::create_directories(user);
    std::ofstream(user / "M1L99.qna") << "<list id=\"L99\" serverid=\"M1\"><history>";
  }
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
  // The box is up soon after.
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
                         ::testing::Values(Ending{SIGTERM, "SIGTERM_wizard", false},
                                           Ending{SIGHUP, "SIGHUP_wizard", false},
                                           Ending{SIGINT, "SIGINT_wizard", false},
                                           Ending{SIGTERM, "SIGTERM_recovery", true},
                                           Ending{SIGHUP, "SIGHUP_recovery", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
