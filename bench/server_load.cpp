// Throughput and latency of the list server over real HTTP on 127.0.0.1:
// the quarnel-server program in its own process, as a user runs it.
//
// Every update is on disk (synchronous=FULL, WAL) before it is answered. The
// reference, measured in the same run on the same disk, is a bare SQLite loop
// that inserts the same update rows with one commit each and the same
// durability; it and the server's rate with 32 clients run in turn, five
// rounds, and the median of the rounds' ratios is printed. The latency figures are those of a normal client's requests while 200
// idle connections are held open.
//
//   build/bench/server_load_bench [--benchmark_filter=...]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/Acts.h"
#include "server/Wire.h"
#include "tests/support/spawn_program.h"

using namespace qserver;

namespace {

const char* kUser = "bench@example.com";
const char* kPassword = "bench-password";
const char* kValue = "benchmark value";

std::string request(const std::string& ops) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request user=\"") + kUser +
         "\" password=\"" + kPassword + "\" protover=\"1\">\n" + ops + "</request>\n";
}

std::string make_dir() {
  // Beside the build, on the disk the server would use (not a RAM /tmp).
  std::string base = std::filesystem::current_path().string() + "/qserver-bench-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("no bench folder");
  return base;
}

// Runs the server program with `args`; its standard input gets `input`,
// *out its standard output's end (or it is closed when out is null).
pid_t spawn(std::vector<std::string> args, const std::string& input, int* out) {
  int in = -1, from = -1;
  pid_t pid = test_support::SpawnProgram(QUARNEL_SERVER_BIN, std::move(args), &in, &from);
  if (pid < 0) throw std::runtime_error("cannot start " + std::string(QUARNEL_SERVER_BIN));
  if (!input.empty()) (void)!write(in, input.data(), input.size());
  close(in);
  if (out) *out = from;
  else close(from);
  return pid;
}

// One server for the whole run, run as a user runs it: the quarnel-server
// program in a process of its own, with its default settings, on a free
// port of 127.0.0.1.
class BenchServer {
 public:
  static BenchServer& get() {
    static BenchServer s;
    return s;
  }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  const std::vector<std::string>& lists() const { return lists_; }

  ~BenchServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  BenchServer() {
    signal(SIGPIPE, SIG_IGN);
    dir_ = make_dir();
    const std::string db = dir_ + "/bench.db";
    pid_t add = spawn({"adduser", kUser, "--database", db}, std::string(kPassword) + "\n", nullptr);
    int status = 0;
    waitpid(add, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("cannot add the bench user");
    int out = -1;
    pid_ = spawn({"--database", db, "--port", "0"}, "", &out);
    std::string line;
    char buf[512];
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = read(out, buf, sizeof buf)) > 0)
      line.append(buf, static_cast<std::size_t>(n));
    close(out);
    auto at = line.find("127.0.0.1:");
    if (at == std::string::npos) throw std::runtime_error("the server did not start: " + line);
    port_ = std::atoi(line.c_str() + at + std::strlen("127.0.0.1:"));
    httplib::Client cli("127.0.0.1", port_);
    for (int i = 0; i < 32; ++i) {
      auto res = cli.Post("/quarnel",
                          request("<postlist mark=\"1\"><user name=\"bench@example.com\" "
                                  "role=\"manager\"/><col id=\"TC1\">x</col></postlist>"),
                          "text/xml");
      auto found = res ? res->body.find("postedlist id=\"") : std::string::npos;
      if (found == std::string::npos) throw std::runtime_error("cannot post the bench lists");
      found += std::strlen("postedlist id=\"");
      lists_.push_back(res->body.substr(found, res->body.find('"', found) - found));
    }
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::vector<std::string> lists_;
};

std::string update_body(const std::string& list) {
  return request("<updatelist mark=\"1\" id=\"" + list + "\"><val id=\"TR1C1\">" + kValue +
                 "</val></updatelist>");
}

void run_updates(benchmark::State& state, bool shared) {
  BenchServer& s = BenchServer::get();
  const std::string& list = shared ? s.lists()[0] : s.lists()[state.thread_index() % s.lists().size()];
  httplib::Client cli("127.0.0.1", s.port());
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  std::string body = update_body(list);
  int64_t failed = 0;
  for (auto _ : state) {
    auto res = cli.Post("/quarnel", body, "text/xml");
    if (!res || res->body.find("result=\"OK\"") == std::string::npos) ++failed;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failed"] = static_cast<double>(failed);
}

void BM_UpdateOneSharedList(benchmark::State& state) { run_updates(state, true); }
void BM_UpdateSeveralLists(benchmark::State& state) { run_updates(state, false); }

// The reference: the same update rows, one transaction and one sync each.
void BM_BareSqliteOneCommitEach(benchmark::State& state) {
  std::string dir = make_dir();
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/bare.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE updates(list INTEGER NOT NULL, seq INTEGER NOT NULL, time INTEGER "
               "NOT NULL, user TEXT NOT NULL, comment TEXT NOT NULL, acts TEXT NOT NULL, "
               "PRIMARY KEY(list, seq))",
               nullptr, nullptr, nullptr);
  Act a;
  a.kind = ActKind::val;
  a.row = 1;
  a.col = 1;
  a.text = kValue;
  std::string acts = write_acts({a});
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO updates VALUES(1, ?, 1151417109, ?, '', ?)", -1, &ins,
                     nullptr);
  int64_t seq = 0;
  auto one = [&] {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(ins, 1, ++seq);
    sqlite3_bind_text(ins, 2, kUser, -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, acts.data(), static_cast<int>(acts.size()), SQLITE_STATIC);
    bool ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
  };
  // Past the first growth of the write-ahead log, as a server that has run
  // a while is.
  for (int i = 0; i < 300; ++i) one();
  for (auto _ : state) {
    if (!one()) state.SkipWithError("insert failed");
  }
  sqlite3_finalize(ins);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_GetSummary(benchmark::State& state) {
  BenchServer& s = BenchServer::get();
  httplib::Client cli("127.0.0.1", s.port());
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  std::string body = request("<getsummary mark=\"1\"/>");
  for (auto _ : state) {
    auto res = cli.Post("/quarnel", body, "text/xml");
    benchmark::DoNotOptimize(res);
  }
  state.SetItemsProcessed(state.iterations());
}

// A normal client's request (a summary, on a new connection each time, as
// the client makes them) while 200 idle connections are held.
void BM_RequestWith200Idle(benchmark::State& state) {
  BenchServer& s = BenchServer::get();
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) idle.push_back(fd);
    else close(fd);
  }
  std::string body = request("<getsummary mark=\"1\"/>");
  std::vector<double> ms;
  int64_t failed = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    httplib::Client cli("127.0.0.1", s.port());
    auto res = cli.Post("/quarnel", body, "text/xml");
    if (!res || res->status != 200) ++failed;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                     .count());
  }
  for (int fd : idle) close(fd);
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["idle"] = static_cast<double>(idle.size());
  state.counters["failed"] = static_cast<double>(failed);
}

BENCHMARK(BM_BareSqliteOneCommitEach)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UpdateSeveralLists)->Threads(1)->Threads(32)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UpdateOneSharedList)->Threads(32)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetSummary)->Threads(16)->UseRealTime();
BENCHMARK(BM_RequestWith200Idle)->Iterations(1000)->UseRealTime();

// The console's report, keeping what the closing lines need.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      for (const char* c : {"items_per_second", "p50_ms", "p99_ms"}) {
        auto it = r.counters.find(c);
        if (it != r.counters.end()) seen[r.benchmark_name() + " " + c] = it->second.value;
      }
    }
  }
  std::map<std::string, double> seen;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  auto get = [&](const std::string& k) {
    auto it = reporter.seen.find(k);
    return it == reporter.seen.end() ? 0.0 : it->second;
  };
  const std::string bare_name = "BM_BareSqliteOneCommitEach/min_time:2.000/real_time";
  const std::string server_name = "BM_UpdateSeveralLists/min_time:2.000/real_time/threads:32";
  // The floor and the server in turn (A B A B ...), so that the disk's and
  // the machine's moods fall on both; the figure is the median of the
  // rounds' ratios.
  std::vector<double> ratios, bares, servers;
  for (int round = 0; round < 5; ++round) {
    reporter.seen.clear();
    benchmark::RunSpecifiedBenchmarks(&reporter, "^BM_BareSqliteOneCommitEach/");
    benchmark::RunSpecifiedBenchmarks(&reporter, "^BM_UpdateSeveralLists/.*/threads:32$");
    const double bare = get(bare_name + " items_per_second");
    const double server = get(server_name + " items_per_second");
    if (bare <= 0 || server <= 0) break;
    bares.push_back(bare);
    servers.push_back(server);
    ratios.push_back(server / bare);
  }
  benchmark::RunSpecifiedBenchmarks(
      &reporter,
      "^BM_UpdateSeveralLists/.*/threads:1$|^BM_UpdateOneSharedList/|^BM_GetSummary/|"
      "^BM_RequestWith200Idle/");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  if (!ratios.empty()) {
    std::printf("server, 32 clients: %.0f updates/s; bare SQLite, one commit each: %.0f updates/s"
                " (medians of %zu alternate rounds)\n",
                median(servers), median(bares), ratios.size());
    std::printf("server / bare SQLite, median of the rounds' ratios: %.2f (rounds:",
                median(ratios));
    for (double r : ratios) std::printf(" %.2f", r);
    std::printf(")\n");
  }
  double p50 = get("BM_RequestWith200Idle/iterations:1000/real_time p50_ms");
  double p99 = get("BM_RequestWith200Idle/iterations:1000/real_time p99_ms");
  if (p50 > 0) std::printf("request with 200 idle connections: p50 %.2f ms, p99 %.2f ms\n", p50, p99);
  benchmark::Shutdown();
  return 0;
}
