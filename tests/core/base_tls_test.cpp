#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/tls.h"
#include "tests/core/base_support.h"

namespace {

using base_test::MapConfig;
using base_test::ThreadRecord;
using base_test::TraceServer;
using base_test::TracerConfig;

TEST(Tls, RegisterUseAndEnd) {
  std::thread([] {
    EXPECT_EQ(current_tls(), nullptr);
    auto record = std::make_unique<Tls>();
    Tls* raw = record.get();
    EXPECT_STREQ(raw->errors().name(), "thread-local #-1");
    int index = begin_tls(std::move(record));
    EXPECT_EQ(current_tls_index(), index);
    EXPECT_EQ(&tls(), raw);
    EXPECT_EQ(get_tls(index), raw);
    EXPECT_EQ(&thread_errors(), &raw->errors());
    EXPECT_EQ(&thread_log(), &raw->log());
    end_tls();
    EXPECT_EQ(get_tls(index), nullptr);
    EXPECT_EQ(current_tls_index(), -1);
    try {
      tls();
      ADD_FAILURE() << "tls() after end_tls";
    } catch (const demand_error& e) {
      EXPECT_EQ(e.function(), "tls");
    }
    end_tls();  // not registered: nothing happens
  }).join();
}

TEST(Tls, SerialsGrow) {
  Tls a, b;
  EXPECT_LT(a.serial(), b.serial());
}

TEST(Tls, SecondBeginReusesTheRecord) {
  TraceServer server;
  ThreadRecord record(server);
  int again = begin_tls(std::make_unique<Tls>());
  EXPECT_EQ(again, record.index());
  EXPECT_TRUE(server.wait_for("re-using current tls " +
                              std::to_string(record.index()) + "\n"))
      << server.text();
}

TEST(Tls, WorkersLeaveRecordsForTheirOwner) {
  // Each worker registers, raises an error and ends without end_tls; the
  // owner reads the error through get_tls and frees the record.
  constexpr int kWorkers = 8;
  std::vector<int> slots(kWorkers, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&slots, i] {
      slots[i] = begin_tls(std::make_unique<Tls>());
      add_error(100 + i);
    });
  }
  for (auto& t : threads) t.join();
  std::set<int> distinct(slots.begin(), slots.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWorkers));
  for (int i = 0; i < kWorkers; ++i) {
    Tls* r = get_tls(slots[i]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->errors().last_code(), 100 + i);
    delete_tls(slots[i]);
    EXPECT_EQ(get_tls(slots[i]), nullptr);
  }
  EXPECT_EQ(get_tls(-1), nullptr);
  EXPECT_EQ(get_tls(100000), nullptr);
  delete_tls(100000);  // nothing there
}

TEST(TraceClientTest, OffDropsLinesWithoutGrowing) {
  TraceClient log;
  MapConfig none;
  log.configure(none);
  EXPECT_FALSE(log.tracing());
  EXPECT_EQ(log.server(), "localhost");
  EXPECT_EQ(log.reconnect_interval(), 30);
  EXPECT_EQ(log.keep_limit(), 4096);
  for (int i = 0; i < 1000; ++i) log << "line " << i << "\n";
  EXPECT_EQ(log.length(), 0u);
  EXPECT_EQ(log.kept(), 0u);
  log << "partial";
  EXPECT_EQ(log.length(), 7u);
}

TEST(TraceClientTest, SettingsAreCheckedAndCut) {
  struct Case {
    const char* port;
    const char* keep;
    const char* reconnect;
    int want_port, want_keep, want_reconnect;
  };
  const Case cases[] = {
      {"0", "-5", "-1", 0, 0, 0},
      {"70000", "10", "5", 0, 10, 5},
      {"-1", "4096", "30", 0, 4096, 30},
  };
  for (const Case& c : cases) {
    MapConfig cfg;
    cfg.put("Tracer", "Server", std::string(200, 'h'))
        .put("Tracer", "Port", c.port)
        .put("Tracer", "Keep", c.keep)
        .put("Tracer", "Reconnect", c.reconnect);
    TraceClient log;
    log.configure(cfg);
    EXPECT_EQ(log.server(), std::string(127, 'h'));
    EXPECT_EQ(log.port(), c.want_port);
    EXPECT_EQ(log.keep_limit(), c.want_keep);
    EXPECT_EQ(log.reconnect_interval(), c.want_reconnect);
  }
}

TEST(TraceClientTest, LinesGoOutWhole) {
  TraceServer server;
  {
    TraceClient log;
    TracerConfig cfg(server.port());
    log.configure(cfg);
    ASSERT_TRUE(log.connected());
    log << "core: first " << 1 << " ";
    EXPECT_EQ(server.text(), "");  // nothing for a partial line
    log << "and more\n" << "second" << TapeOp::endl << "third" << '\n';
    EXPECT_TRUE(server.wait_for("core: first 1 and more\nsecond\nthird\n"));
    log << "unfinished";
  }  // the destructor sends the unfinished line
  EXPECT_TRUE(server.wait_for("third\nunfinished")) << server.text();
}

TEST(TraceClientTest, KeepsBoundedTextWhileDownThenReportsLoss) {
  TraceServer server(false);  // bound, refusing connections
  TraceClient log;
  TracerConfig cfg(server.port(), 10, 0);
  log.configure(cfg);
  EXPECT_TRUE(log.tracing());
  EXPECT_FALSE(log.connected());
  log << "0123456789abcdefghijklmn\n";  // 25 bytes
  EXPECT_EQ(log.kept(), 10u);
  EXPECT_EQ(log.lost(), 15);
  server.listen();
  log << "\n";  // the next line finds the server back; it is lost too
  EXPECT_TRUE(log.connected());
  EXPECT_EQ(log.kept(), 0u);
  EXPECT_TRUE(server.wait_for(
      "0123456789\n\n-----\nTRACER WAS DOWN -- 16 CHARS LOST HERE\n-----\n\n"))
      << server.text();
  log << "after\n";
  EXPECT_TRUE(server.wait_for("-----\n\nafter\n"));
}

TEST(TraceClientTest, ReconnectsAtMostOncePerInterval) {
  TraceServer server(false);
  TraceClient log;
  TracerConfig cfg(server.port(), 100, 3600);
  log.configure(cfg);
  log << "one\n";  // first attempt is made at once and fails
  server.listen();
  log << "two\n";  // within the interval: no attempt
  EXPECT_FALSE(log.connected());
  EXPECT_EQ(log.kept(), 8u);
  EXPECT_EQ(server.connections(), 0);
}

TEST(TraceClientTest, ServerHangingUpDoesNotKillTheProgram) {
  auto server = std::make_unique<TraceServer>();
  server->set_hang_up(true);
  TraceClient log;
  TracerConfig cfg(server->port(), 50, 3600);
  log.configure(cfg);
  ASSERT_TRUE(log.connected());
  while (server->connections() == 0) std::this_thread::yield();
  server.reset();  // hung up and gone: reconnecting is refused
  // Writing to a closed peer raises SIGPIPE unless sends suppress it.
  std::string line(1000, 'p');
  line += '\n';
  for (int i = 0; i < 500 && log.connected(); ++i) {
    log << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(log.connected());
  EXPECT_LE(log.kept(), 50u);
  EXPECT_GT(log.lost(), 0);
}

// A bare listener on 127.0.0.1 that the test drives by hand.
class RawListener {
 public:
  RawListener(int backlog, int receive_buffer = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Accepted sockets inherit the buffer; a fixed one stops autotuning.
    if (receive_buffer > 0)
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                   sizeof receive_buffer);
    sockaddr_in sa = loopback(0);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    ::listen(m_fd, backlog);
  }
  ~RawListener() { ::close(m_fd); }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int port() const { return m_port; }
  static sockaddr_in loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    return sa;
  }
  // An accepted connection, -1 when none came within the time.
  int accept_within(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Reads fd until the peer closes it (or nothing arrives for 10 s) and
  // closes it; returns the byte count.
  static std::size_t drain(int fd) {
    std::size_t total = 0;
    char buf[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      ssize_t k = ::recv(fd, buf, sizeof buf, 0);
      if (k <= 0) break;
      total += static_cast<std::size_t>(k);
    }
    ::close(fd);
    return total;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// A listener whose accept queue is full drops further handshakes: on
// 127.0.0.1 that behaves like a host that never answers. Connecting must
// give up after the short time-out instead of the kernel's minutes.
TEST(TraceClientTest, UnansweredConnectGivesUpQuickly) {
  RawListener listener(0);
  int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = RawListener::loopback(listener.port());
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  pollfd p{probe, POLLOUT, 0};
  const bool answered = ::poll(&p, 1, 300) > 0;
  ::close(probe);
  if (answered) {
    ::close(filler);
    GTEST_SKIP() << "this kernel answers handshakes beyond the backlog";
  }

  const auto start = std::chrono::steady_clock::now();
  TraceClient log;
  TracerConfig cfg(listener.port());
  log.configure(cfg);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(log.connected());
  EXPECT_LT(waited, std::chrono::seconds(10));
  ::close(filler);
}

// A trace server that stops reading makes a send time out part-way
// through a line. Only the bytes that did not go out may be kept: after
// reconnecting, the server has received the line exactly once.
TEST(TraceClientTest, PartialSendKeepsOnlyTheUnsentBytes) {
  constexpr std::size_t kLine = std::size_t{16} << 20;  // beyond any buffer
  RawListener listener(8, 65536);
  MapConfig cfg;
  cfg.put("Tracer", "Server", "127.0.0.1")
      .put("Tracer", "Port", std::to_string(listener.port()))
      .put("Tracer", "Keep", std::to_string(2 * kLine))
      .put("Tracer", "Reconnect", "0");
  auto log = std::make_unique<TraceClient>();
  log->configure(cfg);
  ASSERT_TRUE(log->connected());
  const int stalled = listener.accept_within(5000);  // never read until later
  ASSERT_GE(stalled, 0);
  std::atomic<std::size_t> second{0};
  std::thread reader([&] {
    int fd = listener.accept_within(20000);
    if (fd >= 0) second = RawListener::drain(fd);
  });

  std::string line(kLine - 1, 'p');
  line += '\n';
  *log << line;
  EXPECT_TRUE(log->connected());
  EXPECT_EQ(log->kept(), 0u);
  EXPECT_EQ(log->lost(), 0);
  log.reset();  // closes the second connection
  reader.join();
  const std::size_t first = RawListener::drain(stalled);
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, kLine);
  EXPECT_EQ(first + second, kLine);
}

TEST(TraceClientTest, UnresolvableServerStaysDown) {
  MapConfig cfg;
  cfg.put("Tracer", "Server", "255.255.255.255").put("Tracer", "Port", "9");
  TraceClient log;
  log.configure(cfg);
  EXPECT_FALSE(log.connected());
  log << "x\n";
  EXPECT_EQ(log.kept(), 2u);
}

TEST(TraceClientTest, TimeAndLevels) {
  TraceClient log;
  log.put_time();
  // "[hh:mm:ss]"
  const std::string stamp = log.take();
  ASSERT_EQ(stamp.size(), 10u) << stamp;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const char want = "[00:00:00]"[i];
    if (want == '0')
      EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
    else
      EXPECT_EQ(stamp[i], want) << stamp;
  }
  struct Case {
    int level;
    const char* want;
  };
  const Case cases[] = {
      {0, "\n\x1b[0m"},
      {1, "\x1b[0m"},
      {2, "WARNING - \x1b[1;31m"},
      {3, "\x1b[1;32m"},
      {4, "\x1b[1;36m"},
      {5, "\x1b[0m"},
      {-1, "\x1b[0m"},
  };
  for (const Case& c : cases) {
    log.put_level(c.level);
    EXPECT_EQ(log.take(), c.want) << c.level;
  }
}

}  // namespace
