// Test helpers for the core's base layer: an in-memory Config, a trace
// server on 127.0.0.1, a per-thread record for the test's thread, and
// captures of the event-log sink.

#ifndef QUARNEL_TESTS_CORE_BASE_SUPPORT_H_
#define QUARNEL_TESTS_CORE_BASE_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Config.h"
#include "core/hooks.h"
#include "core/tls.h"

namespace base_test {

// The text with every "at line <digits>" as "at line N" (demand texts carry
// the source line).
inline std::string without_line(const std::string& s) {
  static constexpr char kAt[] = "at line ";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = s.find(kAt); at != std::string::npos;
       at = s.find(kAt, from)) {
    std::size_t end = at + sizeof kAt - 1;
    std::size_t digits = end;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    out.append(s, from, end - from);
    out += digits > end ? "N" : "";
    from = digits;
  }
  out.append(s, from, std::string::npos);
  return out;
}

// Settings held in a map; lookups are exact.
class MapConfig : public Config {
 public:
  MapConfig& put(std::string section, std::string key, std::string value) {
    m_values[{std::move(section), std::move(key)}] = std::move(value);
    return *this;
  }
  const char* get_string(std::string_view section, std::string_view key,
                         const char* def) override {
    auto it = m_values.find({std::string(section), std::string(key)});
    return it == m_values.end() ? def : it->second.c_str();
  }
  int get_int(std::string_view section, std::string_view key,
              int def) override {
    const char* v = get_string(section, key, nullptr);
    return v ? std::atoi(v) : def;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::string> m_values;
};

// A trace server on 127.0.0.1. The port is bound at construction, so that
// clients see it refused until listen() is called.
class TraceServer {
 public:
  explicit TraceServer(bool listen_now = true) {
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    if (listen_now) listen();
  }
  ~TraceServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen_fd);
  }

  int port() const { return m_port; }

  void listen() {
    ::listen(m_listen_fd, 8);
    m_thread = std::thread([this] { run(); });
  }

  // Closes every accepted connection as soon as it is accepted.
  void set_hang_up(bool on) { m_hang_up = on; }

  std::string text() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
  }
  int connections() const { return m_connections; }

  // Waits up to 5 s until the received text contains needle.
  bool wait_for(const std::string& needle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(5), [&] {
      return m_text.find(needle) != std::string::npos;
    });
  }

 private:
  void run() {
    std::vector<int> clients;
    while (!m_stop) {
      std::vector<pollfd> fds{{m_listen_fd, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          ++m_connections;
          if (m_hang_up)
            ::close(c);
          else
            clients.push_back(c);
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t k = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (k <= 0) {
          ::close(fds[i].fd);
          std::erase(clients, fds[i].fd);
          continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text.append(buf, static_cast<std::size_t>(k));
        m_cv.notify_all();
      }
    }
    for (int c : clients) ::close(c);
  }

  int m_listen_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_hang_up{false};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::string m_text;
};

// Tracer settings for a server on 127.0.0.1.
struct TracerConfig : MapConfig {
  explicit TracerConfig(int port, int keep = 4096, int reconnect = 0) {
    put("Tracer", "Server", "127.0.0.1");
    put("Tracer", "Port", std::to_string(port));
    put("Tracer", "Keep", std::to_string(keep));
    put("Tracer", "Reconnect", std::to_string(reconnect));
  }
};

// Registers a Tls record for the calling thread for the scope's length,
// optionally tracing to a server so that tests can read the thread's log.
class ThreadRecord {
 public:
  ThreadRecord() { m_index = begin_tls(std::make_unique<Tls>()); }
  explicit ThreadRecord(TraceServer& server) : ThreadRecord() {
    TracerConfig c(server.port());
    thread_log().configure(c);
  }
  ~ThreadRecord() { end_tls(); }
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;
  int index() const { return m_index; }

 private:
  int m_index;
};

// Captures what reaches the event-log sink while in scope.
class SyslogCapture {
 public:
  SyslogCapture() {
    lines().clear();
    set_syslog_sink(&SyslogCapture::sink);
  }
  ~SyslogCapture() { set_syslog_sink(nullptr); }
  static std::vector<std::pair<int, std::string>>& lines() {
    static std::vector<std::pair<int, std::string>> v;
    return v;
  }

 private:
  static void sink(int level, std::string_view text) {
    lines().emplace_back(level, std::string(text));
  }
};

// Installs an error-format hook for the scope's length.
class FormatHook {
 public:
  explicit FormatHook(std::map<int, std::string> formats) {
    set_error_format_hook(
        [f = std::move(formats)](int code) -> std::optional<std::string> {
          auto it = f.find(code);
          if (it == f.end()) return std::nullopt;
          return it->second;
        });
  }
  ~FormatHook() { set_error_format_hook(nullptr); }
};

}  // namespace base_test

#endif  // QUARNEL_TESTS_CORE_BASE_SUPPORT_H_
