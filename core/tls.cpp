/*
 * Keeps a table of per-thread records and streams each record's log lines to a trace server over
 * TCP. Text gathers in the tape until a line ends; line_ended then hands it to send, which writes
 * it to the socket or, when that falls short, stores the remainder for reconnect to replay. A
 * thread calls begin_tls before tls or thread_log, because both go through a thread-local pointer
 * that begin_tls sets. One lock guards the table but not the records in it, so network traffic and
 * the deletion of records happen outside the lock.
 */
#include "core/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Connecting happens on the calling thread, often the user-interface
// thread: an unreachable trace host must not stall it for long.
constexpr int kConnectTimeoutMs = 1500;
// A trace server that stops reading must not stall the program either.
constexpr int kSendTimeoutSec = 2;

std::mutex g_tls_lock;

// Never destroyed: threads may still log while the process exits.
IndArray<Tls>& tls_sets() {
  static IndArray<Tls>* sets = new IndArray<Tls>(0, 8);
  return *sets;
}

// These two change together: -1 and null mean the thread is not registered. They let a thread
// reach its own record without taking g_tls_lock.
thread_local int tls_in_use = -1;
thread_local Tls* pThreadTls = nullptr;

// Atomic because records are constructed outside g_tls_lock, possibly on several threads at once.
std::atomic<int> g_thread_serial{1};

// The steady clock keeps the retry interval right when the wall clock is set forward or back.
std::int64_t steady_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ------------------------------------------------------------- Connection

class TraceClient::Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // True when connected to host:port within the time-out.
  bool connect(const std::string& host, int port) {
    // Drops any earlier socket first, so one object can be connected again and again without
    // leaking descriptors.
    close();
    in_addr addr{};
    if (!resolve(host, &addr)) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr = addr;
    if (!connect_within(fd, sa, kConnectTimeoutMs)) {
      ::close(fd);
      return false;
    }
    // Bounds how long a blocking send may wait. This works only because connect_within has put the
    // socket back into blocking mode.
    timeval tv{};
    tv.tv_sec = kSendTimeoutSec;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    m_fd = fd;
    return true;
  }

  // The number of bytes that went out. One blocking send only: it comes
  // back short when its time-out ran out (or a signal came), and then the
  // server is not reading, so waiting once more would only stall the caller.
  std::size_t send_some(const char* bytes, std::size_t n) {
    if (m_fd < 0 || n == 0) return 0;
    ssize_t k;
    do {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // would by default end the process. An error counts as 0 bytes sent, so the caller keeps the
      // whole text.
      k = ::send(m_fd, bytes, n, MSG_NOSIGNAL);
    } while (k < 0 && errno == EINTR);
    return k > 0 ? static_cast<std::size_t>(k) : 0;
  }

  void close() {
    if (m_fd >= 0) {
      ::shutdown(m_fd, SHUT_RD);
      ::close(m_fd);
      m_fd = -1;
    }
  }

 private:
  static bool resolve(const std::string& host, in_addr* out) {
    if (host.empty()) return false;
    // Only a host that starts with a letter is looked up by name; anything else must parse as a
    // numeric IPv4 address.
    if (std::isalpha(static_cast<unsigned char>(host[0]))) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* res = nullptr;
      if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
      *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
      ::freeaddrinfo(res);
    } else if (::inet_aton(host.c_str(), out) == 0) {
      return false;
    }
    return out->s_addr != INADDR_NONE;
  }

  // Connects in non-blocking mode so that the wait can be limited by poll, then restores the
  // original flags. On failure the flags stay changed, which is harmless because the caller closes
  // the descriptor.
  static bool connect_within(int fd, const sockaddr_in& sa, int timeout_ms) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
      return false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (rc < 0 && errno != EINPROGRESS) return false;
    if (rc < 0) {
      pollfd p{fd, POLLOUT, 0};
      int r;
      do {
        r = ::poll(&p, 1, timeout_ms);
      } while (r < 0 && errno == EINTR);
      if (r <= 0) return false;
      // A refused connection also wakes poll, so SO_ERROR has to be read to tell success from
      // failure.
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0)
        return false;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0;
  }

  int m_fd = -1;
};

// ------------------------------------------------------------ TraceClient

TraceClient::TraceClient() = default;

TraceClient::~TraceClient() {
  // An exception must not leave a destructor, so a failure while flushing the last unfinished line
  // is swallowed.
  try {
    if (m_connected && m_socket) {
      std::string rest = take();
      if (!rest.empty()) m_socket->send_some(rest.data(), rest.size());
    }
  } catch (...) {
  }
  m_socket.reset();
}

void TraceClient::configure(Config& settings) {
  m_socket.reset();
  m_connected = false;
  const char* server = settings.get_string("Tracer", "Server", "localhost");
  m_server = server != nullptr ? server : "localhost";
  if (m_server.size() > kMaxServerName) m_server.resize(kMaxServerName);
  m_port = settings.get_int("Tracer", "Port", 0);
  if (m_port < 0 || m_port > 65535) m_port = 0;
  m_reconnect = std::max(0, settings.get_int("Tracer", "Reconnect", 30));
  m_keep_limit = std::max(0, settings.get_int("Tracer", "Keep", 4096));
  // A failed attempt here leaves m_connected false but keeps the port, so tracing stays on and the
  // next send stores its text and tries again.
  if (m_port != 0) {
    m_socket = std::make_unique<Connection>();
    m_connected = m_socket->connect(m_server, m_port);
  }
}

void TraceClient::put_time() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d]", tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  puts(buf);
}

void TraceClient::put_level(int level) {
  struct Style {
    const char* prefix;
    bool bold, inverse, blink;
    int colour;
  };
  // Indexed by level. Level 2 yields "WARNING - " followed by ESC[1;31m, while level 1 yields just
  // ESC[0m, which resets the attributes.
  static const Style kStyles[] = {
      {"\n", false, false, false, 0},
      {"", false, false, false, 0},
      {"WARNING - ", true, false, false, 31},
      {"", true, false, false, 32},
      {"", true, false, false, 36},
  };
  Style plain{"", false, false, false, 0};
  const Style& s = level >= 0 && level <= 4 ? kStyles[level] : plain;
  puts(s.prefix);
  puts("\x1b[");
  if (s.bold) puts("1;");
  if (s.inverse) puts("7;");
  if (s.blink) puts("5;");
  puts(std::to_string(s.colour));
  putc('m');
}

void TraceClient::line_ended() {
  // The tape is emptied even while tracing is off, so finished lines do not pile up in it.
  std::string line = take();
  send(line.data(), line.size());
}

void TraceClient::send(const char* bytes, std::size_t n) {
  if (m_port == 0 || n == 0) return;
  std::size_t offset = 0;
  if (m_connected) {
    offset = m_socket->send_some(bytes, n);
    if (offset == n) return;
    m_connected = false;
  }
  // Keep what did not go out.
  if (!m_keeping) {
    m_kept.clear();
    m_lost = 0;
    m_keeping = true;
  }
  std::size_t left = n - offset;
  std::size_t limit = static_cast<std::size_t>(m_keep_limit);
  // The inner min keeps the unsigned subtraction from wrapping below zero. With a limit of 4096,
  // 4000 bytes kept and 200 left, 96 are stored and 104 are counted as lost.
  std::size_t fit = std::min(left, limit - std::min(limit, m_kept.size()));
  m_kept.append(bytes + offset, fit);
  m_lost += static_cast<long long>(left - fit);

  std::int64_t now = steady_seconds();
  // The first failure after a working connection is retried at once, since m_has_failed is still
  // false. After that, with an interval of 30 and a failure at second 100, the next attempt comes
  // at 130 or later.
  if (m_has_failed && now - m_last_failed < m_reconnect) return;
  if (!reconnect()) {
    m_has_failed = true;
    m_last_failed = now;
  }
}

bool TraceClient::reconnect() {
  if (!m_socket) m_socket = std::make_unique<Connection>();
  if (!m_socket->connect(m_server, m_port)) return false;
  // The kept text already includes the line that send was given, so nothing needs sending again
  // after success. With nothing kept, 0 equals 0 and the reconnect still succeeds.
  std::size_t sent = m_socket->send_some(m_kept.data(), m_kept.size());
  if (sent != m_kept.size()) {
    // Removes only what went out, so the next attempt continues from there without repeating text.
    m_kept.erase(0, sent);
    m_socket->close();
    return false;
  }
  m_connected = true;
  if (m_lost > 0) {
    char banner[96];
    int len = std::snprintf(banner, sizeof banner,
                            "\n\n-----\nTRACER WAS DOWN -- %lld CHARS LOST "
                            "HERE\n-----\n\n",
                            m_lost);
    if (m_socket->send_some(banner, static_cast<std::size_t>(len)) !=
        static_cast<std::size_t>(len))
      m_connected = false;
  }
  std::string().swap(m_kept);
  m_keeping = false;
  m_lost = 0;
  m_has_failed = false;
  m_last_failed = 0;
  return true;
}

// -------------------------------------------------------------------- Tls

Tls::Tls() : m_serial(g_thread_serial.fetch_add(1)) {
  m_errors.set_name("thread-local #" + std::to_string(tls_in_use));
}

Tls::~Tls() = default;

int begin_tls(std::unique_ptr<Tls> record) {
  if (!record)
    demand_failed(__FILE__, "begin_tls", __DATE__, __LINE__,
                  "record != NULL", "");
  if (tls_in_use >= 0) {
    record.reset();
    thread_log() << "re-using current tls " << tls_in_use << "\n";
    return tls_in_use;
  }
  Tls* p = record.get();
  int index;
  {
    std::lock_guard<std::mutex> lock(g_tls_lock);
    index = tls_sets().add_in_free_slot(p);
  }
  // Ownership is given up only after the table holds the pointer; if adding throws, the unique_ptr
  // still frees the record.
  record.release();
  pThreadTls = p;
  tls_in_use = index;
  return index;
}

void end_tls() {
  if (tls_in_use < 0) return;
  Tls* record;
  {
    std::lock_guard<std::mutex> lock(g_tls_lock);
    if (tls_sets().get(tls_in_use) != pThreadTls)
      demand_failed(__FILE__, "end_tls", __DATE__, __LINE__,
                    "tls_sets.get( tls_in_use ) == pThreadTls", "");
    record = tls_sets().set(tls_in_use, nullptr);
  }
  pThreadTls = nullptr;
  tls_in_use = -1;
  // Deleting may send an unfinished line and wait on the server, so it comes after the lock is
  // released and other threads are not held up.
  delete record;
}

// The lock protects the lookup, not the returned record, so the caller must make sure nobody
// deletes it meanwhile.
Tls* get_tls(int index) {
  std::lock_guard<std::mutex> lock(g_tls_lock);
  if (index < 0 || index >= tls_sets().size()) return nullptr;
  return tls_sets().get(index);
}

void delete_tls(int index) {
  Tls* record;
  {
    std::lock_guard<std::mutex> lock(g_tls_lock);
    if (index < 0 || index >= tls_sets().size()) return;
    record = tls_sets().set(index, nullptr);
  }
  // Only the calling thread's own pointer can be cleared here. Deleting the record of another
  // thread that is still running would leave that thread with a dangling pointer.
  if (record != nullptr && record == pThreadTls) {
    pThreadTls = nullptr;
    tls_in_use = -1;
  }
  delete record;
}

Tls& tls() {
  if (pThreadTls == nullptr)
    demand_failed(__FILE__, "tls", __DATE__, __LINE__, "pThreadTls != NULL",
                  "requesting noninitialized thread-local storage");
  return *pThreadTls;
}

Tls* current_tls() { return pThreadTls; }

int current_tls_index() { return tls_in_use; }

TraceClient& thread_log() { return tls().log(); }

void log_or_stderr(std::string_view text) noexcept {
  try {
    // Tests the pointer directly instead of calling tls(), whose demand failure could lead back
    // here. If logging throws, the text falls through to stderr.
    if (pThreadTls != nullptr) {
      pThreadTls->log() << text;
      return;
    }
  } catch (...) {
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}
