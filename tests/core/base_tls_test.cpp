#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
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
  EXPECT_TRUE(std::regex_match(log.take(),
                               std::regex(R"(\[\d\d:\d\d:\d\d\])")));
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
