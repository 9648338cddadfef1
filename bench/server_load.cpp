// Throughput of the list server over real HTTP on 127.0.0.1: concurrent
// clients posting updates to one shared list or to several lists, and
// reading summaries. Every update is committed to disk before it is answered,
// so the write figures include one fsync each.
//
//   build/bench/server_load_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "server/HttpFront.h"
#include "server/Names.h"
#include "server/Passwords.h"
#include "server/Protocol.h"
#include "server/Store.h"

using namespace qserver;

namespace {

const char* kUser = "bench@example.com";
const char* kPassword = "bench-password";

std::string request(const std::string& ops) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request user=\"") + kUser +
         "\" password=\"" + kPassword + "\" protover=\"1\">\n" + ops + "</request>\n";
}

// One server for the whole run, in this process, on a free port.
class BenchServer {
 public:
  static BenchServer& get() {
    static BenchServer s;
    return s;
  }
  int port() const { return port_; }
  const std::vector<std::string>& lists() const { return lists_; }

  ~BenchServer() {
    front_->stop();
    thread_.join();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  BenchServer() {
    char tmpl[] = "/tmp/qserver-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    settings_.database = dir_ + "/bench.db";
    settings_.port = 0;
    settings_.threads = 32;
    settings_.pwhash = PwhashLimits{1, 8192};
    store_ = Store::open(settings_.database, 0, 8);
    hasher_ = std::make_unique<PasswordHasher>(settings_.pwhash);
    store_->write([&](Txn& t) {
      AccountRecord a;
      a.name = kUser;
      a.key = name_key(kUser);
      a.hash = *hasher_->hash(kPassword);
      t.insert_account(a);
    });
    front_ = std::make_unique<HttpFront>(settings_);
    std::string error;
    if (!front_->bind(&error)) throw std::runtime_error(error);
    settings_.port = port_ = front_->port();
    server_ = std::make_unique<ListServer>(*store_, settings_, *hasher_);
    thread_ = std::thread([this] { front_->run(*server_); });
    httplib::Client cli("127.0.0.1", port_);
    for (int i = 0; i < 8; ++i) {
      auto res = cli.Post("/quarnel",
                          request("<postlist mark=\"1\"><user name=\"bench@example.com\" "
                                  "role=\"manager\"/><col id=\"TC1\">x</col></postlist>"),
                          "text/xml");
      auto at = res ? res->body.find("postedlist id=\"") : std::string::npos;
      if (at == std::string::npos) throw std::runtime_error("cannot post the bench lists");
      at += std::strlen("postedlist id=\"");
      lists_.push_back(res->body.substr(at, res->body.find('"', at) - at));
    }
  }

  std::string dir_;
  ServerSettings settings_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<PasswordHasher> hasher_;
  std::unique_ptr<HttpFront> front_;
  std::unique_ptr<ListServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::vector<std::string> lists_;
};

void run_updates(benchmark::State& state, bool shared) {
  BenchServer& s = BenchServer::get();
  const std::string& list = shared ? s.lists()[0] : s.lists()[state.thread_index() % s.lists().size()];
  httplib::Client cli("127.0.0.1", s.port());
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  std::string body = request("<updatelist mark=\"1\" id=\"" + list +
                             "\"><val id=\"TR1C1\">benchmark value</val></updatelist>");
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

BENCHMARK(BM_UpdateOneSharedList)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_UpdateSeveralLists)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_GetSummary)->ThreadRange(1, 16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
