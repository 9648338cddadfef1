// Settings.h: the list server's settings and its command line.
//
// Settings come from built-in defaults, then the settings file named by
// --config (INI, section "Server"), then the command-line options, each later
// source overriding the earlier. A value that does not parse or lies outside
// its range is an error naming the setting; the server does not start on a
// wrong setting.
//
// Plain values; parse on one thread, then share read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/wire_limits.h"
#include "server/Passwords.h"

namespace qserver {

struct ServerSettings {
  std::string database = "quarnel-server.db";
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port (the one taken is printed)
  std::string path = "/quarnel";
  std::string tls_cert;  // both set: HTTPS
  std::string tls_key;
  std::string name = "Quarnel list server";
  std::string server_url;  // given to clients in list headers; default from address
  std::string web_url;     // web address base of lists ("" = none); the reference is appended
  // The client version this site offers and where to get it; with a version
  // set, GET on path + "/version" answers the clients' version check.
  std::string client_version;
  std::string client_download_url;
  uint32_t server_id = 0;  // for a new database only; 0 = random
  // Limits shared with the client are defaults here and may only be lowered.
  // The largest body is below the client's limit by default, so that the
  // request memory holds the biggest right-login request (7 times its body).
  std::size_t max_body = std::size_t{32} << 20;
  uint64_t max_list_bytes = wire_limits::kMaxAnswerBytes;  // a list's whole answer
  int max_ops = 256;                              // operations per request
  int max_acts = wire_limits::kMaxActsPerUpdate;  // acts per update (or post)
  uint32_t max_id = wire_limits::kMaxRow;         // highest row or column number
  int threads = 16;                   // HTTP threads, each polling many connections
  int connection_timeout = 20;        // seconds: quiet connection, or a request not whole
  int max_connections = 1000;         // open connections in all
  int max_connections_per_ip = 400;   // open connections from one address (a NAT is one)
  int idle_timeout = 5;               // seconds: a connection whose request head is not whole
  std::string trusted_proxy;          // its X-Forwarded-For names the client
  uint64_t max_request_memory = uint64_t(256) << 20;  // request bytes held in all
  std::size_t connection_memory = 64 * 1024;  // per connection: request line, headers, buffers
  PwhashLimits pwhash = default_pwhash_limits();
  ThrottleSettings throttle;

  // The address clients are told in list headers.
  std::string effective_server_url() const;
  bool use_tls() const { return !tls_cert.empty() || !tls_key.empty(); }
};

// What the command line asks for.
struct CommandLine {
  enum class Action { serve, adduser, deluser, passwd, help, version };
  Action action = Action::serve;
  std::string user;  // for the account commands
  std::string dispname;
  std::string email;
  ServerSettings settings;
};

// Parses argv (argv[0] is the program). On an error returns nullopt and sets
// *error to a one-line message.
std::optional<CommandLine> parse_command_line(int argc, const char* const* argv,
                                              std::string* error);

// Applies the "Server" section of an INI settings file. False with *error set
// when the file cannot be read or a value is wrong.
bool load_settings_file(const std::string& file, ServerSettings& s, std::string* error);

// Checks combinations (TLS needs both files, limits in range). False with
// *error set.
bool validate_settings(const ServerSettings& s, std::string* error);

// The text of --help.
std::string usage_text();

}  // namespace qserver
