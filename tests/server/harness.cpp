/*
 * Runs the server program as a child process and talks to it over loopback. A start spawns it,
 * reads the port from its first output line and keeps pid and port for the later calls, so
 * requests and measurements need a successful start. User accounts are added by a separate short
 * run of the same program on the same database. Answers are turned into a tree of XmlNode by
 * handlers plugged into the core's reader, and the small socket helpers serve tests that need more
 * control than the HTTP client gives.
 */
#include "tests/server/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/ElementHandler.h"
#include "core/ErrorContext.h"
#include "core/Transaction.h"
#include "server/Wire.h"
#include "tests/support/spawn_program.h"

namespace qtest {

namespace {

pid_t spawn(std::vector<std::string> args, int* in, int* out) {
  return test_support::SpawnProgram(QUARNEL_SERVER_BIN, std::move(args), in, out);
}

}  // namespace

int run_server_command(const std::vector<std::string>& args, const std::string& input,
                       std::string* out) {
  int in = -1, outfd = -1;
  pid_t pid = spawn(args, &in, &outfd);
  if (pid < 0) return -1;
  // A child that exits without reading its input would otherwise end the test program at the write
  // below. The setting stays for the whole process.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) (void)!write(in, input.data(), input.size());
  // Gives the child the end of its input; one that reads to the end would wait forever without it.
  close(in);
  std::string collected;
  char buf[4096];
  // Reads to the end of the output before waiting for the exit: a child with more output than the
  // pipe holds could not finish if it were waited for first.
  ssize_t n;
  while ((n = read(outfd, buf, sizeof buf)) > 0) collected.append(buf, static_cast<size_t>(n));
  close(outfd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ServerProcess::fast_hash_args() {
  return {"--pwhash-ops", "1", "--pwhash-mem", "8"};
}

ServerProcess::ServerProcess(std::string database, std::vector<std::string> extra)
    : database_(std::move(database)), extra_(std::move(extra)) {
  // Picks up the request path for url() and post(). The bound leaves out a last argument, which
  // has no value after it; when the option is given twice, the later one wins.
  for (std::size_t i = 0; i + 1 < extra_.size(); ++i)
    if (extra_[i] == "--path") path_ = extra_[i + 1];
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start() {
  // Port 0 lets the kernel choose a free port, so servers can run side by side; the real number
  // comes from the output line read below.
  std::vector<std::string> args = {"--database", database_, "--port", "0"};
  for (auto& a : fast_hash_args()) args.push_back(a);
  for (auto& a : extra_) args.push_back(a);
  int in = -1, out = -1;
  pid_ = spawn(args, &in, &out);
  close(in);
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start " << QUARNEL_SERVER_BIN;
    return false;
  }
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // One read may bring only part of the line, so pieces are added until a newline comes. The short
  // poll lets the deadline be checked about every 100 ms, and a read of 0 means the child closed
  // its output.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out);
  auto at = line.find("127.0.0.1:");
  if (at == std::string::npos) {
    ADD_FAILURE() << "server did not start: '" << line << "'";
    // The member, not the system call: it also reaps the child and resets pid_, so running() is
    // false after a failed start.
    kill();
    return false;
  }
  port_ = std::atoi(line.c_str() + at + std::strlen("127.0.0.1:"));
  return port_ > 0;
}

void ServerProcess::stop() {
  // Makes a second stop harmless, as when the destructor follows an explicit one. It also keeps -1
  // from the system call, which would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ServerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ServerProcess::add_user(const std::string& name, const std::string& password) {
  std::vector<std::string> args = {"adduser", name, "--database", database_};
  for (auto& a : fast_hash_args()) args.push_back(a);
  std::string out;
  // A failed ASSERT leaves only this function; the caller runs on with the test marked as failed.
  ASSERT_EQ(run_server_command(args, password + "\n", &out), 0) << out;
}

namespace {

long proc_status_kib(pid_t pid, const char* field) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long v = -1;
  std::size_t n = std::strlen(field);
  // The colon check keeps a longer field name with the same beginning from matching. For "VmRSS:
  // 5120 kB" n is 5, and atol reads from index 6, skips the blanks and gives 5120.
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') v = std::atol(line + n + 1);
  std::fclose(f);
  return v;
}

}  // namespace

long ServerProcess::resident_kib() const { return proc_status_kib(pid_, "VmRSS"); }
long ServerProcess::peak_resident_kib() const { return proc_status_kib(pid_, "VmHWM"); }

int ServerProcess::open_connections() const {
  // The kernel's table of TCP sockets, readable whoever the server runs as: a
  // connection the server holds has its port on the local side and a socket
  // inode (one waiting to be accepted, or given up by the server, has none).
  int n = 0;
  bool read = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    if (!in) continue;
    read = true;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      unsigned local_port = 0, state = 0;
      unsigned long inode = 0;
      // Starred conversions are skipped, so three values count: port, state and inode. Ports are
      // in hexadecimal: a local address ending in ":1F90" is port 8080.
      if (std::sscanf(line.c_str(), " %*d: %*[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x %*x:%*x %*x:%*x %*x %*u %*u %lu",
                      &local_port, &state, &inode) != 3)
        continue;
      n += static_cast<int>(local_port) == port_ && state != 0x0A /* listening */ && inode != 0;
    }
  }
  return read ? n : -1;
}

int connect_to(int port) {
  // Close-on-exec keeps programs started later from inheriting the socket and holding the
  // connection open.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::size_t send_all(int fd, std::string_view text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // time-out of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ServerProcess::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

std::string ServerProcess::post(const std::string& body, int* status) const {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(30, 0);
  cli.set_write_timeout(30, 0);
  auto res = cli.Post(path_.c_str(), body, "text/xml");
  if (status) *status = res ? res->status : 0;
  return res ? res->body : std::string();
}

// ---- documents ----

std::string XmlNode::at(const std::string& attr) const {
  auto it = attrs.find(attr);
  return it == attrs.end() ? std::string() : it->second;
}

const XmlNode* XmlNode::child(const std::string& n, int k) const {
  // k counts down only on a matching name: with children a, b, a and k = 1 the third is returned.
  // The pointer is into this node's vector and lasts only while that is unchanged.
  for (const XmlNode& c : children)
    if (c.name == n && k-- == 0) return &c;
  return nullptr;
}

std::vector<const XmlNode*> XmlNode::all(const std::string& n) const {
  std::vector<const XmlNode*> out;
  for (const XmlNode& c : children)
    if (c.name == n) out.push_back(&c);
  return out;
}

namespace {

class NodeHandler : public ElementHandler {
 public:
  explicit NodeHandler(XmlNode& node) : node_(node) {}
  void startThisElement(const char* name, const char* const* attrs) override {
    node_.name = name;
    for (const char* const* p = attrs; p && *p; p += 2) node_.attrs[p[0]] = p[1];
  }
  std::unique_ptr<ElementHandler> createChild(const char*) override {
    // Growing the vector may move earlier siblings, whose handlers hold references to them. That
    // works because an element has ended before its next sibling starts.
    node_.children.emplace_back();
    return std::make_unique<NodeHandler>(node_.children.back());
  }
  void endThisElement(const char*) override { node_.text = text(); }

 private:
  XmlNode& node_;
};

// Accepts a root of any name, so that tests can check the name themselves.
class AnyRoot : public ElementHandler {
 public:
  explicit AnyRoot(XmlNode& doc) : doc_(doc) {}
  std::unique_ptr<ElementHandler> createChild(const char*) override {
    return std::make_unique<NodeHandler>(doc_);
  }
  void characters(const char*, int) override {}

 private:
  XmlNode& doc_;
};

}  // namespace

XmlNode parse_xml(const std::string& text) {
  qserver::ensure_thread_record();
  XmlNode doc;
  StringTransIO io(text);
  AnyRoot root(doc);
  bool ok;
  {
    Transaction session(io);
    ok = session.go(root);
  }
  if (!ok) {
    auto e = pop_error();
    ADD_FAILURE() << "not a document (" << (e ? e->get_text() : "?") << "): " << text;
    // Leaves no error behind for the next caller on this thread.
    clear_errors();
    return XmlNode{};
  }
  clear_errors();
  return doc;
}

std::string esc(const std::string& t) {
  std::string o;
  for (char c : t) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o.push_back(c);
    }
  }
  return o;
}

std::string request(const std::string& user, const std::string& password, const std::string& ops,
                    const std::string& serverid) {
  // User, password and server id are escaped, but ops goes in as it is, so tests can send broken
  // elements.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request user=\"" + esc(user) +
         "\" password=\"" + esc(password) + "\" serverid=\"" + esc(serverid) +
         "\" protover=\"1\" clientid=\"1\" clientrev=\"1\" clientname=\"kd-linux-release-test\">\n" +
         ops + "</request>\n";
}

}  // namespace qtest
