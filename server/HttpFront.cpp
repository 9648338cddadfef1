#include "server/HttpFront.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "core/wire_limits.h"

namespace qserver {

namespace {

constexpr const char* kXmlType = "text/xml; charset=UTF-8";
// TLS 1.2 is the floor; GnuTLS's defaults otherwise.
constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
// Bytes handed to libmicrohttpd per call when an answer is streamed.
constexpr std::size_t kStreamBlock = 32 * 1024;
// What a request holds while it is received and its login decided, per byte
// of its body: the body, and the request element read from it.
constexpr uint64_t kHeldPerBodyByte = 3;
// What a request with a right login holds while its operations are read and
// done, per byte of its body (measured: about 6.5): the body, the acts read
// from it and their copies, the update written out and handed to SQLite.
constexpr uint64_t kHeldPerReadBodyByte = 7;
// What an answer holds while it is written and sent, per byte of the largest
// update it carries (measured: about 5.5): the row read, the update written
// out, the block being sent.
constexpr uint64_t kHeldPerAnswerByte = 6;
// How long a request with a right login waits for its turn in the proven
// pool before it is told to come back: while the queue does not move, and
// in all for one whose body is still arriving (its client must not give up
// on a stalled upload meanwhile).
constexpr int kProvenWaitMs = 10000;
constexpr int kTurnCapMs = 30000;
// A right post keeps the room promised to it while its body comes at the
// pace that brings it whole within the connection timeout, measured over
// each window of this length; one slower gives the promise back, keeps
// what has arrived, and waits its turn again when more comes.
constexpr long long kTurnWindowMs = 1000;
// The least an arriving body takes of the unproven pool at a time, so that
// the pool is not asked at every packet.
constexpr uint64_t kArrivalStep = kHeldPerBodyByte << 16;
// A body this small counts in no pool, like a connection's own memory, so
// that ordinary requests get in while big unproven ones fill the pool.
constexpr std::size_t kFreeBody = 16 * 1024;
// How much of a body beyond MaxBody is read and dropped before its 413, so
// that the client, still sending, receives it: more than any client sends.
constexpr std::size_t kDiscardBytes = wire_limits::kMaxBodyBytes + (std::size_t{1} << 20);
// The least rate at which a client must take its answer, bytes a second
// over the connection timeout.
constexpr int64_t kMinAnswerRate = 1024;
// Bytes a connection's socket may hold to send (the kernel doubles it).
constexpr int kSendBuffer = 512 * 1024;
// Seconds a client refused for lack of room is told to wait.
constexpr int kRetryAfter = 2;
// Connections libmicrohttpd takes beyond the limit, so that the one idle
// longest can be closed for a newcomer, or the newcomer told to come back.
constexpr int kConnectionSlack = 64;

// The connections of this polling thread whose request line has been read
// and whose headers are not yet whole.
thread_local std::set<MHD_Connection*> heads_in_progress;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string too_large(std::size_t limit) {
  return "The request is larger than " + std::to_string(limit) + " bytes.";
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return in.good() || in.eof();
}

// The peer's address as text ("" when unknown): the key of login throttling.
std::string peer_of(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return {};
  char buf[INET6_ADDRSTRLEN] = "";
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
      inet_ntop(AF_INET, &a6->sin6_addr.s6_addr[12], buf, sizeof buf);
    else
      inet_ntop(AF_INET6, &a6->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// Whether the client has closed its side with nothing left unread: a body
// not yet whole will never be.
bool client_left(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (!info) return false;
  char byte;
  int fd = info->connect_fd;
  ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

MHD_Result queue_text(MHD_Connection* c, unsigned status, const std::string& text, bool close,
                      int retry_after = 0) {
  MHD_Response* r = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, kXmlType);
  if (close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
  if (retry_after > 0)
    MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(retry_after).c_str());
  MHD_Result ok = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return ok;
}

// The clients' version document: text-catalog entries, one per line pair.
std::string version_document(const ServerSettings& s) {
  std::string doc = ".version\n" + s.client_version + "\n";
  if (!s.client_download_url.empty()) doc += ".downloadurl\n" + s.client_download_url + "\n";
  return doc;
}

MHD_Result queue_plain(MHD_Connection* c, const std::string& text) {
  MHD_Response* r = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
  MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return ok;
}

// Reads an answer stream for libmicrohttpd, one block at a time.
struct StreamReader {
  std::unique_ptr<AnswerStream> stream;
  std::string pending;
  std::size_t offset = 0;
  std::shared_ptr<std::atomic<uint64_t>> handed;  // read by the reaper
};

ssize_t stream_read(void* cls, uint64_t, char* buf, size_t max) {
  auto* s = static_cast<StreamReader*>(cls);
  try {
    while (s->offset >= s->pending.size()) {
      s->pending.clear();
      s->offset = 0;
      if (!s->stream->next(&s->pending, kStreamBlock)) return MHD_CONTENT_READER_END_OF_STREAM;
    }
  } catch (const std::exception& e) {
    // The status line is gone already: cutting the answer short is all that
    // is left, and the client refuses a document that does not end.
    std::fprintf(stderr, "quarnel-server: answer cut short: %s\n", e.what());
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
  std::size_t n = std::min(max, s->pending.size() - s->offset);
  std::memcpy(buf, s->pending.data() + s->offset, n);
  s->offset += n;
  s->handed->fetch_add(n, std::memory_order_relaxed);
  return static_cast<ssize_t>(n);
}

void stream_free(void* cls) { delete static_cast<StreamReader*>(cls); }

}  // namespace

// One request on a connection: its body, read up to the limit. The body holds
// the password, so it is wiped when it grows and when the request ends.
struct HttpFront::Exchange {
  explicit Exchange(HttpFront& front) : front(front) {}
  HttpFront& front;
  std::string peer;
  char* body = nullptr;
  std::size_t size = 0, capacity = 0;
  std::size_t expect = 0;  // the length announced, 0 when none
  std::size_t received = 0;
  uint64_t unproven = 0;   // request memory taken in each pool
  uint64_t proven = 0;
  uint64_t answering = 0;  // by its answer, in the proven pool
  bool answered = false;  // a refusal is queued; the rest is not read
  bool over_budget = false;  // the rest is read and dropped, then 503
  bool too_large = false;    // the rest is read and dropped, then 413
  // Its login, decided from the start of its body once that passes what
  // counts nothing; a right one has all it will need (promise) kept in the
  // proven pool while the rest is read, of which it holds what has arrived.
  bool head_checked = false;
  EarlyLogin early;
  bool proven_early = false;
  uint64_t promise = 0;  // 0: no turn; guarded by budget_mu_, as the pools
  // Where the current window of its turn began: then, and what had arrived.
  long long turn_since = 0;
  std::size_t turn_from = 0;
  // The body's bytes in memory and whether it is whole, for the reaper.
  std::atomic<std::size_t> taken{0};
  std::atomic<bool> complete{false};
  // Its connection's socket, and the bytes of its body libmicrohttpd holds
  // unread while the server keeps it waiting.
  int fd = -1;
  std::size_t unread = 0;
  gnutls_session_t tls = nullptr;  // over TLS: what it holds decrypted counts too
  // While the server keeps it waiting, its connection suspended (kept),
  // what its connection's deadline had left; -1: nothing to give back.
  std::atomic<bool> kept{false};
  std::atomic<long long> paused_left{-1};
  // Set by a request thread, read after the connection is resumed.
  bool dispatched = false;
  std::atomic<bool> ready{false};
  std::unique_ptr<AnswerStream> stream;
  std::string first;       // the answer's first blocks
  bool whole = false;      // first is the whole answer
  int status = 200;

  ~Exchange() {
    drop();
    front.release(*this);
  }
  void drop() {
    if (body) {
      sodium_memzero(body, capacity);
      delete[] body;
    }
    body = nullptr;
    size = capacity = 0;
  }
  // The capacity that holds `want` bytes of the body: grown as it arrives,
  // never to the announced length at once (a head alone costs nothing), and
  // never beyond that length or the largest body.
  std::size_t capacity_for(std::size_t want, std::size_t max_body) const {
    if (want <= capacity) return capacity;
    std::size_t cap = std::max<std::size_t>({4096, capacity * 2, want});
    std::size_t bound = expect ? expect : max_body;
    if (bound >= want) cap = std::min(cap, bound);
    return cap;
  }
  void append(const char* data, std::size_t n) {
    if (size + n > capacity) {
      std::size_t cap = capacity_for(size + n, front.settings_.max_body);
      char* grown = new char[cap];
      if (size) std::memcpy(grown, body, size);
      std::size_t keep = size;
      drop();
      body = grown;
      size = keep;
      capacity = cap;
    }
    std::memcpy(body + size, data, n);
    size += n;
  }
};

namespace {

MHD_Result access_cb(void* cls, MHD_Connection* c, const char* url, const char* method,
                     const char*, const char* upload, size_t* upload_size, void** con_cls) {
  heads_in_progress.erase(c);
  // No exception crosses into libmicrohttpd: a request that fails this way
  // loses its connection.
  try {
    return static_cast<HttpFront*>(cls)->on_request(c, url, method, upload, upload_size, con_cls)
               ? MHD_YES
               : MHD_NO;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarnel-server: request failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quarnel-server: request failed\n");
  }
  return MHD_NO;
}

void completed_cb(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode toe) {
  heads_in_progress.erase(c);
  static_cast<HttpFront*>(cls)->on_completed(c, con_cls, toe == MHD_REQUEST_TERMINATED_COMPLETED_OK,
                                            toe == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED);
}

void connection_cb(void* cls, MHD_Connection* c, void** socket_context,
                   MHD_ConnectionNotificationCode code) {
  heads_in_progress.erase(c);
  static_cast<HttpFront*>(cls)->on_connection(c, socket_context,
                                              code == MHD_CONNECTION_NOTIFY_STARTED);
}

void* uri_cb(void*, const char*, MHD_Connection* c) {
  heads_in_progress.insert(c);
  return nullptr;  // the request's exchange is made on its first call
}

void log_cb(void* cls, const char* fmt, va_list ap) {
  char line[512];
  std::vsnprintf(line, sizeof line, fmt, ap);
  std::size_t n = std::strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  // libmicrohttpd 0.9.75 refuses a bad Content-Length before any callback,
  // with a page whose header it sends twice. The request is told here, on
  // its own polling thread; when it cannot be told apart from another head
  // on the thread, libmicrohttpd's page goes out.
  if (std::strstr(line, "Content-Length' header") && heads_in_progress.size() == 1)
    static_cast<HttpFront*>(cls)->refuse_length(*heads_in_progress.begin(),
                                                std::strstr(line, "Too large") != nullptr);
  std::fprintf(stderr, "quarnel-server: http: %s\n", line);
}

}  // namespace

HttpFront::HttpFront(const ServerSettings& settings) : settings_(settings) {}

HttpFront::~HttpFront() {
  stop();
  // Request threads first: every connection they hold is resumed before
  // the daemon stops.
  {
    std::lock_guard lock(jobs_mu_);
    jobs_stop_ = true;
  }
  jobs_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
  recheck_heads(true);
  end_waits(now_ms(), true);
  if (daemon_) MHD_stop_daemon(daemon_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (reaper_.joinable()) reaper_.join();
  sodium_memzero(key_pem_.data(), key_pem_.size());
}

bool HttpFront::bind(std::string* error) {
  if (settings_.use_tls()) {
    if (!read_file(settings_.tls_cert, &cert_pem_) || !read_file(settings_.tls_key, &key_pem_)) {
      *error = "cannot read the TLS certificate '" + settings_.tls_cert + "' or key '" +
               settings_.tls_key + "'";
      return false;
    }
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port_text = std::to_string(settings_.port);
  std::string where = settings_.address + " port " + port_text;
  if (getaddrinfo(settings_.address.c_str(), port_text.c_str(), &hints, &found) != 0 || !found) {
    *error = "cannot listen on " + where + ": unknown address";
    return false;
  }
  int err = 0;
  for (addrinfo* a = found; a && listen_fd_ < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
      listen_fd_ = fd;
    } else {
      err = errno;
      ::close(fd);
    }
  }
  freeaddrinfo(found);
  if (listen_fd_ < 0) {
    *error = "cannot listen on " + where + ": " + std::strerror(err);
    return false;
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG |
                   MHD_ALLOW_SUSPEND_RESUME;
  unsigned pollers = static_cast<unsigned>(std::clamp(settings_.threads / 4, 2, 8));
  if (settings_.use_tls()) flags |= MHD_USE_TLS;
  MHD_OptionItem tls_options[] = {
      {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(cert_pem_.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(key_pem_.c_str())},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
      {MHD_OPTION_END, 0, nullptr},
  };
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &access_cb, this,
      MHD_OPTION_EXTERNAL_LOGGER, &log_cb, this,
      MHD_OPTION_URI_LOG_CALLBACK, &uri_cb, this,
      MHD_OPTION_LISTEN_SOCKET, listen_fd_,
      MHD_OPTION_THREAD_POOL_SIZE, pollers,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(settings_.connection_timeout),
      // Both limits are kept here (on_connection), so that a client beyond
      // them is answered rather than reset.
      MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(settings_.max_connections + kConnectionSlack),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings_.connection_memory,
      MHD_OPTION_NOTIFY_COMPLETED, &completed_cb, this,
      MHD_OPTION_NOTIFY_CONNECTION, &connection_cb, this,
      MHD_OPTION_ARRAY, settings_.use_tls() ? tls_options : tls_options + 3,
      MHD_OPTION_END);
  if (!daemon_) {
    *error = settings_.use_tls() ? "cannot serve HTTPS with the certificate '" +
                                       settings_.tls_cert + "' and key '" + settings_.tls_key + "'"
                                 : "cannot start the HTTP service on " + where;
    return false;
  }
  reaper_ = std::thread([this] { reap(); });
  for (int i = 0; i < settings_.threads; ++i) workers_.emplace_back([this] { work(); });
  return true;
}

void HttpFront::submit(std::function<void()> job) {
  {
    std::lock_guard lock(jobs_mu_);
    jobs_.push_back(std::move(job));
  }
  jobs_cv_.notify_one();
}

void HttpFront::work() {
  std::unique_lock lock(jobs_mu_);
  for (;;) {
    jobs_cv_.wait(lock, [this] { return jobs_stop_ || !jobs_.empty(); });
    // Jobs left at the end still run: each resumes its connection.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

bool HttpFront::run(ListServer& server) {
  attach(server);
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return stopping_; });
  return true;
}

void HttpFront::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

void HttpFront::shut(Conn& conn) {
  // libmicrohttpd then sees the socket end and closes the connection; the fd
  // stays valid until its close notice, which takes conns_mu_.
  ::shutdown(conn.fd, SHUT_RDWR);
  conn.closing = true;
  conn.deadline = 0;
  --live_;
}

bool HttpFront::too_slow(Conn& conn, long long now, long long window_ms, int* queued_out) {
  // What the client took: what was handed to the socket, less what the
  // socket still has to send.
  int queued = 0;
  if (::ioctl(conn.fd, SIOCOUTQ, &queued) != 0) return false;
  *queued_out = queued;
  uint64_t handed = conn.handed->load(std::memory_order_relaxed);
  if (queued == 0 && handed == conn.rate_handed) {
    // Nothing waits for the client: no measure runs.
    conn.rate_since = now;
    return false;
  }
  if (now - conn.rate_since < window_ms) return false;
  int64_t took = int64_t(handed - conn.rate_handed) + conn.rate_queued - queued;
  conn.rate_since = now;
  conn.rate_handed = handed;
  conn.rate_queued = queued;
  return took < kMinAnswerRate * window_ms / 1000;
}

void HttpFront::reap() {
  const long long window_ms = 1000LL * settings_.connection_timeout;
  std::unique_lock lock(mu_);
  while (!stopping_) {
    cv_.wait_for(lock, std::chrono::milliseconds(250));
    long long now = now_ms();
    end_waits(now, false);
    end_slow_turns(now);
    recheck_heads(false);
    std::lock_guard w(conns_mu_);
    std::vector<pollfd> waiting;
    std::vector<Conn*> of;
    for (auto& [c, conn] : conns_) {
      int queued = 0;
      if (!conn.closing && too_slow(conn, now, window_ms, &queued)) {
        // Its queue goes too: closed at once, not sent at its pace.
        linger off{1, 0};
        setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        shut(conn);
        continue;
      }
      if (!conn.closing && !conn.deadline && conn.exchange && !conn.exchange->kept &&
          conn.exchange->paused_left >= 0) {
        // The server kept it waiting: its time runs on from where it was.
        conn.deadline = now + conn.exchange->paused_left.exchange(-1);
      }
      if (conn.closing || !conn.deadline) continue;
      if (conn.deadline <= now && conn.idle && queued > 0) {
        // Its last answer is still on its way: the wait for the next
        // request begins once the client has taken it.
        conn.deadline = now + 1000LL * std::min(settings_.idle_timeout, settings_.connection_timeout);
      } else if (conn.deadline <= now) {
        shut(conn);
        continue;
      }
      waiting.push_back(pollfd{conn.fd, POLLRDHUP, 0});
      of.push_back(&conn);
    }
    // A client gone while its request is not whole: libmicrohttpd may not
    // look at the socket again before the deadline, and meanwhile holds
    // what was received (a password among it).
    if (!waiting.empty() && ::poll(waiting.data(), waiting.size(), 0) > 0) {
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        short r = waiting[i].revents;
        int unread = 0;
        if ((r & (POLLRDHUP | POLLHUP | POLLERR)) && ::ioctl(waiting[i].fd, FIONREAD, &unread) == 0 &&
            unread == 0)
          shut(*of[i]);
      }
    }
  }
}

void HttpFront::on_connection(MHD_Connection* c, void**, bool started) {
  std::lock_guard w(conns_mu_);
  if (!started) {
    auto it = conns_.find(c);
    if (it == conns_.end()) return;
    if (!it->second.closing) --live_;
    // libmicrohttpd does not always report the end of a request that a
    // closed connection cut short; its exchange (and what it holds) ends here.
    delete it->second.exchange;
    auto p = per_peer_.find(it->second.peer);
    if (p != per_peer_.end() && --p->second <= 0) per_peer_.erase(p);
    conns_.erase(it);
    return;
  }
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (!info) return;
  Conn conn;
  conn.fd = info->connect_fd;
  // A socket that queues no more than this keeps a slow client's answer
  // in the stream, where its rate is measured, not in the kernel.
  int send_buffer = kSendBuffer;
  setsockopt(conn.fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  conn.peer = peer_of(c);
  conn.since = now_ms();
  conn.rate_since = conn.since;
  conn.deadline =
      conn.since + 1000LL * std::min(settings_.idle_timeout, settings_.connection_timeout);
  if (live_ >= settings_.max_connections) {
    // Room for the newcomer: the connection idle longest goes.
    Conn* oldest = nullptr;
    for (auto& [other, o] : conns_)
      if (o.idle && !o.closing && (!oldest || o.since < oldest->since)) oldest = &o;
    if (oldest) shut(*oldest);
    else conn.over = true;
  }
  int& from_peer = per_peer_[conn.peer];
  if (conn.peer != settings_.trusted_proxy && from_peer >= settings_.max_connections_per_ip)
    conn.over = true;
  ++from_peer;
  ++live_;
  conns_[c] = std::move(conn);
}

void HttpFront::on_completed(MHD_Connection* c, void** con_cls, bool whole, bool timed_out) {
  auto* x = static_cast<Exchange*>(*con_cls);
  *con_cls = nullptr;
  std::lock_guard w(conns_mu_);
  auto it = conns_.find(c);
  if (timed_out && it != conns_.end()) {
    // A client that took nothing of its answer for that long: what the
    // socket still holds for it is dropped with the connection.
    linger off{1, 0};
    setsockopt(it->second.fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  }
  if (it != conns_.end() && it->second.exchange == x) it->second.exchange = nullptr;
  delete x;
  if (!whole) return;
  // A kept-alive connection must bring its next request in time too.
  if (it == conns_.end() || it->second.closing) return;
  Conn& conn = it->second;
  conn.idle = true;
  conn.since = now_ms();
  conn.deadline =
      conn.since + 1000LL * std::min(settings_.idle_timeout, settings_.connection_timeout);
}

void HttpFront::refuse_length(MHD_Connection* c, bool too_large_length) {
  int fd = -1;
  {
    std::lock_guard w(conns_mu_);
    auto it = conns_.find(c);
    if (it == conns_.end() || it->second.closing || !it->second.idle) return;
    fd = it->second.fd;
  }
  ListServer* server = server_.load();
  WireError e{kErrBadRequest, {},
              too_large_length ? too_large(settings_.max_body)
                               : "The request's Content-Length is not a number of bytes."};
  std::string doc = server ? server->refuse(e) : refusal_document(e);
  unsigned status = too_large_length ? MHD_HTTP_CONTENT_TOO_LARGE : MHD_HTTP_BAD_REQUEST;
  std::string text = "HTTP/1.1 " + std::to_string(status) +
                     (too_large_length ? " Content Too Large" : " Bad Request") +
                     "\r\nContent-Type: " + kXmlType + "\r\nContent-Length: " +
                     std::to_string(doc.size()) + "\r\nConnection: close\r\n\r\n" + doc;
  // This is the connection's polling thread, and nothing of the answer is
  // sent yet: this answer goes first (over TLS, in the connection's own
  // session), and the sending side is shut after it, so the library's page
  // meets a closed socket.
  gnutls_session_t tls = nullptr;
  if (settings_.use_tls()) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (!info || !info->tls_session) return;
    tls = static_cast<gnutls_session_t>(info->tls_session);
  }
  std::size_t sent = 0;
  for (int again = 0; sent < text.size() && again < 100;) {
    ssize_t n = tls ? gnutls_record_send(tls, text.data() + sent, text.size() - sent)
                    : ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (!tls || (n != GNUTLS_E_AGAIN && n != GNUTLS_E_INTERRUPTED)) break;
    // A record is sent whole or not at all: wait a little for the socket.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 10);
    ++again;
  }
  ::shutdown(fd, SHUT_WR);
}

bool HttpFront::reserve_unproven(Exchange& x, uint64_t bytes) {
  const uint64_t all = settings_.max_request_memory;
  const uint64_t pool = all / 2;
  // One full-size body of one address fits; no address takes the pool.
  const uint64_t share =
      std::min(pool, std::max<uint64_t>(all / 8, kHeldPerBodyByte * settings_.max_body));
  // No request counts more than its share: one larger than that is served
  // when its address sends nothing else.
  bytes = std::min(bytes, share - std::min(x.unproven, share));
  std::lock_guard lock(budget_mu_);
  uint64_t& of_peer = unproven_by_peer_[x.peer];
  if (unproven_bytes_ + bytes > pool || of_peer + bytes > share ||
      unproven_bytes_ + proven_bytes_ + promised_ + std::min(answer_bytes_, all / 2) + bytes >
          all) {
    // Given back in the same step, so that of the bodies that meet here
    // the last one asking always finds the room the others left.
    if (!of_peer) unproven_by_peer_.erase(x.peer);
    give_back(x);
    budget_cv_.notify_all();
    return false;
  }
  of_peer += bytes;
  unproven_bytes_ += bytes;
  x.unproven += bytes;
  return true;
}

bool HttpFront::reserve_proven(Exchange& x, uint64_t bytes, int wait_ms) {
  const uint64_t all = settings_.max_request_memory;
  std::unique_lock lock(budget_mu_);
  // Answers being sent never take more than half of it from requests.
  auto room = [&] { return all - std::min(answer_bytes_, all / 2); };
  // No request counts more than the room: one larger than that is served
  // when it is alone. What it holds already (a right post that lost its
  // turn holds what arrived of it) is part of what it asks.
  auto fits = [&] {
    return proven_bytes_ + promised_ - x.proven + std::min(bytes, room()) <= room();
  };
  if (!budget_cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), fits)) {
    budget_cv_.notify_all();
    return false;
  }
  // What it held unproven, kept while it waited (its body is still in
  // memory), is counted here from now on.
  give_back(x);
  set_hold(x, std::min(bytes, room()), 0);
  budget_cv_.notify_all();
  return true;
}

void HttpFront::hold_answer(Exchange& x, uint64_t bytes) {
  // Its operations are done: it is never refused, and never waits, so that
  // slow readers cannot hold up the request threads.
  std::vector<Waiter> go;
  {
    std::lock_guard lock(budget_mu_);
    give_back(x);
    answer_bytes_ += bytes;
    x.answering = bytes;
    go = admit_waiting(now_ms());
  }
  for (Waiter& w : go) resume(w.c, *w.x);
}

void HttpFront::keep(MHD_Connection* c, Exchange& x) {
  if (settings_.use_tls()) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (info) x.tls = static_cast<gnutls_session_t>(info->tls_session);
  }
  {
    // The time the server keeps it waiting is not counted against it.
    std::lock_guard w(conns_mu_);
    if (auto it = conns_.find(c); it != conns_.end() && it->second.deadline) {
      x.paused_left = std::max(0LL, it->second.deadline - now_ms());
      it->second.deadline = 0;
    }
    x.kept = true;
  }
  MHD_suspend_connection(c);
}

void HttpFront::check_head(MHD_Connection* c, ListServer& server, Exchange& x) {
  x.head_checked = true;
  keep(c, x);
  const long long until = now_ms() + kProvenWaitMs;
  submit([this, &server, c, &x, until] { decide_head(Recheck{c, &x, &server, until}); });
}

void HttpFront::decide_head(const Recheck& r) {
  Exchange& x = *r.x;
  try {
    x.early = r.server->login_from_head(std::string_view(x.body ? x.body : "", x.size), x.peer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarnel-server: request failed: %s\n", e.what());
    x.early = {};
  }
  if (x.early.decided && x.early.refused && x.early.refused->code == kErrTryLater &&
      now_ms() < r.until) {
    // Busy checking passwords, or heard once a second: asked again soon
    // (the first of several logins at once lets the others in), while
    // the body waits unread.
    std::lock_guard lock(rechecks_mu_);
    rechecks_.push_back(r);
    return;
  }
  // Any other goes on as unproven, its login known.
  if (x.early.decided && !x.early.refused && !take_turn(r.c, x)) return;
  resume(r.c, x);
}

void HttpFront::recheck_heads(bool all) {
  std::vector<Recheck> due;
  {
    std::lock_guard lock(rechecks_mu_);
    due.swap(rechecks_);
  }
  for (Recheck& r : due) {
    if (all) resume(r.c, *r.x);  // stopping: it goes on as unproven
    else submit([this, r] { decide_head(r); });
  }
}

bool HttpFront::take_turn(MHD_Connection* c, Exchange& x) {
  std::vector<Waiter> go;
  {
    std::lock_guard lock(budget_mu_);
    long long now = now_ms();
    waiting_.push_back(
        Waiter{c, &x, kHeldPerReadBodyByte * x.expect, now + kProvenWaitMs, now + kTurnCapMs});
    go = admit_waiting(now);
  }
  bool mine = false;
  for (Waiter& w : go) {
    // Another one let in here is resumed here; this one by the caller.
    if (w.x == &x) mine = true;
    else resume(w.c, *w.x);
  }
  return mine;
}

std::vector<HttpFront::Waiter> HttpFront::admit_waiting(long long now) {
  const uint64_t all = settings_.max_request_memory;
  const uint64_t room = all - std::min(answer_bytes_, all / 2);
  std::vector<Waiter> go;
  // In turn: a big one first in line is not passed by smaller ones. One
  // whose client sends nothing more keeps its place and is passed: it is
  // asked again at the next round.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    Waiter& w = *it;
    if (!body_comes(*w.x)) {
      ++it;
      continue;
    }
    // What one that lost its turn holds already is part of its promise.
    uint64_t bytes = std::min(w.bytes, room);
    uint64_t held = std::min(w.x->proven, bytes);
    if (proven_bytes_ + promised_ + (bytes - held) > room) break;
    give_back(*w.x);
    set_hold(*w.x, held, bytes);
    w.x->proven_early = true;
    w.x->turn_since = now;
    w.x->turn_from = w.x->taken;
    go.push_back(w);
    it = waiting_.erase(it);
    // The line moved: those behind it wait on.
    for (Waiter& o : waiting_) o.deadline = std::min(o.cap, now + kProvenWaitMs);
  }
  return go;
}

bool HttpFront::body_comes(const Exchange& x) {
  std::size_t have = x.size + x.unread;
  if (have >= x.expect) return true;
  int queued = 0;
  if (x.fd < 0 || ::ioctl(x.fd, FIONREAD, &queued) != 0) return true;
  std::size_t on_way = static_cast<std::size_t>(std::max(queued, 0));
  if (x.tls) on_way += gnutls_record_check_pending(x.tls);
  return on_way > 0 && on_way >= std::min(x.expect - have, kFreeBody);
}

void HttpFront::end_waits(long long now, bool all) {
  std::vector<Waiter> ended;
  {
    std::lock_guard lock(budget_mu_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (all || it->deadline <= now) {
        // What one that lost its turn held goes with its body.
        give_back(*it->x);
        ended.push_back(*it);
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Waiter& w : ended) {
    // No turn in time: the rest is read and dropped, then 503.
    w.x->drop();
    w.x->over_budget = true;
    resume(w.c, *w.x);
  }
}

void HttpFront::resume(MHD_Connection* c, Exchange& x) {
  x.kept = false;
  MHD_resume_connection(c);
}

void HttpFront::give_back(Exchange& x) {
  if (x.unproven) {
    unproven_bytes_ -= x.unproven;
    auto it = unproven_by_peer_.find(x.peer);
    if (it != unproven_by_peer_.end() && (it->second -= std::min(it->second, x.unproven)) == 0)
      unproven_by_peer_.erase(it);
  }
  set_hold(x, 0, 0);
  answer_bytes_ -= x.answering;
  x.unproven = x.answering = 0;
}

void HttpFront::set_hold(Exchange& x, uint64_t held, uint64_t promise) {
  auto unheld = [](const Exchange& e) { return e.promise > e.proven ? e.promise - e.proven : 0; };
  promised_ -= unheld(x);
  proven_bytes_ -= x.proven;
  x.proven = held;
  x.promise = promise;
  proven_bytes_ += held;
  promised_ += unheld(x);
  if (promise) turns_.insert(&x);
  else turns_.erase(&x);
}

bool HttpFront::hold_arrival(Exchange& x, std::size_t n) {
  std::lock_guard lock(budget_mu_);
  if (!x.promise) return false;
  // Within its promise, which was room kept for it: it never waits here.
  uint64_t held = std::min<uint64_t>(x.capacity_for(x.size + n, settings_.max_body), x.promise);
  if (held > x.proven) set_hold(x, held, x.promise);
  return true;
}

bool HttpFront::take_promise(Exchange& x) {
  std::lock_guard lock(budget_mu_);
  if (!x.promise) return false;
  set_hold(x, x.promise, 0);
  return true;
}

void HttpFront::end_slow_turns(long long now) {
  const std::size_t timeout_ms = 1000u * static_cast<std::size_t>(settings_.connection_timeout);
  std::vector<Waiter> go;
  {
    std::lock_guard lock(budget_mu_);
    for (auto it = turns_.begin(); it != turns_.end();) {
      Exchange& x = **it++;
      std::size_t taken = x.taken;
      if (x.complete || x.kept) {
        // Kept waiting by the server, or done with its body: no measure runs.
        x.turn_since = now;
        x.turn_from = taken;
        continue;
      }
      if (now - x.turn_since < kTurnWindowMs) continue;
      std::size_t left = x.expect > x.turn_from ? x.expect - x.turn_from : 0;
      std::size_t pace = std::min(left, x.expect * static_cast<std::size_t>(kTurnWindowMs) /
                                            std::max<std::size_t>(timeout_ms, 1));
      if (taken - x.turn_from >= pace) {
        x.turn_since = now;
        x.turn_from = taken;
        continue;
      }
      set_hold(x, x.proven, 0);
    }
    go = admit_waiting(now);
  }
  budget_cv_.notify_all();
  for (Waiter& w : go) resume(w.c, *w.x);
}

void HttpFront::release(Exchange& x) {
  std::vector<Waiter> go;
  {
    std::lock_guard lock(budget_mu_);
    if (!x.unproven && !x.proven && !x.promise && !x.answering) return;
    give_back(x);
    go = admit_waiting(now_ms());
  }
  budget_cv_.notify_all();
  // Resumed from a request thread: an exchange may end here with
  // conns_mu_ held, which libmicrohttpd's own locks must not meet.
  for (Waiter& w : go) submit([w] { resume(w.c, *w.x); });
}

std::string HttpFront::source_of(MHD_Connection* c, const std::string& peer) const {
  if (settings_.trusted_proxy.empty() || peer != settings_.trusted_proxy) return peer;
  // The proxy appends the address it saw: the last one of the last header.
  std::string last;
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        if (value && strcasecmp(key, "X-Forwarded-For") == 0)
          *static_cast<std::string*>(cls) = value;
        return MHD_YES;
      },
      &last);
  if (auto comma = last.rfind(','); comma != std::string::npos) last.erase(0, comma + 1);
  auto b = last.find_first_not_of(" \t");
  auto e = last.find_last_not_of(" \t");
  if (b == std::string::npos) return peer;
  last = last.substr(b, e - b + 1);
  unsigned char buf[sizeof(in6_addr)];
  if (inet_pton(AF_INET, last.c_str(), buf) == 1 || inet_pton(AF_INET6, last.c_str(), buf) == 1)
    return last;
  return peer;
}

int HttpFront::on_request(MHD_Connection* c, const char* url, const char* method,
                          const char* upload, std::size_t* upload_size, void** con_cls) {
  ListServer* server = server_.load();
  // Body bytes are taken from libmicrohttpd's receive buffer, which it
  // frees unwiped: they are zeroed there once taken (they hold the password).
  struct WipeTaken {
    const char* data;
    std::size_t size;
    ~WipeTaken() {
      if (data && size) sodium_memzero(const_cast<char*>(data), size);
    }
  } wipe_taken{upload, *upload_size};
  auto* x = static_cast<Exchange*>(*con_cls);
  auto refuse = [&](unsigned status, int code, const std::string& why) {
    x->answered = true;
    x->drop();
    WireError e{code, {}, why};
    std::string doc = server ? server->refuse(e) : refusal_document(e);
    return queue_text(c, status, doc, true, status == 503 ? kRetryAfter : 0) == MHD_YES;
  };
  const std::string kBusy =
      "The server is busy; try again in " + std::to_string(kRetryAfter) + " seconds.";
  if (!x) {
    x = new Exchange(*this);
    *con_cls = x;
    bool over = false;
    {
      std::lock_guard w(conns_mu_);
      auto it = conns_.find(c);
      if (it != conns_.end()) {
        Conn& conn = it->second;
        conn.exchange = x;
        conn.idle = false;
        conn.deadline = conn.closing ? 0 : conn.since + 1000LL * settings_.connection_timeout;
        x->peer = conn.peer;
        x->fd = conn.fd;
        over = conn.over;
      } else {
        x->peer = peer_of(c);
      }
    }
    x->peer = source_of(c, x->peer);
    if (!server) return refuse(503, kErrServer, "The server is starting; try again.");
    if (over) return refuse(503, kErrServer, kBusy);
    if (!settings_.client_version.empty() && std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 &&
        url == settings_.path + "/version") {
      x->answered = true;
      return queue_plain(c, version_document(settings_)) == MHD_YES;
    }
    if (std::strcmp(url, settings_.path.c_str()) != 0)
      return refuse(404, kErrBadRequest, "Requests go to " + settings_.path + ".");
    if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0)
      return refuse(405, kErrBadRequest, "Requests are sent with POST.");
    const char* type = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (type && strncasecmp(type, "multipart/form-data", 19) == 0)
      return refuse(400, kErrBadRequest, "A request is an XML document, not a form.");
    if (const char* len =
            MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
      unsigned long long n = std::strtoull(len, nullptr, 10);
      if (n > kDiscardBytes) return refuse(413, kErrBadRequest, too_large(settings_.max_body));
      // Read and dropped, then refused: a client still sending gets the
      // answer rather than a reset.
      if (n > settings_.max_body) x->too_large = true;
      else x->expect = n;
    }
    return true;
  }
  if (x->answered) {
    *upload_size = 0;
    return true;
  }
  if (*upload_size) {
    std::size_t n = *upload_size;
    *upload_size = 0;
    x->received += n;
    if (x->too_large) return true;  // dropped, and wiped as it is taken
    if (x->received > settings_.max_body) {
      // No answer can be queued in the middle of a body (clients give the
      // length up front): close, reading no more of it.
      x->drop();
      x->answered = true;
      return false;
    }
    if (x->received < x->expect && !settings_.use_tls() && client_left(c)) {
      // A client gone in the middle of its body: libmicrohttpd has read all
      // it sent and may not look at the socket again before the reaper does,
      // while this part of the body holds the password. It is wiped now.
      x->drop();
      x->answered = true;
      std::lock_guard w(conns_mu_);
      if (auto it = conns_.find(c); it != conns_.end() && !it->second.closing) shut(it->second);
      return true;
    }
    if (x->over_budget) return true;
    if (!x->head_checked && x->size + n > kFreeBody && x->expect && server) {
      // The request element comes first: its login is decided from the
      // part that counts nothing, while the rest waits unread.
      std::size_t take = std::min(n, kFreeBody - std::min(kFreeBody, x->size));
      try {
        x->append(upload, take);
      } catch (const std::bad_alloc&) {
        x->drop();
        return refuse(503, kErrServer, "The server is out of memory; try again later.");
      }
      x->taken = x->size;
      x->unread = n - take;
      wipe_taken.size = take;
      *upload_size = n - take;
      x->received -= n - take;
      check_head(c, *server, *x);
      return true;
    }
    if (x->proven_early && !hold_arrival(*x, n)) {
      // Its turn went while its body came too slowly: the rest waits
      // unread for another.
      wipe_taken.size = 0;
      *upload_size = n;
      x->received -= n;
      x->unread = n;
      keep(c, *x);
      submit([this, c, x] {
        if (take_turn(c, *x)) resume(c, *x);
      });
      return true;
    }
    uint64_t need = x->size + n > kFreeBody && !x->proven_early
                        ? kHeldPerBodyByte * (x->size + n)
                        : 0;
    if (need > x->unproven && !reserve_unproven(*x, std::max(need - x->unproven, kArrivalStep))) {
      // The rest is read and dropped, and the answer waits for its end.
      x->drop();
      x->over_budget = true;
      return true;
    }
    try {
      x->append(upload, n);
    } catch (const std::bad_alloc&) {
      x->drop();
      return refuse(503, kErrServer, "The server is out of memory; try again later.");
    }
    x->taken = x->size;
    return true;
  }

  if (x->too_large) return refuse(413, kErrBadRequest, too_large(settings_.max_body));
  if (x->over_budget) return refuse(503, kErrServer, kBusy);
  if (!x->dispatched) {
    // The whole request is here: no more deadline for it. It is answered on
    // a request thread; the connection waits aside meanwhile.
    {
      std::lock_guard w(conns_mu_);
      if (auto it = conns_.find(c); it != conns_.end()) it->second.deadline = 0;
      x->paused_left = -1;
    }
    x->dispatched = true;
    x->complete = true;
    MHD_suspend_connection(c);
    submit([this, server, c, x] {
      answer(*server, *x);
      x->ready = true;
      MHD_resume_connection(c);
    });
    return true;
  }
  if (!x->ready) return true;
  x->answered = true;
  if (!x->stream || x->whole)
    return queue_text(c, x->status, x->first, x->status == 503,
                      x->status == 503 ? kRetryAfter : 0) == MHD_YES;
  std::shared_ptr<std::atomic<uint64_t>> handed;
  {
    std::lock_guard w(conns_mu_);
    if (auto it = conns_.find(c); it != conns_.end()) handed = it->second.handed;
  }
  if (!handed) handed = std::make_shared<std::atomic<uint64_t>>(0);
  auto* reader = new StreamReader{std::move(x->stream), std::move(x->first), 0, handed};
  MHD_Response* r =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &stream_read, reader,
                                        &stream_free);
  if (!r) {
    delete reader;
    return false;
  }
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, kXmlType);
  MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return ok == MHD_YES;
}

void HttpFront::answer(ListServer& server, Exchange& x) {
  try {
    // A right login's operations cost more than the body: taken in the
    // proven pool before they are read; a request that finds no room there
    // in time is refused.
    auto admit = [&] {
      return take_promise(x) || reserve_proven(x, kHeldPerReadBodyByte * x.size, kProvenWaitMs);
    };
    try {
      x.stream = server.handle_stream(std::string_view(x.body ? x.body : "", x.size), x.peer,
                                      admit, x.early);
    } catch (const ServerBusy&) {
      x.drop();
      x.status = 503;
      x.first = server.refuse(WireError{
          kErrServer, {}, "The server is busy; try again in " + std::to_string(kRetryAfter) +
                              " seconds."});
      return;
    }
    x.drop();
    // The body's memory is given back; the answer's is taken for as long
    // as it is sent.
    release(x);
    if (uint64_t largest = x.stream->largest_update())
      hold_answer(x, kHeldPerAnswerByte * std::max<uint64_t>(largest, kStreamBlock));
    // A small answer goes out whole, with its length.
    x.whole = !x.stream->next(&x.first, kStreamBlock) || !x.stream->next(&x.first, kStreamBlock);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarnel-server: request failed: %s\n", e.what());
    x.drop();
    x.stream.reset();
    x.status = 500;
    x.first = server.refuse(
        WireError{kErrServer, {}, "The server failed to answer; nothing was stored."});
  }
}

}  // namespace qserver
