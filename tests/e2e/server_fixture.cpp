#include "tests/e2e/server_fixture.h"

#include <gtest/gtest.h>

namespace e2e {

namespace {

// Runs an account command of the server on the database; the password goes
// to its standard input as a pipe would give it.
bool account_command(const std::string& action, const std::string& database,
                     const ServerUser& user) {
  std::vector<std::string> args = {action, user.name, "--database", database};
  for (auto& a : qtest::ServerProcess::fast_hash_args()) args.push_back(a);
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

ListServerFixture::ListServerFixture(std::vector<ServerUser> users)
    : database_(dir_.path() + "/lists.db"),
      server_(database_, {"--web-url", kWebUrl}) {
  for (auto& u : users) users_[u.name] = std::move(u);
}

ListServerFixture::~ListServerFixture() { server_.stop(); }

bool ListServerFixture::start() {
  for (const auto& [name, user] : users_)
    if (!account_command("adduser", database_, user)) return false;
  return server_.start();
}

const std::string& ListServerFixture::password(const std::string& user) const {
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
  return list ? *list : qtest::XmlNode{};
}

}  // namespace e2e
