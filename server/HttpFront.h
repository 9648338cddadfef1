// HttpFront.h: the HTTP side of the list server (cpp-httplib).
//
// Takes POST requests on the configured path, with any Content-Type, over
// HTTP/1.0 or 1.1, optionally over TLS, and hands each body to the ListServer.
// Every answer is a response document, also for bodies that are too large,
// cut short, sent to another path or with another method; none is 401 or 407.
//
// bind() then run() on one thread; stop() from any thread ends run(). The
// ListServer is handed to run(), so that it can be made after bind() knows
// the port.
#pragma once

#include <memory>
#include <string>

#include "server/Protocol.h"
#include "server/Settings.h"

namespace httplib {
class Server;
}

namespace qserver {

class HttpFront {
 public:
  // REQUIRES: settings outlive the front.
  explicit HttpFront(const ServerSettings& settings);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Opens the listening socket. False with *error set when the address cannot
  // be bound or the TLS files cannot be loaded.
  bool bind(std::string* error);
  // The port bound (the free one taken when the settings said 0).
  int port() const { return port_; }

  // Serves until stop(). REQUIRES: bind() succeeded; server outlives run().
  bool run(ListServer& server);
  void stop();

 private:
  ListServer* server_ = nullptr;
  const ServerSettings& settings_;
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
};

}  // namespace qserver
