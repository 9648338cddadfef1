// The list server against slow, idle and greedy clients on 127.0.0.1: they
// hold sockets, not the threads that answer everyone else, and what one
// connection may make the server hold is bounded and then closed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/server/harness.h"

using qtest::request;
using qtest::XmlNode;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kUser = "alice@example.com";
const std::string kPassword = "pw-alice";

using qtest::connect_to;

// Whether the server closed the socket within `ms` (reads and drops what it
// sent first).
bool closed_within(int fd, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (poll(&p, 1, std::max(1, left)) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

// Sends `total` bytes made by `fill` until the server stops taking them;
// answers how many it took (the send blocks at most a second at a time).
std::size_t push(int fd, std::size_t total, char fill) {
  timeval tv{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string block(1 << 16, fill);
  std::size_t sent = 0;
  while (sent < total) {
    ssize_t n = send(fd, block.data(), std::min(block.size(), total - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

class Hostile : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra) {
    server_ = std::make_unique<qtest::ServerProcess>(dir_.file("lists.db"), std::move(extra));
    ASSERT_TRUE(server_->start());
    server_->add_user(kUser, kPassword);
  }

  // A normal client's 20 requests, each on its own connection: the slowest
  // answer in milliseconds (a failed one counts as an hour).
  long slowest_of_20() {
    long worst = 0;
    for (int i = 0; i < 20; ++i) {
      auto t0 = Clock::now();
      httplib::Client cli("127.0.0.1", server_->port());
      cli.set_connection_timeout(5, 0);
      cli.set_read_timeout(5, 0);
      auto res = cli.Post(server_->path().c_str(),
                          request(kUser, kPassword, "<getserverinfo mark=\"1\"/>"), "text/xml");
      long ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
      if (!res || res->body.find("result=\"OK\"") == std::string::npos) ms = 3600 * 1000;
      worst = std::max(worst, ms);
    }
    return worst;
  }

  qtest::TempDir dir_;
  std::unique_ptr<qtest::ServerProcess> server_;
};

TEST_F(Hostile, IdleAndSlowConnectionsDoNotStarveOthers) {
  // Few threads, so that holding one per connection would show at once.
  start({"--threads", "4", "--max-connections-per-ip", "1000", "--connection-timeout", "30"});
  std::vector<int> idle, slow;
  for (int i = 0; i < 200; ++i) idle.push_back(connect_to(server_->port()));
  for (int i = 0; i < 32; ++i) slow.push_back(connect_to(server_->port()));
  for (int fd : idle) ASSERT_GE(fd, 0);
  for (int fd : slow) ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    const std::string head = "POST /quarnel HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (std::size_t k = 0; !done; ++k) {
      for (int fd : slow) (void)!send(fd, &head[std::min(k, head.size() - 1)], 1, MSG_NOSIGNAL);
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  EXPECT_LT(slowest_of_20(), 1000);
  done = true;
  dribble.join();
  for (int fd : idle) close(fd);
  for (int fd : slow) close(fd);
}

TEST_F(Hostile, AConnectionMustBringItsRequestWholeInTime) {
  start({"--connection-timeout", "2"});
  // A byte every 300 ms never leaves the connection quiet, yet the request
  // is never whole: it is closed after the timeout, not left open.
  int fd = connect_to(server_->port());
  ASSERT_GE(fd, 0);
  auto t0 = Clock::now();
  bool closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    (void)!send(fd, "X", 1, MSG_NOSIGNAL);
    closed = closed_within(fd, 300);
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_TRUE(closed);
  EXPECT_GE(s, 1.5);
  EXPECT_LT(s, 5.0);
  close(fd);
  // A connection that says nothing at all (as a TLS client that never sends
  // its hello) goes the same way.
  fd = connect_to(server_->port());
  EXPECT_TRUE(closed_within(fd, 5000));
  close(fd);
  EXPECT_LT(slowest_of_20(), 1000);
}

// The one connection too many is answered 503 once it asks (see the crowd
// tests); one that says nothing is closed after the idle timeout.
TEST_F(Hostile, ConnectionsPerAddressAreLimited) {
  start({"--max-connections-per-ip", "8", "--idle-timeout", "1"});
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) held.push_back(connect_to(server_->port()));
  // The server has taken them all before the one too many.
  EXPECT_TRUE(qtest::wait_until([&] { return server_->open_connections() >= 8; }));
  int extra = connect_to(server_->port());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(closed_within(extra, 2000));
  close(extra);
  for (int fd : held) close(fd);
  EXPECT_TRUE(qtest::wait_until([&] { return server_->open_connections() == 0; }));
  EXPECT_LT(slowest_of_20(), 1000);
}

// Each greedy request: the server closes the connection after a bounded part
// of it, and its memory stays under a bound.
TEST_F(Hostile, GreedyRequestsAreCutOffAndCostLittleMemory) {
  start({"--max-body", "65536"});
  const std::size_t kGiB = std::size_t{1} << 30;
  const long kBoundKib = 64 * 1024;  // the server's whole resident memory
  struct Case {
    const char* label;
    std::string head;
    char fill;
  } cases[] = {
      {"endless header lines", "POST /quarnel HTTP/1.1\r\nHost: x\r\n", 'h'},
      {"1 GiB body after 413",
       "POST /quarnel HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kGiB) + "\r\n\r\n",
       'b'},
      {"1 GiB request line", "POST /", 'l'},
      {"chunked body beyond the limit",
       "POST /quarnel HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n", 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int fd = connect_to(server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL), ssize_t(c.head.size()));
    std::size_t taken;
    if (c.fill == 'h') {
      // Header lines, each short, without end.
      std::string lines;
      for (int i = 0; i < 4096; ++i) lines += "X-Pad-" + std::to_string(i) + ": 0123456789abcdef\r\n";
      timeval tv{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      taken = 0;
      while (taken < kGiB) {
        ssize_t n = send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        taken += static_cast<std::size_t>(n);
      }
    } else {
      taken = push(fd, kGiB, c.fill);
    }
    // The server stopped reading long before the end; what it took sits in
    // socket buffers at most.
    EXPECT_LT(taken, std::size_t{64} << 20);
    EXPECT_TRUE(closed_within(fd, 3000));
    close(fd);
    long rss = server_->peak_resident_kib();
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, kBoundKib) << "peak resident KiB";
  }
  EXPECT_LT(slowest_of_20(), 1000);
}

// A big list is written out as it is read: eight clients fetching it at once
// cost the server about one list's size, not eight.
TEST_F(Hostile, BigListAnswersStream) {
  start({"--max-connections-per-ip", "100"});
  auto post = [&](const std::string& ops) {
    return qtest::parse_xml(server_->post(request(kUser, kPassword, ops)));
  };
  XmlNode r = post("<postlist mark=\"1\"><user name=\"alice@example.com\" role=\"manager\"/>"
                   "<col id=\"TC1\">c</col></postlist>");
  std::string list = r.child("postlist_result")->child("postedlist")->at("id");
  ASSERT_FALSE(list.empty());
  // 48 updates of 1 MiB each.
  const std::string value(64 * 1024, 'v');
  for (int u = 0; u < 48; ++u) {
    std::string acts;
    for (int k = 0; k < 16; ++k)
      acts += "<val id=\"TR" + std::to_string(u * 16 + k + 1) + "C1\">" + value + "</val>";
    XmlNode a = post("<updatelist mark=\"1\" id=\"" + list + "\">" + acts + "</updatelist>");
    ASSERT_EQ(a.child("updatelist_result")->at("result"), "OK");
  }
  const long list_kib = 48 * 1024;
  long before = server_->peak_resident_kib();
  std::vector<std::thread> fetchers;
  std::vector<std::size_t> sizes(8);
  for (int i = 0; i < 8; ++i) {
    fetchers.emplace_back([&, i] {
      httplib::Client cli("127.0.0.1", server_->port());
      cli.set_read_timeout(60, 0);
      auto res = cli.Post(server_->path().c_str(),
                          request(kUser, kPassword, "<getlist mark=\"1\" id=\"" + list + "\"/>"),
                          "text/xml");
      if (res && res->body.size() > 12 && res->body.find("</response>", res->body.size() - 13) != std::string::npos)
        sizes[i] = res->body.size();
    });
  }
  for (auto& t : fetchers) t.join();
  for (std::size_t n : sizes) {
    EXPECT_GT(n, std::size_t(list_kib) * 1024);
    EXPECT_EQ(n, sizes[0]);
  }
  long growth = server_->peak_resident_kib() - before;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine: no bound holds.
  (void)growth;
#else
  EXPECT_LT(growth, list_kib) << "peak grew by " << growth << " KiB";
#endif
  RecordProperty("peak_growth_kib", std::to_string(growth));
}

}  // namespace
