// A fixture HTTP server for transfer tests: cpp-httplib on 127.0.0.1 on a
// free port, plain or with a self-signed certificate, serving in a thread
// of its own. Handlers are added before start(). Stalled handlers wait in
// stall() until the fixture is released or destroyed.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/core/os_test_util.h"  // ScratchDir

namespace qtest {

// Writes a self-signed certificate and its key (P-256) for 127.0.0.1 and
// "localhost". False when that failed.
bool make_self_signed(const std::string& cert_file, const std::string& key_file);

class HttpFixture {
 public:
  HttpFixture();  // plain http
  HttpFixture(const std::string& cert_file, const std::string& key_file);
  ~HttpFixture();
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds 127.0.0.1 on a free port and serves. False when it cannot bind.
  bool start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for the TLS fixture) and path.
  std::string url(const std::string& path = "/") const;

  // Blocks the calling handler until release() or the destructor.
  void stall();
  void release();
  int stalled() const { return stalled_.load(); }
  // Handler calls so far.
  std::atomic<int> hits{0};

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  std::atomic<int> stalled_{0};
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int closed_port();

// Unsets the proxy variables, so that fixture servers are reached directly.
void clear_proxy_environment();

}  // namespace qtest
