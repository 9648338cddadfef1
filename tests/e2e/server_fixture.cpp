/*
 * Runs a list server on a temporary database for the tests, and a relay that records what clients
 * send to it. Accounts are written to the database by separate commands before the server starts,
 * and a map keeps each password so that later requests can be made as that user. The relay reads
 * the server's port and path once, at construction, then answers on its own threads while the test
 * reads the recorded bodies under a mutex.
 */
#include "tests/e2e/server_fixture.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace e2e {

namespace {

// Runs an account command of the server on the database; the password goes
// to its standard input as a pipe would give it.
bool account_command(const std::string& action, const std::string& database,
                     const ServerUser& user) {
  std::vector<std::string> args = {action, user.name, "--database", database};
  for (auto& a : qtest::ServerProcess::fast_hash_args()) args.push_back(a);
  // The passwd caller hands over a whole user, display name included, so the option is tied to
  // adduser.
  if (action == "adduser" && !user.display.empty()) {
    args.push_back("--display");
    args.push_back(user.display);
  }
  std::string out;
  int rc = qtest::run_server_command(args, user.password + "\n", &out);
  EXPECT_EQ(rc, 0) << "quarnel-server " << action << " " << user.name << ": " << out;
  return rc == 0;
}

}  // namespace

std::vector<ServerUser> ListServerFixture::default_users() {
  return {{kUserA, "a-secret", ""}, {kUserB, "b-secret", ""}};
}

// The folder is declared before the database path and the server, so it exists when their
// initialisers use it.
ListServerFixture::ListServerFixture(std::vector<ServerUser> users)
    : database_(dir_.path() + "/lists.db"),
      server_(database_, {"--web-url", kWebUrl}) {
  // Of two users with the same name the later one stays.
  for (auto& u : users) users_[u.name] = std::move(u);
}

ListServerFixture::~ListServerFixture() { server_.stop(); }

// Users are added in name order; the first failure returns before the server starts.
bool ListServerFixture::start() {
  for (const auto& [name, user] : users_)
    if (!account_command("adduser", database_, user)) return false;
  return server_.start();
}

const std::string& ListServerFixture::password(const std::string& user) const {
  // The result is a reference, so an unknown user needs an empty string that outlives the call.
  static const std::string none;
  auto it = users_.find(user);
  return it == users_.end() ? none : it->second.password;
}

bool ListServerFixture::passwd(const std::string& user, const std::string& new_password) {
  auto it = users_.find(user);
  if (it == users_.end()) {
    ADD_FAILURE() << "no journey user " << user;
    return false;
  }
  // Works on a copy, so the map keeps the old password when the command fails.
  ServerUser changed = it->second;
  changed.password = new_password;
  if (!account_command("passwd", database_, changed)) return false;
  it->second.password = new_password;
  return true;
}

qtest::XmlNode ListServerFixture::ask(const std::string& user, const std::string& ops) const {
  int status = 0;
  std::string body = server_.post(qtest::request(user, password(user), ops), &status);
  EXPECT_EQ(status, 200) << body;
  return qtest::parse_xml(body);
}

qtest::XmlNode ListServerFixture::list_as(const std::string& user,
                                          const std::string& list_id) const {
  qtest::XmlNode doc = ask(user, "<getlist mark=\"1\" id=\"" + qtest::esc(list_id) + "\"/>");
  const qtest::XmlNode* result = doc.child("getlist_result");
  const qtest::XmlNode* list = result ? result->child("list") : nullptr;
  // Returns a copy, because the pointer leads into the local response.
  return list ? *list : qtest::XmlNode{};
}

struct RequestLog::Relay {
  httplib::Server front;
  std::thread thread;
  int port = 0;
  std::string path;
  mutable std::mutex mutex;
  std::vector<std::string> bodies;
};

RequestLog::RequestLog(const ListServerFixture& server) : relay_(std::make_unique<Relay>()) {
  Relay& r = *relay_;
  const std::string url = server.url();
  r.path = url.substr(url.find('/', url.find("//") + 2));
  const int target = server.port();
  r.front.Post(".*", [&r, target](const httplib::Request& in, httplib::Response& out) {
    {
      // The lock ends before forwarding, so a slow server does not hold up readers; a body counts
      // even if forwarding fails.
      std::lock_guard<std::mutex> lock(r.mutex);
      r.bodies.push_back(in.body);
    }
    httplib::Client back("127.0.0.1", target);
    back.set_read_timeout(120, 0);
    httplib::Headers headers;
    // The client sets host, length and type itself, and httplib adds the REMOTE_ and LOCAL_
    // entries on receipt.
    for (const auto& [name, value] : in.headers)
      if (name != "Host" && name != "Content-Length" && name != "Content-Type" &&
          name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0)
        headers.emplace(name, value);
    const std::string type = in.get_header_value("Content-Type");
    auto res = back.Post(in.path, headers, in.body, type.empty() ? "text/xml" : type.c_str());
    if (!res) {
      out.status = 502;
      return;
    }
    out.status = res->status;
    for (const auto& [name, value] : res->headers)
      if (name != "Content-Length" && name != "Transfer-Encoding" && name != "Connection" &&
          name != "Content-Type")
        out.headers.emplace(name, value);
    out.set_content(res->body, res->get_header_value("Content-Type").c_str());
  });
  r.port = r.front.bind_to_any_port("127.0.0.1");
  EXPECT_GT(r.port, 0) << "the request log found no port";
  // The wait that follows lets the constructor return only once the relay is running, so the
  // destructor's stop() ends the listening and join() returns.
  if (r.port > 0) r.thread = std::thread([&r] { r.front.listen_after_bind(); });
  while (r.port > 0 && !r.front.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RequestLog::~RequestLog() {
  relay_->front.stop();
  if (relay_->thread.joinable()) relay_->thread.join();
}

std::string RequestLog::url() const {
  return "http://127.0.0.1:" + std::to_string(relay_->port) + relay_->path;
}

std::vector<std::string> RequestLog::bodies() const {
  std::lock_guard<std::mutex> lock(relay_->mutex);
  return relay_->bodies;
}

int RequestLog::count(const std::string& element) const {
  int n = 0;
  for (const std::string& body : bodies()) {
    // The character after the name keeps "getlist" from matching "<getlists"; the break counts a
    // body once however often it holds the element.
    for (const char* end : {" ", ">", "/"}) {
      if (body.find("<" + element + end) != std::string::npos) {
        ++n;
        break;
      }
    }
  }
  return n;
}

void RequestLog::clear() {
  std::lock_guard<std::mutex> lock(relay_->mutex);
  relay_->bodies.clear();
}

}  // namespace e2e
