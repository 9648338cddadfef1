// The list server under crowds and floods from many addresses of 127.0.0.0/8
// (each client socket is bound to its own source address before it
// connects): the owner still gets in, people behind one address are served,
// and the memory requests may take is bounded in all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/server/harness.h"

using qtest::request;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kOwner = "owner@example.com";
const std::string kOwnerPassword = "pw-owner-Zq7vX";
const std::string kInfo = "<getserverinfo mark=\"1\"/>";

long ms_since(Clock::time_point t0) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// A TCP connection to the server from a given source address.
int connect_from(const std::string& source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Answer {
  int status = 0;  // 0: no answer (reset, closed or timed out)
  std::string head, body;
  std::string header(const std::string& name) const {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string key = "\r\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    auto at = lower.find(key);
    if (at == std::string::npos) return {};
    auto start = head.find_first_not_of(' ', at + key.size());
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// Reads an answer until the server closes, or `ms` pass.
Answer read_answer(int fd, int ms) {
  std::string got;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  char buf[16384];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  Answer a;
  auto split = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.", 0) != 0 || split == std::string::npos) return a;
  a.status = std::atoi(got.c_str() + 9);
  a.head = got.substr(0, split);
  a.body = got.substr(split + 4);
  return a;
}

// One request on its own connection from `source`, given extra header lines.
Answer post_from(const std::string& source, int port, const std::string& body,
                 const std::string& headers = "", int ms = 5000) {
  int fd = connect_from(source, port);
  if (fd < 0) return {};
  std::string text = "POST /quarnel HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                     headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                     body;
  // A server that makes the body wait its turn stops reading it meanwhile.
  timeval tv{std::max(5, ms / 1000), 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  qtest::send_all(fd, text);
  Answer a = read_answer(fd, ms);
  close(fd);
  return a;
}

bool access_ok(const Answer& a) {
  return a.status == 200 && a.body.find("access=\"OK\"") != std::string::npos;
}

// The error code of a refused answer ("" when none).
std::string error_code(const Answer& a) {
  auto at = a.body.find("<error code=\"");
  if (at == std::string::npos) return {};
  at += 13;
  return a.body.substr(at, a.body.find('"', at) - at);
}

// The owner's post of a new list with at least `bytes` of cell values.
std::string owner_list_post(std::size_t bytes) {
  const std::string val = "<val id=\"TR1TC1\">" + std::string(1000, 'v') + "</val>";
  std::string acts;
  while (acts.size() < bytes) acts += val;
  return request(kOwner, kOwnerPassword,
                 "<postlist mark=\"1\"><user name=\"" + kOwner +
                     "\" role=\"manager\"/><col id=\"TC1\">c</col>" + acts + "</postlist>");
}

// The id of the list an answer says was posted ("" when none).
std::string posted_id(const Answer& a) {
  auto at = a.body.find("<postedlist id=\"");
  if (at == std::string::npos) return {};
  return a.body.substr(at + 16, a.body.find('"', at + 16) - at - 16);
}

// 127.<a>.<b>.<c> for the n-th address of a block.
std::string address(int block, int n) {
  return "127." + std::to_string(block) + "." + std::to_string(1 + n / 250) + "." +
         std::to_string(1 + n % 250);
}

// Whether the server has read all that the connections from the addresses
// starting with `prefix` (127.a.b.) sent it: no receive queue of its side
// in /proc/net/tcp holds anything. Waits up to 10 s.
bool server_read_all_from(const std::string& prefix, int port) {
  unsigned a = 0, b = 0;
  std::sscanf(prefix.c_str(), "127.%u.%u.", &a, &b);
  char remote[8];
  std::snprintf(remote, sizeof remote, "%02X%02X7F", b, a);  // the address's bytes, reversed
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  return qtest::wait_until([&] {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    bool unread = false;
    while (std::getline(tcp, line)) {
      char loc[64], rem[64], queues[32];
      if (std::sscanf(line.c_str(), "%*s %63s %63s %*s %31s", loc, rem, queues) != 3) continue;
      unread |= std::strcmp(loc, local) == 0 && std::strncmp(rem + 2, remote, 6) == 0 &&
                std::strcmp(std::strchr(queues, ':'), ":00000000") != 0;
    }
    return !unread;
  });
}

// Requests from `prefix`1, 2, ... (`addresses` of them in turn) that
// announce the given lengths and send `sent` bytes of a body with an
// unknown login, then nothing: their connections, once the server has read
// all they sent.
std::vector<int> stop_short(int port, const std::string& prefix,
                            const std::vector<std::size_t>& lengths, int addresses,
                            std::size_t sent) {
  const std::string part =
      request("nobody@example.com", "guess", "<getserverinfo mark=\"1\"/>") + std::string(sent, ' ');
  std::vector<int> heads;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    int fd = connect_from(prefix + std::to_string(1 + i % addresses), port);
    EXPECT_GE(fd, 0);
    std::string head = "POST /quarnel HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                       std::to_string(lengths[i]) + "\r\n\r\n";
    if (sent) head += part;
    qtest::send_all(fd, head);  // short when refused and closed
    heads.push_back(fd);
  }
  EXPECT_TRUE(server_read_all_from(prefix, port));
  return heads;
}

class Crowd : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra, const std::string& db = "lists.db") {
    server_.reset();
    server_ = std::make_unique<qtest::ServerProcess>(dir_.file(db), std::move(extra));
    ASSERT_TRUE(server_->start());
  }
  // An account whose password takes a real slow hash (tens of milliseconds).
  void add_slow_user(const std::string& name, const std::string& password,
                     const std::string& db = "lists.db") {
    std::string out;
    ASSERT_EQ(qtest::run_server_command({"adduser", name, "--database", dir_.file(db),
                                         "--pwhash-ops", "2", "--pwhash-mem", "32768"},
                                        password + "\n", &out),
              0)
        << out;
  }
  Answer info(const std::string& source, const std::string& user, const std::string& password,
              const std::string& headers = "") {
    return post_from(source, server_->port(), request(user, password, kInfo), headers);
  }

  qtest::TempDir dir_;
  std::unique_ptr<qtest::ServerProcess> server_;
};

// 16 clients send wrong passwords for the owner's name from 2,000 addresses
// while the owner's right password is sent from 127.0.0.1 every 100 ms.
struct FloodOutcome {
  int in = 0, tries = 0;
  long slowest = 0;
  int refused = 0, waits = 0;
};

FloodOutcome owner_through_flood(const std::function<Answer(const std::string&, const std::string&)>& info,
                                 long ms) {
  FloodOutcome out;
  std::atomic<bool> done{false};
  std::atomic<int> next{0}, refused{0}, waits{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 16; ++i) {
    flood.emplace_back([&] {
      while (!done) {
        // Never the same password twice: each answer "wrong" is a check.
        int k = next++;
        std::string code = error_code(info(address(1, k % 2000), "wrong-" + std::to_string(k)));
        refused += code == "100";
        waits += code == "113";
      }
    });
  }
  auto t0 = Clock::now();
  while (ms_since(t0) < ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t1 = Clock::now();
    out.in += access_ok(info("127.0.0.1", kOwnerPassword));
    out.slowest = std::max(out.slowest, ms_since(t1));
    ++out.tries;
  }
  done = true;
  for (auto& t : flood) t.join();
  out.refused = refused;
  out.waits = waits;
  return out;
}

// The owner logged in once; then comes the flood. The owner's right password
// is let in every time, at once, and strangers soon wait for the name.
TEST_F(Crowd, AWrongPasswordFloodFromManyAddressesKeepsTheOwnerIn) {
  start({"--threads", "8"});
  add_slow_user(kOwner, kOwnerPassword);
  ASSERT_TRUE(access_ok(info("127.0.0.1", kOwner, kOwnerPassword)));
  FloodOutcome f = owner_through_flood(
      [&](const std::string& from, const std::string& pw) { return info(from, kOwner, pw); }, 2500);
  EXPECT_EQ(f.in, f.tries);
  EXPECT_LT(f.slowest, 500);
  // Only the name's budget of guesses was checked, then one a second.
  EXPECT_LE(f.refused, 21 + 4);
  EXPECT_GT(f.waits, 100);
}

// After a restart the server remembers no password, but it remembers where
// the owner logged in from: the owner's first login, a full slow check,
// is served ahead of the flood, never after the name's budget of 21 checks
// for strangers. What a check costs is measured here, on this machine as
// loaded as it is.
TEST_F(Crowd, AfterARestartTheOwnersAddressIsStillServedFirst) {
  start({"--threads", "8"});
  add_slow_user(kOwner, kOwnerPassword);
  auto t0 = Clock::now();
  ASSERT_TRUE(access_ok(info("127.0.0.1", kOwner, kOwnerPassword)));
  const long check_ms = ms_since(t0);
  start({"--threads", "8"});
  FloodOutcome f = owner_through_flood(
      [&](const std::string& from, const std::string& pw) { return info(from, kOwner, pw); }, 1500);
  EXPECT_EQ(f.in, f.tries);
  // One check timed again after a restart, at the machine's load of the
  // moment: a loaded machine slows the owner's check as much as the flood's.
  start({"--threads", "8"});
  t0 = Clock::now();
  ASSERT_TRUE(access_ok(info("127.0.0.1", kOwner, kOwnerPassword)));
  const long check_after_ms = ms_since(t0);
  EXPECT_LT(f.slowest, std::max(500L, 8 * std::max(check_ms, check_after_ms)))
      << "one check took " << check_ms << " ms before the flood and " << check_after_ms
      << " ms after it";
}

// A spray of invented names and passwords from 4,000 addresses, with the
// real slow hashes: accounts that exist and never logged in still get in,
// each from a new address, and a wrong guess at a name that exists gets the
// same answer as one at a name that does not.
TEST_F(Crowd, ASprayOfInventedNamesLetsNewUsersIn) {
  start({"--threads", "16", "--pwhash-ops", "2", "--pwhash-mem", "32768"});
  const int kUsers = 20;
  for (int i = 0; i < kUsers; ++i)
    add_slow_user("new" + std::to_string(i) + "@example.com", "pw-new-" + std::to_string(i));
  std::atomic<bool> done{false};
  std::atomic<int> next{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 16; ++i)
    flood.emplace_back([&] {
      while (!done) {
        int k = next++;
        info(address(20, k % 4000), "invented" + std::to_string(k) + "@example.com",
             "guess-" + std::to_string(k));
      }
    });
  EXPECT_TRUE(qtest::wait_until([&] { return next >= 200; })) << "the spray did not start";
  int in = 0, alike = 0;
  for (int i = 0; i < kUsers; ++i) {
    const std::string n = std::to_string(i);
    in += access_ok(info(address(21, i), "new" + n + "@example.com", "pw-new-" + n));
    alike += error_code(info(address(22, i), "new" + n + "@example.com", "wrong-" + n)) ==
             error_code(info(address(23, i), "none" + n + "@example.com", "wrong-" + n));
  }
  done = true;
  for (auto& t : flood) t.join();
  EXPECT_GE(in, kUsers - 2);
  EXPECT_GE(alike, kUsers - 2);
}

// The owner's right password, never checked by this server, from the very
// address a flood of wrong passwords for the owner's name comes from: the
// flood repeats its passwords, which costs no check, and the owner is heard
// within the back-off's one check a second. Fresh guesses from there are
// still checked only that often.
TEST_F(Crowd, TheOwnerGetsInFromTheFloodsOwnAddress) {
  start({"--threads", "8"});
  add_slow_user(kOwner, kOwnerPassword);
  const std::string nat = "127.4.0.1";
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 8; ++i)
    flood.emplace_back([&, i] {
      while (!done) answered += info(nat, kOwner, "wrong-" + std::to_string(i % 2)).status != 0;
    });
  // The flood is under way: its two passwords are known wrong, and the
  // address is in back-off.
  EXPECT_TRUE(qtest::wait_until([&] { return answered >= 50; }));
  bool in = false;
  auto t0 = Clock::now();
  while (!in && ms_since(t0) < 4000) {
    in = access_ok(info(nat, kOwner, kOwnerPassword));
    if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  done = true;
  for (auto& t : flood) t.join();
  EXPECT_TRUE(in);

  // Fresh guesses from a flooding address: the free failures, then about
  // one check a second.
  const std::string guesser = "127.4.0.2";
  std::atomic<int> next{0}, checked{0};
  done = false;
  flood.clear();
  auto t1 = Clock::now();
  for (int i = 0; i < 8; ++i)
    flood.emplace_back([&] {
      while (ms_since(t1) < 2000)
        checked += error_code(info(guesser, kOwner, "guess-" + std::to_string(next++))) == "100";
    });
  for (auto& t : flood) t.join();
  EXPECT_LE(checked, 3 + 3);
}

// Per-address login back-off no longer shuts out others behind the address:
// after a spray of guesses over many names from one address, a cached login
// and another account's right password from it get in.
TEST_F(Crowd, TheThrottleOfAnAddressNeverRefusesARightPassword) {
  start({});
  server_->add_user(kOwner, kOwnerPassword);
  server_->add_user("bob@example.com", "pw-bob");
  const std::string office = "127.2.0.1";
  ASSERT_TRUE(access_ok(info(office, kOwner, kOwnerPassword)));
  int waits = 0;
  for (int i = 0; i < 40; ++i)
    waits += error_code(info(office, "user" + std::to_string(i) + "@example.com", "guess")) == "113";
  EXPECT_GT(waits, 0);  // the address is in back-off
  EXPECT_TRUE(access_ok(info(office, kOwner, kOwnerPassword)));  // cached
  bool bob = false;
  auto t0 = Clock::now();
  while (!bob && ms_since(t0) < 3000) {
    bob = access_ok(info(office, "bob@example.com", "pw-bob"));
    if (!bob) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(bob);
}

// Behind a trusted reverse proxy, each client is told apart by the last
// address of X-Forwarded-For; the header from anyone else counts for nothing.
TEST_F(Crowd, ATrustedProxyForwardsTheClientsAddress) {
  const std::string proxy = "127.3.0.1";
  start({"--trusted-proxy", proxy});
  server_->add_user("bob@example.com", "pw-bob");
  auto via = [](const std::string& client) {
    return "X-Forwarded-For: 203.0.113.9, " + client + "\r\n";
  };
  // In back-off, one check a second: of three fresh guesses sent at once,
  // one at least waits.
  auto guesses_wait = [&](const std::string& from, const std::string& client) {
    for (int i = 0; i < 4; ++i) info(from, "bob@example.com", "guess" + std::to_string(i), via(client));
    int waits = 0;
    for (int i = 0; i < 3; ++i)
      waits += error_code(info(from, "bob@example.com", "more" + std::to_string(i), via(client))) == "113";
    return waits > 0;
  };
  EXPECT_TRUE(guesses_wait(proxy, "198.51.100.1"));
  EXPECT_TRUE(access_ok(info(proxy, "bob@example.com", "pw-bob", via("198.51.100.2"))));
  // Another address claiming to forward is itself the client.
  EXPECT_TRUE(guesses_wait("127.3.0.2", "198.51.100.3"));
  int waits = 0;
  for (int i = 0; i < 3; ++i)
    waits += error_code(info("127.3.0.2", "bob@example.com", "again" + std::to_string(i),
                             via("198.51.100.4"))) == "113";
  EXPECT_GT(waits, 0);
}

// 1,100 idle connections over 22 addresses, above the limit of 1,000 in all:
// the idle ones go first, and a new client is served within a second.
TEST_F(Crowd, IdleConnectionsMakeRoomForANewClient) {
  start({"--max-connections", "1000"});
  server_->add_user(kOwner, kOwnerPassword);
  std::vector<int> idle;
  for (int i = 0; i < 1100; ++i) {
    int fd = connect_from("127.4.0." + std::to_string(1 + i % 22), server_->port());
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_GT(idle.size(), 1000u);
  // The server has taken them up to its limit.
  EXPECT_TRUE(qtest::wait_until([&] { return server_->open_connections() >= 1000; }))
      << server_->open_connections();
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    EXPECT_TRUE(access_ok(info("127.4.1.1", kOwner, kOwnerPassword))) << i;
    EXPECT_LT(ms_since(t0), 1000);
  }
  for (int fd : idle) close(fd);
}

// A connection that sends nothing, or half a request head, is closed after
// the idle timeout, well before the request timeout.
TEST_F(Crowd, AnIdleConnectionHasAShortDeadline) {
  start({"--idle-timeout", "1", "--connection-timeout", "20"});
  int quiet = connect_from("127.5.0.1", server_->port());
  int half = connect_from("127.5.0.1", server_->port());
  ASSERT_GE(quiet, 0);
  ASSERT_GE(half, 0);
  const std::string head = "POST /quarnel HTTP/1.1\r\nHost: x\r\n";
  ASSERT_EQ(send(half, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
  auto t0 = Clock::now();
  read_answer(quiet, 5000);
  read_answer(half, 5000);
  long ms = ms_since(t0);
  EXPECT_GE(ms, 700);
  EXPECT_LT(ms, 3000);
  close(quiet);
  close(half);
}

// An office behind one address: 64 connections from it are within the
// default limit; beyond a lowered limit a client gets 503 with Retry-After
// and a response document saying the server is busy, never a reset.
TEST_F(Crowd, ACrowdBehindOneAddressIsServedOrToldToComeBack) {
  for (const char* limit : {"", "8"}) {
    SCOPED_TRACE(std::string("limit ") + (*limit ? limit : "default"));
    if (*limit) start({"--max-connections-per-ip", limit}, "limited.db");
    else start({});
    server_->add_user(kOwner, kOwnerPassword);
    std::vector<int> held;
    for (int i = 0; i < (*limit ? 8 : 64); ++i) held.push_back(connect_from("127.6.0.1", server_->port()));
    EXPECT_TRUE(qtest::wait_until(
        [&] { return server_->open_connections() >= static_cast<int>(held.size()); }));
    Answer a = info("127.6.0.1", kOwner, kOwnerPassword);
    if (*limit) {
      EXPECT_EQ(a.status, 503);
      EXPECT_EQ(a.header("Retry-After"), "2");
      EXPECT_EQ(error_code(a), "6");
    } else {
      EXPECT_TRUE(access_ok(a)) << a.status;
    }
    for (int fd : held) close(fd);
  }
}

// Sixteen 16 MiB bodies at once with a wrong password: what they may hold
// together is bounded (some are told to come back with 503), none of them
// is read past its login, and the server's peak memory stays under the
// bound plus its fixed part.
TEST_F(Crowd, BodiesInFlightAreBoundedInAll) {
  start({"--max-request-memory", std::to_string(64 << 20)});
  server_->add_user(kOwner, kOwnerPassword);
  const long base = server_->peak_resident_kib();
  std::string acts;
  const std::string val = "<val id=\"TR1TC1\">" + std::string(1000, 'v') + "</val>";
  while (acts.size() < (std::size_t{16} << 20)) acts += val;
  const std::string body = request(kOwner, "wrong", "<updatelist mark=\"1\" id=\"L1\">" + acts +
                                                        "</updatelist>");
  std::atomic<int> busy{0}, refused{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 16; ++i) {
    senders.emplace_back([&, i] {
      Answer a = post_from(address(7, i), server_->port(), body, "", 20000);
      if (a.status == 503 && a.header("Retry-After") == "2") ++busy;
      if (error_code(a) == "100") ++refused;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(busy + refused, 16);
  EXPECT_GT(busy, 0);
  EXPECT_GT(refused, 0);
  long growth = server_->peak_resident_kib() - base;
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(growth, 64 * 1024 + 32 * 1024) << "peak grew by " << growth << " KiB";
#endif
  RecordProperty("peak_growth_kib", std::to_string(growth));
  // A right login with a big body alone is taken whole.
  std::string some;
  while (some.size() < (std::size_t{4} << 20)) some += val;
  Answer ok = post_from("127.7.9.1", server_->port(),
                        request(kOwner, kOwnerPassword,
                                "<postlist mark=\"1\"><user name=\"" + kOwner +
                                    "\" role=\"manager\"/><col id=\"TC1\">c</col>" + some +
                                    "</postlist>"),
                        "", 20000);
  EXPECT_TRUE(access_ok(ok)) << ok.status << ok.body.substr(0, 300);
}

// Requests that announce big bodies and send none, or a part and then
// nothing: they cost at most what they sent, and no address takes more than
// its share, so the owner's requests and another user's updates are all
// served while they stay open. The heads' lengths, at three times each,
// would fill the default 256 MiB of request memory to the byte: four big
// heads, and 300 smaller ones.
TEST_F(Crowd, RequestsThatStopShortShutNobodyOut) {
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
    int addresses;
    std::size_t sent;  // of each body
  };
  std::vector<std::size_t> smaller(299, 300000);
  smaller.push_back(78485);
  const std::vector<Case> cases = {
      {"four big heads", {29360128, 29360128, 29360128, 1398101}, 4, 0},
      {"300 smaller heads", smaller, 30, 0},
      {"bodies sent in part", {29360128, 29360128, 29360128, 29360128}, 2, std::size_t{20} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({}, std::string(c.name) + ".db");
    server_->add_user(kOwner, kOwnerPassword);
    server_->add_user("bob@example.com", "pw-bob");
    Answer posted = post_from("127.15.9.1", server_->port(),
                              request("bob@example.com", "pw-bob",
                                      "<postlist mark=\"1\"><user name=\"bob@example.com\" "
                                      "role=\"manager\"/><col id=\"TC1\">c</col></postlist>"));
    const std::string id = posted_id(posted);
    ASSERT_NE(id, "") << posted.body;
    std::vector<int> heads =
        stop_short(server_->port(), "127.15.0.", c.lengths, c.addresses, c.sent);
    int served = 0;
    for (int round = 0; round < 30; ++round) {
      bool owner = access_ok(info("127.15.8.1", kOwner, kOwnerPassword));
      Answer update = post_from(
          "127.15.8.2", server_->port(),
          request("bob@example.com", "pw-bob",
                  "<updatelist mark=\"1\" id=\"" + id + "\"><val id=\"TR1C1\">v" +
                      std::to_string(round) + "</val></updatelist>"));
      served += owner && update.body.find("result=\"OK\"") != std::string::npos;
    }
    EXPECT_GE(served, 29);
    for (int fd : heads) close(fd);
  }
}

// 60 readers of a big list that take its answer a few bytes at a time hold
// nobody up: once their answers are on their way, the owner's updates are
// served as fast as with none of them, and the readers, below 1 KiB/s over
// the connection timeout, are cut off.
TEST_F(Crowd, SlowReadersAreCutOffAndStarveNobody) {
  start({"--connection-timeout", "1", "--max-request-memory", std::to_string(128 << 20)});
  server_->add_user(kOwner, kOwnerPassword);
  const std::size_t kListBytes = std::size_t{2} << 20;
  Answer big = post_from("127.16.9.1", server_->port(), owner_list_post(kListBytes), "", 20000);
  const std::string id = posted_id(big);
  ASSERT_NE(id, "") << big.status << big.body.substr(0, 300);
  const std::string get = request(kOwner, kOwnerPassword, "<getlist mark=\"1\" id=\"" + id + "\"/>");
  const std::string text = "POST /quarnel HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                           std::to_string(get.size()) + "\r\n\r\n" + get;
  // The yardstick: the same updates with no slow reader, at the load of the moment.
  auto update = [&](int round) {
    return post_from("127.16.8.1", server_->port(),
                     request(kOwner, kOwnerPassword,
                             "<updatelist mark=\"1\" id=\"" + id + "\"><val id=\"TR1C1\">r" +
                                 std::to_string(round) + "</val></updatelist>"));
  };
  long calm = 0;
  for (int round = 0; round < 5; ++round) {
    auto t1 = Clock::now();
    update(round);
    calm = std::max(calm, ms_since(t1));
  }
  std::vector<int> readers;
  for (int i = 0; i < 60; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, address(16, i).c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server_->port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    readers.push_back(fd);
  }
  // The readers take 64 bytes every 100 ms each (640 bytes a second). One
  // is cut off once the server has ended its connection: what the socket
  // holds still, sent before, it would read for seconds more at that pace.
  auto cut_off = [](int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
           (info.tcpi_state == TCP_CLOSE || info.tcpi_state == TCP_CLOSE_WAIT);
  };
  std::atomic<bool> done{false};
  std::atomic<int> answering{0}, ended_count{0};
  std::vector<std::size_t> taken(readers.size(), 0);
  std::vector<bool> ended(readers.size(), false);
  std::thread trickle([&] {
    while (!done && ended_count < int(readers.size())) {
      for (std::size_t i = 0; i < readers.size(); ++i) {
        if (ended[i]) continue;
        char buf[64];
        ssize_t n = recv(readers[i], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0 && taken[i] == 0) ++answering;
        if (n > 0) taken[i] += static_cast<std::size_t>(n);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || cut_off(readers[i])) {
          ended[i] = true;
          ++ended_count;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The sixty answers are made at once first, which on a busy machine
  // takes the request threads a while: the updates are timed once every
  // answer goes out at its reader's pace.
  EXPECT_TRUE(qtest::wait_until([&] { return answering + ended_count >= int(readers.size()); }, 60000))
      << answering << " answers on their way";
  int served = 0;
  long slowest = 0;
  for (int round = 0; round < 20; ++round) {
    auto t1 = Clock::now();
    Answer a = update(round);
    served += a.body.find("result=\"OK\"") != std::string::npos;
    slowest = std::max(slowest, ms_since(t1));
  }
  EXPECT_EQ(served, 20);
  EXPECT_LT(slowest, std::max(2000L, 4 * calm)) << "with no slow reader: " << calm << " ms";
  EXPECT_TRUE(qtest::wait_until([&] { return ended_count >= int(readers.size()); }, 30000))
      << ended_count << " of " << readers.size() << " readers cut off";
  done = true;
  trickle.join();
  for (std::size_t i = 0; i < readers.size(); ++i) {
    EXPECT_TRUE(ended[i]) << i << " took " << taken[i];
    EXPECT_LT(taken[i], kListBytes) << i;
    close(readers[i]);
  }
}

// Eight right-password lists posted at once, whose bodies or operations
// together need more than the request memory: those that do not fit wait
// their turn, and every one is stored, whether they come from eight
// addresses or from one, with the owner's first login among them, and
// while unproven bodies cut short hold all the room unproven requests may
// take.
TEST_F(Crowd, RightPostsThatDoNotFitWaitTheirTurn) {
  struct Case {
    const char* name;
    std::size_t bytes;
    int addresses;
    bool crowded;
  };
  const Case cases[] = {
      {"5 MiB from 8 addresses", std::size_t{5} << 20, 8, false},
      {"16 MiB from 8 addresses", std::size_t{16} << 20, 8, false},
      {"16 MiB from one address", std::size_t{16} << 20, 1, false},
      {"16 MiB among unproven bodies", std::size_t{16} << 20, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({}, std::string(c.name) + ".db");
    // A real hash: the eight first logins do not all find a free one.
    add_slow_user(kOwner, kOwnerPassword, std::string(c.name) + ".db");
    const std::string post = owner_list_post(c.bytes);
    std::vector<int> held;
    if (c.crowded)
      held = stop_short(server_->port(), "127.17.9.", std::vector<std::size_t>(4, 29360128), 2,
                        std::size_t{20} << 20);
    std::atomic<int> stored{0};
    std::vector<std::string> refused(8);
    std::vector<std::thread> posters;
    for (int i = 0; i < 8; ++i)
      posters.emplace_back([&, i] {
        Answer a = post_from(address(17, i % c.addresses), server_->port(), post, "", 60000);
        if (!posted_id(a).empty()) ++stored;
        else refused[i] = std::to_string(a.status) + " error " + error_code(a);
      });
    for (auto& t : posters) t.join();
    EXPECT_EQ(stored, 8) << ::testing::PrintToString(refused);
    for (int fd : held) close(fd);
  }
}

// Right-password posts that announce big bodies, send their start and then
// nothing, or a byte now and then, hold what they sent and no more: the
// server's memory stays put, another user's big post is stored about as
// fast as with none of them (not told 503 after waiting for their
// connection timeout, nor kept waiting for each in turn), and those posts,
// once they send the rest, are stored too.
TEST_F(Crowd, RightPostsThatStallHoldOnlyWhatTheySent) {
  struct Case {
    const char* name;
    int trickle_ms;  // 0: nothing more
  };
  const Case cases[] = {{"nothing more", 0}, {"a byte every 200 ms", 200}};
  constexpr int kStalled = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({}, std::string(c.name) + ".db");
    server_->add_user(kOwner, kOwnerPassword);
    server_->add_user("bob@example.com", "pw-bob");
    std::string acts;
    while (acts.size() < (std::size_t{16} << 20))
      acts += "<val id=\"TR1TC1\">" + std::string(1000, 'b') + "</val>";
    auto bobs_post = [&](long* ms) {
      auto t0 = Clock::now();
      Answer a = post_from("127.18.9.1", server_->port(),
                           request("bob@example.com", "pw-bob",
                                   "<postlist mark=\"1\"><user name=\"bob@example.com\" "
                                   "role=\"manager\"/><col id=\"TC1\">c</col>" +
                                       acts + "</postlist>"),
                           "", 30000);
      *ms = ms_since(t0);
      return a;
    };
    // The yardstick: the same post with nothing else, at the load of the moment.
    long calm = 0;
    ASSERT_NE(posted_id(bobs_post(&calm)), "");
    const long base = server_->resident_kib();
    // 30 MiB each, near the default largest body: seven times it is most
    // of the request memory.
    const std::string post = owner_list_post(std::size_t{30} << 20);
    const std::size_t start_bytes = 20 * 1024;
    std::vector<int> stalled;
    for (int i = 0; i < kStalled; ++i) {
      int fd = connect_from(address(18, i), server_->port());
      ASSERT_GE(fd, 0);
      timeval tv{60, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      std::string head = "POST /quarnel HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                         "Content-Length: " + std::to_string(post.size()) + "\r\n\r\n";
      ASSERT_EQ(qtest::send_all(fd, head + post.substr(0, start_bytes)),
                head.size() + start_bytes);
      stalled.push_back(fd);
    }
    EXPECT_TRUE(server_read_all_from("127.18.1.", server_->port()));
    std::vector<std::size_t> sent(kStalled, start_bytes);
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (c.trickle_ms && !done) {
        for (int i = 0; i < kStalled; ++i)
          sent[i] += qtest::send_all(stalled[i], post.substr(sent[i], 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.trickle_ms));
      }
    });
    const long held = server_->resident_kib() - base;
    RecordProperty(std::string("resident_growth_kib_") + (c.trickle_ms ? "trickle" : "idle"),
                   std::to_string(held));
    long ms = 0;
    Answer bobs = bobs_post(&ms);
    EXPECT_NE(posted_id(bobs), "") << bobs.status << " error " << error_code(bobs);
    EXPECT_LT(ms, std::max(3000L, 4 * calm)) << "alone: " << calm << " ms";
    EXPECT_TRUE(access_ok(info("127.18.9.2", kOwner, kOwnerPassword)));
    done = true;
    trickle.join();
    EXPECT_LT(held, 16 * 1024) << "with " << kStalled << " stalled posts";
    std::vector<std::thread> rest;
    std::vector<std::string> ids(kStalled);
    for (int i = 0; i < kStalled; ++i)
      rest.emplace_back([&, i] {
        qtest::send_all(stalled[i], std::string_view(post).substr(sent[i]));
        ids[i] = posted_id(read_answer(stalled[i], 60000));
      });
    for (auto& t : rest) t.join();
    for (int i = 0; i < kStalled; ++i) {
      EXPECT_NE(ids[i], "") << i;
      close(stalled[i]);
    }
  }
}

// How many times `needle` is in the server's writable memory; -1 when its
// memory cannot be read.
int copies_in_memory(pid_t pid, const std::string& needle) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) return -1;
  int found = 0;
  std::string line;
  std::vector<char> buf;
  while (std::getline(maps, line)) {
    unsigned long lo = 0, hi = 0;
    char perms[5] = "";
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3 || perms[0] != 'r' ||
        perms[1] != 'w')
      continue;
    buf.resize(hi - lo);
    ssize_t n = pread(mem, buf.data(), buf.size(), static_cast<off_t>(lo));
    if (n <= 0) continue;
    std::string_view view(buf.data(), static_cast<std::size_t>(n));
    for (auto at = view.find(needle); at != std::string_view::npos; at = view.find(needle, at + 1))
      ++found;
  }
  close(mem);
  return found;
}

// After a hundred requests carrying a password (right, wrong, on kept-alive
// connections, with operations, cut short), no copy of it is left in the
// server's memory.
TEST_F(Crowd, NoPasswordIsLeftInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer maps terabytes of shadow memory and has its own heap:
  // the search is for the plain build.
  GTEST_SKIP() << "the sanitizer's shadow memory is too large to search";
#endif
  start({});
  const std::string right = "Qx9-right-" + std::string(40, 'r');
  const std::string wrong = "Qx9-wrong-" + std::string(40, 'w');
  server_->add_user(kOwner, right);
  for (int i = 0; i < 100; ++i) {
    const std::string& pw = i % 3 == 2 ? wrong : right;
    std::string ops = i % 2 ? kInfo
                            : "<postlist mark=\"1\"><user name=\"" + kOwner +
                                  "\" role=\"manager\"/><col id=\"TC1\">c</col></postlist>";
    if (i % 10 == 9) {
      // Cut short: the connection ends in the middle of the body.
      int fd = connect_from("127.8.0.1", server_->port());
      std::string body = request(kOwner, pw, ops);
      std::string text = "POST /quarnel HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                         std::to_string(body.size() + 100) + "\r\n\r\n" + body;
      (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      close(fd);
      continue;
    }
    Answer a = post_from("127.8.0." + std::to_string(1 + i % 5), server_->port(),
                         request(kOwner, pw, ops));
    EXPECT_EQ(a.status, 200);
  }
  // A request is over once the server has closed its connection, a cut
  // short one as soon as the server sees its client gone.
  if (server_->open_connections() < 0) GTEST_SKIP() << "cannot read the socket table here";
  ASSERT_TRUE(qtest::wait_until([&] { return server_->open_connections() == 0; }))
      << server_->open_connections() << " connections still open";
  int r = copies_in_memory(server_->pid(), right.substr(0, 24));
  if (r < 0) GTEST_SKIP() << "cannot read the server's memory here";
  EXPECT_EQ(r, 0);
  EXPECT_EQ(copies_in_memory(server_->pid(), wrong.substr(0, 24)), 0);
}

// The worst mix of requests at once, with the default limits and password
// hashes: idle connections holding most of a request head, wrong-password
// bodies, right-password lists posted, logins to unknown names, and readers
// of a list made of one big update. Everyone is answered (or told to come
// back with 503), and the server's peak memory stays under the bound the
// README gives. QUARNEL_MEMORY_MIX names the parts to run alone (idle,
// wrong, right, unknown, read), to measure each.
TEST_F(Crowd, TheWorstMixOfRequestsStaysUnderTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's heap keeps freed memory";
#endif
  const char* only = std::getenv("QUARNEL_MEMORY_MIX");
  auto runs = [&](const char* part) { return !only || std::strstr(only, part); };
  start({"--pwhash-ops", "2", "--pwhash-mem", "65536"});
  server_->add_user(kOwner, kOwnerPassword);
  const std::string val = "<val id=\"TR1TC1\">" + std::string(1000, 'v') + "</val>";
  auto acts_of = [&](std::size_t bytes) {
    std::string acts;
    while (acts.size() < bytes) acts += val;
    return acts;
  };
  auto post_list = [&](const std::string& acts) {
    return request(kOwner, kOwnerPassword,
                   "<postlist mark=\"1\"><user name=\"" + kOwner +
                       "\" role=\"manager\"/><col id=\"TC1\">c</col>" + acts + "</postlist>");
  };
  // A list of one update of 30 MiB, to be read.
  std::string id;
  if (runs("read")) {
    Answer big = post_from("127.9.9.1", server_->port(), post_list(acts_of(std::size_t{30} << 20)),
                           "", 30000);
    ASSERT_TRUE(access_ok(big)) << big.status << big.body.substr(0, 300);
    auto at = big.body.find("<postedlist id=\"");
    ASSERT_NE(at, std::string::npos);
    id = big.body.substr(at + 16, big.body.find('"', at + 16) - at - 16);
  }
  const long before = server_->peak_resident_kib();

  std::vector<int> idle;
  if (runs("idle")) {
    const std::string head =
        "POST /quarnel HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(60000, 'p');
    for (int i = 0; i < 900; ++i) {
      int fd = connect_from(address(10, i), server_->port());
      if (fd < 0) continue;
      (void)!send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      idle.push_back(fd);
    }
  }
  const std::string wrong =
      request(kOwner, "wrong", "<updatelist mark=\"1\" id=\"L1\">" +
                                   acts_of(std::size_t{30} << 20) + "</updatelist>");
  const std::string right = post_list(acts_of(std::size_t{16} << 20));
  std::atomic<int> answered{0}, busy{0}, sent{0};
  std::vector<std::thread> clients;
  auto client = [&](const std::string& source, const std::string& body) {
    clients.emplace_back([&, source] {
      ++sent;
      Answer a = post_from(source, server_->port(), body, "", 30000);
      if (a.status == 503 && a.header("Retry-After") == "2" && error_code(a) == "6") ++busy;
      else if (a.status == 200) ++answered;
    });
  };
  const std::string unknown = request("nobody@example.com", "guess", kInfo);
  const std::string read = request(kOwner, kOwnerPassword, "<getlist mark=\"1\" id=\"" + id + "\"/>");
  for (int i = 0; i < 8 && runs("wrong"); ++i) client(address(11, i), wrong);
  for (int i = 0; i < 6 && runs("right"); ++i) client(address(12, i), right);
  for (int i = 0; i < 8 && runs("unknown"); ++i) client(address(13, i), unknown);
  for (int i = 0; i < 4 && runs("read"); ++i) client(address(14, i), read);
  for (auto& t : clients) t.join();
  for (int fd : idle) close(fd);
  EXPECT_EQ(answered + busy, sent);
  if (!only) {
    EXPECT_GT(busy, 0);  // the budget turned some away
  }
  const long peak = server_->peak_resident_kib();
  RecordProperty("peak_kib", std::to_string(peak));
  std::printf("peak %ld KiB (%ld KiB before the mix); %d answered, %d told to come back\n", peak,
              before, answered.load(), busy.load());
  // MaxRequestMemory's two pools, four password hashes, ConnectionMemory
  // and a small body for each of 1,000 connections, and the server's own
  // 64 MB.
  const long kBoundKib = (256 + 128 + 4 * 64 + 63 + 48 + 64) * 1024;
  EXPECT_LT(peak, kBoundKib);
}

}  // namespace
