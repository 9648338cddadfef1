// The list server of a test on 127.0.0.1 with its users, and a desktop
// account for one of them, as the tests that talk to the server set up.
#ifndef QUARNEL_TESTS_SUPPORT_SERVER_USERS_H_
#define QUARNEL_TESTS_SUPPORT_SERVER_USERS_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/ccore/Accounts.h"
#include "tests/server/harness.h"

namespace test_support {

// The server on the test's database, knowing the users (name, password);
// the caller starts it.
inline std::unique_ptr<qtest::ServerProcess> ServerWithUsers(
    const std::string& database, const std::vector<std::pair<std::string, std::string>>& users) {
  auto server = std::make_unique<qtest::ServerProcess>(database);
  for (const auto& [name, password] : users) server->add_user(name, password);
  return server;
}

// Named, at the server's url, with the user's name and password; the
// caller adds it to its account set (after anything more it sets).
inline std::unique_ptr<Account> ServerAccount(const std::string& name, const std::string& url,
                                              const std::string& user,
                                              const std::string& password) {
  auto a = std::make_unique<Account>();
  a->name = name;
  a->serverurl = url;
  a->username = user;
  a->password = password;
  return a;
}

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_SERVER_USERS_H_
