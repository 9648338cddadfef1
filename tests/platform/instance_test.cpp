// The single-instance check: two real processes on one runtime folder, and
// the refusal of a peer of another user in process.
#include "platform/InstanceChecker.h"
#include "platform/WindowActivation.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qinst-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Starts the listening side and waits for its "ready".
  void StartListener(QProcess& p) {
    p.start(INSTANCE_PEER, {"listen", QString::fromStdString(dir_), kName});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(p.waitForReadyRead(10000));
    ASSERT_EQ(p.readLine().trimmed().toStdString(), "ready");
  }
  int Send(const QString& arg, const QString& cwd = {}) {
    QProcess p;
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    QStringList args{"send", QString::fromStdString(dir_), kName};
    if (!arg.isNull()) args << arg;
    p.start(INSTANCE_PEER, args);
    if (!p.waitForFinished(15000)) return -1;
    return p.exitCode();
  }
  static std::string NextLine(QProcess& p) {
    while (!p.canReadLine())
      if (!p.waitForReadyRead(10000)) return "<timeout>";
    return p.readLine().trimmed().toStdString();
  }

  static inline const QString kName = "A78BA029-test-user";
  std::string dir_;
};

TEST_F(InstanceTest, SecondProcessHandsOverAbsolutePathAndLinks) {
  QProcess first;
  StartListener(first);
  std::filesystem::create_directory(dir_ + "/sub");
  EXPECT_EQ(Send("lists/a b.qns", QString::fromStdString(dir_ + "/sub")), 0);
  EXPECT_EQ(NextLine(first), "arg=" + dir_ + "/sub/lists/a b.qns token=");
  // A link is passed as written; no argument arrives as an empty one.
  EXPECT_EQ(Send("QUARNEL:M1L2"), 0);
  EXPECT_EQ(NextLine(first), "arg=QUARNEL:M1L2 token=");
  EXPECT_EQ(Send(QString()), 0);
  EXPECT_EQ(NextLine(first), "arg= token=");
  EXPECT_EQ(Send("quit"), 0);
  ASSERT_TRUE(first.waitForFinished(10000));
  // Nobody listens any more: the next start finds no one to hand over to.
  EXPECT_EQ(Send("x"), 3);
}

TEST_F(InstanceTest, DeadSocketIsTakenOver) {
  CInstanceChecker probe(kName.toStdString(), dir_, getuid());
  // A socket file that nobody listens on, as a crashed run leaves it.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                probe.socket_path().c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(probe.socket_path()));

  QProcess first;
  StartListener(first);
  EXPECT_EQ(Send("quit"), 0);
  EXPECT_TRUE(first.waitForFinished(10000));
}

TEST_F(InstanceTest, PeerOfAnotherUserIsRefused) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // The listener expects another uid, so our own connection counts as a
  // stranger's.
  CInstanceChecker listener(kName.toStdString(), dir_, getuid() + 1);
  ASSERT_TRUE(listener.Lock(1000));
  int received = 0;
  ASSERT_TRUE(listener.Listen([&](const InstanceHandover&) { ++received; }));
  listener.Unlock();

  std::atomic<int> result{-1};
  std::thread client([&] {
    CInstanceChecker sender(kName.toStdString(), dir_, getuid());
    result = sender.HandOver({"/x", ""}, 2000) ? 1 : 0;
  });
  QElapsedTimer t;
  t.start();
  while (result < 0 && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  client.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received, 0);
}

TEST(InstanceNames, NameAndHandoverArgument) {
  EXPECT_EQ(MakeInstanceName("dom", "ann"),
            "A78BA029-0512-4c23-A6D2-073CB0F2D143-dom-ann");
  // Each part is cut to 64 bytes; a slash cannot make a folder.
  std::string long_part(100, 'x');
  EXPECT_EQ(MakeInstanceName(long_part, "a/b"),
            "A78BA029-0512-4c23-A6D2-073CB0F2D143-" + std::string(64, 'x') +
                "-a_b");
  EXPECT_EQ(MakeHandoverArgument("quarnel:M1L2", "/w"), "quarnel:M1L2");
  EXPECT_EQ(MakeHandoverArgument("Quarnel://h/L1", "/w"), "Quarnel://h/L1");
  EXPECT_EQ(MakeHandoverArgument("../x.qns", "/w/d"), "/w/x.qns");
  EXPECT_EQ(MakeHandoverArgument("/abs/y.qnr", "/w"), "/abs/y.qnr");
  EXPECT_EQ(MakeHandoverArgument("", "/w"), "");
}

// The click time a window manager weighs against focus stealing, out of
// the startup id an X11 launcher gives.
TEST(WindowActivation, TimeOfAStartupId) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"xfce4-panel-1234-host-quarnel_TIME5678901", 5678901},
      {"a_TIME1_TIME42", 42},
      {"gnome-shell/quarnel/2-0-host_TIME", 0},
      {"no-time-here", 0},
      {"x_TIME12ab", 0},
      {"x_TIME99999999999", 0},  // beyond 32 bits
      {"", 0},
  };
  for (const auto& [id, time] : cases) EXPECT_EQ(StartupIdTime(id), time) << id;
}

}  // namespace
