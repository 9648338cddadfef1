// The list server for the end-to-end journeys: one quarnel-server on a free
// port of 127.0.0.1 over a temporary database, with the two journey users
// (a@example.com and b@example.com) added by its adduser command before it
// starts, and the server's own answers for checking what a journey did.
//
// Owns the server process and the folder of its database; both go with the
// fixture. Not thread-safe: call it from the test's thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/server/harness.h"

namespace e2e {

// An account on the server.
struct ServerUser {
  std::string name;      // the login, an e-mail address
  std::string password;
  std::string display;   // the display name; empty leaves the server's default
};

class ListServerFixture {
 public:
  static constexpr const char* kUserA = "a@example.com";
  static constexpr const char* kUserB = "b@example.com";
  // The base of the lists' web addresses the server hands out.
  static constexpr const char* kWebUrl = "https://lists.example.test/l/";

  // A and B, with passwords "a-secret" and "b-secret".
  static std::vector<ServerUser> default_users();

  explicit ListServerFixture(std::vector<ServerUser> users = default_users());
  ~ListServerFixture();
  ListServerFixture(const ListServerFixture&) = delete;
  ListServerFixture& operator=(const ListServerFixture&) = delete;

  // Adds the users and starts the server; fails the test and returns false
  // when either does not work.
  bool start();
  void stop() { server_.stop(); }

  int port() const { return server_.port(); }
  // The address a client's account names, "http://127.0.0.1:PORT/quarnel".
  std::string url() const { return server_.url(); }
  const std::string& database() const { return database_; }
  qtest::ServerProcess& process() { return server_; }

  // The user's current password.
  const std::string& password(const std::string& user) const;

  // Runs the server's passwd command for the user (while it serves); after it
  // password(user) gives the new one. Fails the test when it does not work.
  bool passwd(const std::string& user, const std::string& new_password);

  // Sends a request with the given operation elements as the user (with the
  // user's current password) and gives the parsed response.
  qtest::XmlNode ask(const std::string& user, const std::string& ops) const;

  // The "list" element of a getlist of the list by its identifier ("L..."),
  // as the user sees it, or an empty node when the server answers otherwise.
  qtest::XmlNode list_as(const std::string& user, const std::string& list_id) const;

 private:
  qtest::TempDir dir_;
  std::string database_;
  std::map<std::string, ServerUser> users_;
  qtest::ServerProcess server_;
};

// A relay in front of a fixture's server on another free port of 127.0.0.1
// that keeps every request body it passes on, so that a journey can count
// what a program sent: an account whose address is url() talks to the
// server through it. Stops with the object. Thread-safe.
class RequestLog {
 public:
  explicit RequestLog(const ListServerFixture& server);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // "http://127.0.0.1:PORT/quarnel", the server's path on the relay's port.
  std::string url() const;
  // The request bodies so far, in order.
  std::vector<std::string> bodies() const;
  // How many of them hold an element of that name ("getlist" counts
  // "<getlist " and "<getlist>", not "<getlists").
  int count(const std::string& element) const;
  void clear();

 private:
  struct Relay;
  std::unique_ptr<Relay> relay_;
};

}  // namespace e2e
