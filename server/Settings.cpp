/*
 * Turns a settings file and a command line into one checked set of server settings. A single table
 * drives it: each row pairs a file key and an option with a setter that checks a text and stores
 * it. The file loader walks the table for its keys, the command line looks its options up there,
 * and the help text is printed from it. The command line is first read to its end, then the file
 * is applied, then the options, and the rules between settings are checked last. Failures come
 * back as a false or empty result with a message in the error string.
 */
#include "server/Settings.h"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <map>

#include "core/IniConfig.h"

namespace qserver {

namespace {

// Accepts only plain decimal digits between lo and hi, both included. from_chars takes no leading
// blank or sign for an unsigned number and reports a value too large for 64 bits through ec. *out
// is written only on success, so callers may pass an uninitialised variable and read it after
// true.
bool parse_u64(const std::string& text, uint64_t lo, uint64_t hi, uint64_t* out) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The pointer test refuses trailing text: "80x" parses as 80 but stops at the x, before the end.
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return false;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One setting: its file key, its option and how to take a text.
struct Field {
  const char* key;     // settings-file key in section "Server"
  const char* option;  // command-line option without "--"
  const char* help;
  // Returns false for a text it refuses and then leaves the settings unchanged; the caller words
  // the error message.
  std::function<bool(ServerSettings&, const std::string&)> set;
};

// Builds the setter of an integer member. It captures a pointer to member, not an object, so one
// table serves any ServerSettings. hi must fit in T, because the cast would change a larger value
// without an error.
template <typename T>
std::function<bool(ServerSettings&, const std::string&)> number(T ServerSettings::*m, uint64_t lo,
                                                                uint64_t hi) {
  return [m, lo, hi](ServerSettings& s, const std::string& v) {
    uint64_t n;
    if (!parse_u64(v, lo, hi, &n)) return false;
    s.*m = static_cast<T>(n);
    return true;
  };
}

// Builds the setter of a text member. Unless nonempty is set, an empty text is a valid value:
// "--server-url=" clears an address given in the file, and effective_server_url() then derives
// one.
std::function<bool(ServerSettings&, const std::string&)> text(std::string ServerSettings::*m,
                                                              bool nonempty = false) {
  return [m, nonempty](ServerSettings& s, const std::string& v) {
    if (nonempty && v.empty()) return false;
    s.*m = v;
    return true;
  };
}

// Built once, on the first call, and kept until the program ends. parse_command_line() holds
// pointers to its rows, so the vector must not change afterwards. Row order is also the order in
// which file keys are applied and help lines are printed.
const std::vector<Field>& fields() {
  static const std::vector<Field> f = {
      {"Database", "database", "database file (created when missing)",
       text(&ServerSettings::database, true)},
      {"Address", "address", "address to listen on (default 127.0.0.1)",
       text(&ServerSettings::address, true)},
      {"Port", "port", "port to listen on; 0 takes a free one (default 8080)",
       number(&ServerSettings::port, 0, 65535)},
      {"Path", "path", "the URL path that takes requests (default /quarnel)",
       [](ServerSettings& s, const std::string& v) {
         // The leading slash is needed because effective_server_url() puts the path straight after
         // the port. A '?' or '#' would end the path part of a URL, and blanks or line breaks
         // cannot stand in one.
         if (v.empty() || v[0] != '/' || v.find_first_of(" ?#\t\r\n") != std::string::npos)
           return false;
         s.path = v;
         return true;
       }},
      {"TlsCert", "tls-cert", "certificate file (PEM); with --tls-key serves HTTPS",
       text(&ServerSettings::tls_cert)},
      {"TlsKey", "tls-key", "private key file (PEM)", text(&ServerSettings::tls_key)},
      {"Name", "name", "the server's name in server information", text(&ServerSettings::name, true)},
      {"ServerUrl", "server-url", "the server address written into lists",
       text(&ServerSettings::server_url)},
      {"WebUrl", "web-url", "base of the lists' web addresses (the reference is appended)",
       text(&ServerSettings::web_url)},
      {"ClientVersion", "client-version",
       "the current client version (e.g. 1.0.16.0): answered on PATH/version",
       [](ServerSettings& s, const std::string& v) {
         if (v.empty() || v.size() > 32 || v.find_first_not_of("0123456789.") != std::string::npos)
           return false;
         s.client_version = v;
         return true;
       }},
      {"ClientDownloadUrl", "client-download-url",
       "the http or https address to download that client version from",
       [](ServerSettings& s, const std::string& v) {
         const bool web = v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0;
         if (!web || v.size() > 2048 || v.find_first_of(" \t\r\n") != std::string::npos)
           return false;
         s.client_download_url = v;
         return true;
       }},
      {"ServerId", "server-id", "the server number of a new database (default random)",
       number(&ServerSettings::server_id, 1, 0x3FFFFFFF)},
      {"MaxBody", "max-body", "largest request body in bytes (default 32 MiB, most 64 MiB)",
       number(&ServerSettings::max_body, 1024, wire_limits::kMaxBodyBytes)},
      {"MaxListBytes", "max-list-bytes",
       "largest list, as its answer is written, in bytes (default and most 64 MiB)",
       number(&ServerSettings::max_list_bytes, 64 * 1024, wire_limits::kMaxAnswerBytes)},
      {"MaxOps", "max-ops", "most operations in one request (default 256)",
       number(&ServerSettings::max_ops, 1, 100000)},
      {"MaxActs", "max-acts", "most acts in one update (default and most 100000)",
       number(&ServerSettings::max_acts, 1, wire_limits::kMaxActsPerUpdate)},
      {"MaxId", "max-id", "highest row or column number (default and most 1000000)",
       number(&ServerSettings::max_id, 1, wire_limits::kMaxRow)},
      {"Threads", "threads", "HTTP threads, each serving many connections (default 16)",
       number(&ServerSettings::threads, 1, 256)},
      {"ConnectionTimeout", "connection-timeout",
       "seconds a connection may stay quiet, and may take to send a whole request (default 20)",
       number(&ServerSettings::connection_timeout, 1, 3600)},
      {"MaxConnections", "max-connections", "open connections in all (default 1000)",
       number(&ServerSettings::max_connections, 1, 100000)},
      {"MaxConnectionsPerIp", "max-connections-per-ip",
       "open connections from one address (default 400); an office behind one NAT address "
       "shows as one address, so keep it above what such a crowd opens",
       number(&ServerSettings::max_connections_per_ip, 1, 100000)},
      {"IdleTimeout", "idle-timeout",
       "seconds a connection may wait before its request's headers are whole (default 5)",
       number(&ServerSettings::idle_timeout, 1, 3600)},
      {"TrustedProxy", "trusted-proxy",
       "address of a reverse proxy in front of the server: for its connections the last "
       "address of X-Forwarded-For is the client's (default none)",
       text(&ServerSettings::trusted_proxy)},
      {"MaxRequestMemory", "max-request-memory",
       "bytes that requests being received and read, and answers being sent, may hold in "
       "all (a right login's request counts 7 times its body); beyond, a request is refused "
       "with 503 (default 256 MiB)",
       number(&ServerSettings::max_request_memory, 1u << 20, uint64_t(1) << 40)},
      {"ConnectionMemory", "connection-memory",
       "bytes of memory per connection for the request line, headers and buffers (default 65536)",
       number(&ServerSettings::connection_memory, 8192, 16u << 20)},
      {"PwhashOps", "pwhash-ops", "password hash passes (default libsodium's interactive)",
       [](ServerSettings& s, const std::string& v) {
         uint64_t n;
         if (!parse_u64(v, crypto_pwhash_OPSLIMIT_MIN, 64, &n)) return false;
         s.pwhash.ops = n;
         return true;
       }},
      {"PwhashMem", "pwhash-mem", "password hash memory in KiB (default libsodium's interactive)",
       [](ServerSettings& s, const std::string& v) {
         uint64_t n;
         // The bounds are in KiB like the option, so libsodium's minimum, given in bytes, is
         // divided by 1024. The upper bound is 4194304 KiB, which is 4 GiB.
         if (!parse_u64(v, crypto_pwhash_MEMLIMIT_MIN / 1024, uint64_t(4) << 20, &n)) return false;
         // Stored in bytes: a value of 65536 becomes 67108864.
         s.pwhash.mem = static_cast<std::size_t>(n * 1024);
         return true;
       }},
      {"LoginFreeFailures", "login-free-failures",
       "failed logins of one name from one address before the back-off starts (default 3)",
       [](ServerSettings& s, const std::string& v) {
         uint64_t n;
         if (!parse_u64(v, 0, 1000, &n)) return false;
         s.throttle.free_failures = static_cast<int>(n);
         return true;
       }},
      {"LoginMaxBackoff", "login-max-backoff", "longest back-off after failed logins, seconds (default 60)",
       [](ServerSettings& s, const std::string& v) {
         uint64_t n;
         // From one second to one day.
         if (!parse_u64(v, 1, 86400, &n)) return false;
         s.throttle.max_backoff = static_cast<int>(n);
         return true;
       }},
      {"LoginNameFreeFailures", "login-name-free-failures",
       "failed logins of one name from addresses not seen to log in, before they wait (default 20)",
       [](ServerSettings& s, const std::string& v) {
         uint64_t n;
         if (!parse_u64(v, 0, 100000, &n)) return false;
         s.throttle.name_free_failures = static_cast<int>(n);
         return true;
       }},
      {"LoginSourceFreeFailures", "login-source-free-failures",
       "failed logins from one address, over all names, before the back-off starts (default 20)",
       [](ServerSettings& s, const std::string& v) {
         uint64_t n;
         if (!parse_u64(v, 0, 100000, &n)) return false;
         s.throttle.source_free_failures = static_cast<int>(n);
         return true;
       }},
  };
  return f;
}

}  // namespace


std::string ServerSettings::effective_server_url() const {
  if (!server_url.empty()) return server_url;
  std::string host = address;
  // These two mean "every interface" and are no address a client can connect to, so the loopback
  // address stands in.
  if (host == "0.0.0.0" || host == "::") host = "127.0.0.1";
  // An IPv6 address needs brackets, or its colons would run into the port: "::1" becomes
  // "[::1]:8080". This follows the wildcard step, so "::" has already become an IPv4 address.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(use_tls() ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
}

// Changes only the settings whose keys the file holds; keys that are not in the table are passed
// over silently. After a failure s may already hold the values of earlier rows. Rules between
// settings are left to validate_settings().
bool load_settings_file(const std::string& file, ServerSettings& s, std::string* error) {
  IniConfig ini;
  if (!ini.load(file)) {
    *error = "cannot read settings file '" + file + "'";
    return false;
  }
  for (const Field& f : fields()) {
    auto v = ini.get_string_copy("Server", f.key, nullptr);
    if (!v) continue;
    if (!f.set(s, *v)) {
      *error = "settings file '" + file + "': bad value '" + *v + "' for " + f.key;
      return false;
    }
  }
  return true;
}

// Checks what no single setter can see. It has to run after both file and options are applied,
// since the certificate may come from one and the key from the other.
bool validate_settings(const ServerSettings& s, std::string* error) {
  if (s.tls_cert.empty() != s.tls_key.empty()) {
    *error = "TLS needs both a certificate (--tls-cert) and a key (--tls-key)";
    return false;
  }
  return true;
}

// Returns nullopt with *error set on failure. Values are only collected while scanning, so
// --config may stand anywhere on the line.
std::optional<CommandLine> parse_command_line(int argc, const char* const* argv,
                                              std::string* error) {
  CommandLine cl;
  std::string config;
  std::vector<std::pair<const Field*, std::string>> options;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns at once, before any settings file is read, so help works even with a broken file. A
    // mistake earlier on the line is still reported first.
    if (a == "--help" || a == "-h") {
      cl.action = CommandLine::Action::help;
      return cl;
    }
    if (a == "--version") {
      cl.action = CommandLine::Action::version;
      return cl;
    }
    // Commands and names may stand between options; they are judged after the scan. A single-dash
    // argument other than -h also lands here.
    if (a.rfind("--", 0) != 0) {
      words.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    bool inline_value = false;
    // Only the first '=' separates: "--name=a=b" gives the value "a=b". The value is copied out
    // before name is cut short.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }
    // Fetches the value once the name is known, moving i past the argument it uses. The next
    // argument is taken whatever it looks like, so "--name --help" sets the name to "--help". An
    // inline value counts even when empty.
    auto take = [&]() -> bool {
      if (inline_value) return true;
      if (i + 1 >= argc) {
        *error = "option --" + name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (name == "config") {
      if (!take()) return std::nullopt;
      // A repeated --config replaces the earlier one; a single file is loaded.
      config = value;
      continue;
    }
    // These describe an account, not the server, so they have no row in the table and cannot be
    // set in the file.
    if (name == "display" || name == "email") {
      if (!take()) return std::nullopt;
      (name == "display" ? cl.dispname : cl.email) = value;
      continue;
    }
    const Field* field = nullptr;
    for (const Field& f : fields())
      if (name == f.option) field = &f;
    if (!field) {
      *error = "unknown option --" + name + " (see --help)";
      return std::nullopt;
    }
    if (!take()) return std::nullopt;
    options.emplace_back(field, value);
  }

  if (!words.empty()) {
    const std::string& w = words[0];
    // The number of words the command uses. For "adduser ann bob" it becomes 2, and words[2],
    // "bob", is reported as unexpected.
    std::size_t want = 1;
    if (w == "serve") {
      cl.action = CommandLine::Action::serve;
    } else if (w == "adduser" || w == "deluser" || w == "passwd") {
      cl.action = w == "adduser"   ? CommandLine::Action::adduser
                  : w == "deluser" ? CommandLine::Action::deluser
                                   : CommandLine::Action::passwd;
      want = 2;
      if (words.size() < 2 || words[1].empty()) {
        *error = w + " needs a user name";
        return std::nullopt;
      }
      cl.user = words[1];
    } else {
      *error = "unknown command '" + w + "' (see --help)";
      return std::nullopt;
    }
    if (words.size() > want) {
      *error = "unexpected argument '" + words[want] + "'";
      return std::nullopt;
    }
  }

  // The file goes first so that options override it: Port 9000 in the file and --port 8080 end as
  // 8080. Among repeated options the last one wins.
  if (!config.empty() && !load_settings_file(config, cl.settings, error)) return std::nullopt;
  for (auto& [field, value] : options) {
    if (!field->set(cl.settings, value)) {
      *error = "bad value '" + value + "' for --" + field->option;
      return std::nullopt;
    }
  }
  if (!validate_settings(cl.settings, error)) return std::nullopt;
  return cl;
}

std::string usage_text() {
  std::string t =
      "Usage:\n"
      "  quarnel-server [serve] [options]     run the list server\n"
      "  quarnel-server adduser NAME [options] [--display TEXT] [--email ADDRESS]\n"
      "  quarnel-server deluser NAME [options]\n"
      "  quarnel-server passwd NAME [options]\n"
      "\n"
      "adduser and passwd read the password from standard input (asked twice\n"
      "on a terminal). There are no built-in accounts.\n"
      "\n"
      "Example:\n"
      "  quarnel-server --database lists.db --port 8080\n"
      "serves http://127.0.0.1:8080/quarnel, the server address of an account.\n"
      "\n"
      "Options (settings-file key in section [Server] in brackets):\n"
      "  --config FILE          read settings from an INI file first\n";
  for (const Field& f : fields()) {
    std::string left = std::string("  --") + f.option + " VALUE";
    // Descriptions start at column 25, in line with the fixed rows. "  --port VALUE" has 14
    // characters and is padded; a left part of 25 or more gets a single blank instead, as resize
    // would cut it.
    if (left.size() < 25) left.resize(25, ' ');
    else left += ' ';
    t += left + f.help + " [" + f.key + "]\n";
  }
  t += "  --help                 this text\n"
       "  --version              the version\n";
  return t;
}

}  // namespace qserver
