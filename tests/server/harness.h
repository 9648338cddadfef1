// Test harness for the list server: a temporary folder, the real
// quarnel-server program on a free port of 127.0.0.1, an HTTP client, and a
// small ordered reading of the response documents.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qtest {

// A fresh folder, removed with everything in it at the end.
class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("qserver-test") {}
};

// Runs quarnel-server with the given arguments; the password (when given) goes
// to its standard input. Returns the exit code; output is collected in *out.
int run_server_command(const std::vector<std::string>& args, const std::string& input,
                       std::string* out = nullptr);

// The server program serving one database.
class ServerProcess {
 public:
  // Cheap password hashing, so that tests stay fast.
  static std::vector<std::string> fast_hash_args();

  explicit ServerProcess(std::string database, std::vector<std::string> extra = {});
  ~ServerProcess();  // stops the server when it runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server and waits for its "serving" line. Fails the test (and
  // returns false) when it does not start within a few seconds.
  bool start();
  void stop();  // SIGTERM and wait
  void kill();  // SIGKILL and wait
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The server's resident memory in KiB (VmRSS and VmHWM, its peak, from /proc).
  long resident_kib() const;
  long peak_resident_kib() const;
  // The client connections the server holds open (from /proc/net); -1 when
  // they cannot be read.
  int open_connections() const;

  void add_user(const std::string& name, const std::string& password);
  int port() const { return port_; }
  const std::string& path() const { return path_; }
  std::string url() const;

  // POSTs a body to the request path; the response body (empty on a transfer
  // failure, with *status 0).
  std::string post(const std::string& body, int* status = nullptr) const;

 private:
  std::string database_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string path_ = "/quarnel";
};

// A TCP connection to 127.0.0.1:port; -1 when it cannot be made.
int connect_to(int port);

// Sends text on the socket until all of it is sent or a send fails (the
// server refused and closed); the bytes sent.
std::size_t send_all(int fd, std::string_view text);

// Polls done() until it holds; false when timeout_ms pass first.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000);

// An element of a parsed document, children in document order.
struct XmlNode {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;
  std::vector<XmlNode> children;

  bool has(const std::string& attr) const { return attrs.count(attr) != 0; }
  std::string at(const std::string& attr) const;  // "" when absent
  // The n-th child of that name; nullptr when none.
  const XmlNode* child(const std::string& name, int n = 0) const;
  std::vector<const XmlNode*> all(const std::string& name) const;
};

// Parses a document with the core's reader; a failed parse fails the test and
// gives an empty node.
XmlNode parse_xml(const std::string& text);

// A request document for one user with the given operation elements.
std::string request(const std::string& user, const std::string& password,
                    const std::string& ops, const std::string& serverid = "");

// Escapes text for an XML attribute or element.
std::string esc(const std::string& text);

}  // namespace qtest
