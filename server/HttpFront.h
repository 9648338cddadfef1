// HttpFront.h: the HTTP side of the list server (libmicrohttpd).
//
// Takes POST requests on the configured path, with any Content-Type, over
// HTTP/1.0 or 1.1, optionally over TLS (GnuTLS, TLS 1.2 or newer), and hands
// each body to the ListServer. Every answer is a response document, also for
// bodies that are too large, cut short, sent to another path or with another
// method; none is 401 or 407. With a client version set, a GET on the path
// plus "/version" answers the clients' version check (a text catalog with
// the version and the download address).
//
// Connections are served by a few threads, each polling many sockets
// (epoll), so a slow or idle client holds a socket, never a thread. A request
// that has arrived whole is answered on a pool of request threads while its
// connection is set aside, so waiting for the disk or a password hash never
// stops the polling of other connections.
// What one client can take is bounded: connections in all and per address,
// the memory of each connection (request line and headers included), the
// body size (a body announced beyond it is read to its end and dropped,
// then refused, so that the client receives the refusal, up to what any
// client sends; otherwise the connection is closed at the limit),
// and time: a connection that goes quiet is dropped, one must bring its
// request's headers within a few seconds (the idle timeout), and every request
// (the TLS handshake included) must arrive whole within the connection
// timeout; a client that takes its answer at less than 1 KiB/s, measured
// over the connection timeout, is cut off. At the limit of connections in
// all, the connection idle longest is closed for a new one; a connection
// beyond the limit of its address, or with nothing idle to make room, is
// answered 503 with Retry-After.
// Request memory (MaxRequestMemory) is counted in two pools. A body counts
// for what has arrived of it, never for the length its head announces, in
// the pool of requests not yet proven: at most half the budget in all, and
// a share of it per client address, so that unproven requests from a few
// addresses cannot take it all; a request beyond that is read and dropped,
// then answered 503. A body that passes a few KiB has its login decided
// from its start while the rest waits unread: a right one then has all it
// will need kept for it in the proven pool (waiting its turn in line for a
// while if need be) as long as the rest comes at the pace that brings it
// within the connection timeout; it holds what has arrived, and one that
// stalls gives the rest of that room back and waits its turn again when
// more comes. None of it counts among unproven ones. Any other request
// whose login is found right moves to the pool of proven requests, which
// has the whole budget and does not count unproven ones, so those never
// refuse it; when proven requests fill it, a proven one waits a while for
// its turn before it is told 503. An answer whose operations are done
// counts there too, but is never refused nor kept waiting, and answers
// never take more than half of the pool from requests, so slow readers
// hold nobody up.
//
// bind() then run() on one thread; stop() from any thread ends run(). The
// ListServer is handed to run(), so that it can be made after bind() knows
// the port.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/Protocol.h"
#include "server/Settings.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace qserver {

class HttpFront {
 public:
  // REQUIRES: settings outlive the front.
  explicit HttpFront(const ServerSettings& settings);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Opens the listening socket and starts the HTTP threads (requests that
  // arrive before run() are told the server is starting). False with *error
  // set when the address cannot be bound or the TLS files cannot be used.
  bool bind(std::string* error);
  // The port bound (the free one taken when the settings said 0).
  int port() const { return port_; }

  // Requests are answered by `server` from now on (until then they are told
  // the server is starting). REQUIRES: server outlives the front.
  void attach(ListServer& server) { server_ = &server; }
  // attach(), then serves until stop(). REQUIRES: bind() succeeded.
  bool run(ListServer& server);
  void stop();

  // Internal: the libmicrohttpd callbacks.
  struct Exchange;
  int on_request(MHD_Connection* c, const char* url, const char* method, const char* upload,
                 std::size_t* upload_size, void** con_cls);
  void on_connection(MHD_Connection* c, void** socket_context, bool started);
  void on_completed(MHD_Connection* c, void** con_cls, bool whole, bool timed_out);
  // Answers a request whose Content-Length libmicrohttpd refused (not a
  // number, or too large for it) with one well-formed refusal of our own.
  // REQUIRES: on the connection's polling thread, before its answer is sent.
  void refuse_length(MHD_Connection* c, bool too_large_length);
  // The request memory an exchange gives back when it ends.
  void release(Exchange& x);

 private:
  void reap();
  void work();
  void answer(ListServer& server, Exchange& x);
  void submit(std::function<void()> job);

  std::atomic<ListServer*> server_{nullptr};
  const ServerSettings& settings_;
  MHD_Daemon* daemon_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::string cert_pem_, key_pem_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;

  // The open connections. One whose request is not yet whole has a deadline
  // (steady clock, ms) and is shut down by the reaper when it passes.
  struct Conn {
    int fd = -1;
    std::string peer;
    long long since = 0;     // opened, or its last answer was given
    long long deadline = 0;  // 0: none (a request is being answered)
    bool idle = true;        // its request's headers are not yet whole
    bool over = false;       // beyond a connection limit: its request gets 503
    bool closing = false;    // shut down; gone at its close notice
    Exchange* exchange = nullptr;  // its current request's, owned
    // The bytes of streamed answers handed to the socket so far, and where
    // the current measure of the client's rate began: then, and what the
    // socket still held to send.
    std::shared_ptr<std::atomic<uint64_t>> handed = std::make_shared<std::atomic<uint64_t>>(0);
    long long rate_since = 0;
    uint64_t rate_handed = 0;
    int rate_queued = 0;
  };
  // REQUIRES: conns_mu_ held.
  void shut(Conn& conn);
  // Whether the client has taken what waits for it at less than the least
  // rate over the last window; *queued gets what the socket still has to
  // send. REQUIRES: conns_mu_ held.
  static bool too_slow(Conn& conn, long long now, long long window_ms, int* queued);
  // Takes `bytes` more of the unproven pool for an exchange whose body is
  // arriving or whose login is being decided; false when that would go
  // beyond the pool, the share of its address, or the budget, and then the
  // exchange holds nothing.
  bool reserve_unproven(Exchange& x, uint64_t bytes);
  // Moves an exchange with a right login to the proven pool, holding
  // `bytes` there in all; waits up to `wait_ms` for room, then false.
  bool reserve_proven(Exchange& x, uint64_t bytes, int wait_ms);
  // Holds `bytes` for an exchange's answer instead of what it held.
  void hold_answer(Exchange& x, uint64_t bytes);
  // Sets what an exchange holds in the proven pool and the room kept for
  // it there in all (its promise; 0: it has no turn). REQUIRES: budget_mu_
  // held.
  void set_hold(Exchange& x, uint64_t held, uint64_t promise);
  // For a right post with its turn, holds the memory `n` more bytes of its
  // body take; false when it has no turn (then it holds what it held).
  bool hold_arrival(Exchange& x, std::size_t n);
  // A right post with its turn takes all that was kept for it, to read and
  // do its operations; false when it has no turn.
  bool take_promise(Exchange& x);
  // Takes the turns of right posts whose bodies come too slowly, and lets
  // those queued in.
  void end_slow_turns(long long now);
  // Sets the connection of an exchange aside while the server keeps it
  // waiting, its time stopped. REQUIRES: on its polling thread, in its
  // request call.
  void keep(MHD_Connection* c, Exchange& x);
  // Suspends the connection of an exchange whose body has passed what
  // counts nothing and decides its login from what has arrived, on a
  // request thread. A right one waits its turn for all it will need in the
  // proven pool (take_turn); the connection is resumed after.
  // REQUIRES: on its polling thread, in its request call.
  void check_head(MHD_Connection* c, ListServer& server, Exchange& x);
  // A login to decide from the start of a body, asked again until `until`
  // while the answer is to try later.
  struct Recheck {
    MHD_Connection* c;
    Exchange* x;
    ListServer* server;
    long long until;
  };
  void decide_head(const Recheck& r);
  // Hands the logins to ask again to request threads (with `all`, when
  // stopping, resumes their connections instead).
  void recheck_heads(bool all);
  // Queues an exchange for all its right request will need in the proven
  // pool. True when it has that room at once (its connection is then for
  // the caller to resume); else it is resumed when its turn comes, or its
  // wait ends (then refused).
  bool take_turn(MHD_Connection* c, Exchange& x);
  struct Waiter {
    MHD_Connection* c;
    Exchange* x;
    uint64_t bytes;
    long long deadline, cap;  // steady ms: its wait ends then, at the latest at cap
  };
  // Gives room in the proven pool to those queued, in turn; the ones let in
  // are for the caller to resume. REQUIRES: budget_mu_ held.
  std::vector<Waiter> admit_waiting(long long now);
  // Whether the rest of a queued body is on its way: it is all held unread
  // already, or its socket holds a good part of it (a client sending on
  // fills it while the server waits). REQUIRES: its connection set aside.
  static bool body_comes(const Exchange& x);
  // Refuses those queued whose wait has ended (all of them with `all`).
  void end_waits(long long now, bool all);
  static void resume(MHD_Connection* c, Exchange& x);
  // REQUIRES: budget_mu_ held.
  void give_back(Exchange& x);
  // The client's address: the peer's, or the one a trusted proxy forwards.
  std::string source_of(MHD_Connection* c, const std::string& peer) const;

  std::mutex conns_mu_;
  std::map<MHD_Connection*, Conn> conns_;
  std::map<std::string, int> per_peer_;
  int live_ = 0;  // connections not shut down
  std::thread reaper_;
  std::mutex budget_mu_;  // guards the pools; with budget_cv_, those waiting for room
  std::condition_variable budget_cv_;
  uint64_t unproven_bytes_ = 0;
  uint64_t proven_bytes_ = 0;
  uint64_t answer_bytes_ = 0;  // answers being sent, in the proven pool
  // Room kept in the proven pool for right posts with their turn, beyond
  // what they hold; and those posts.
  uint64_t promised_ = 0;
  std::set<Exchange*> turns_;
  std::map<std::string, uint64_t> unproven_by_peer_;
  std::deque<Waiter> waiting_;  // right requests whose bodies wait for room
  std::mutex rechecks_mu_;
  std::vector<Recheck> rechecks_;  // asked again at the reaper's next round

  std::mutex jobs_mu_;
  std::condition_variable jobs_cv_;
  std::deque<std::function<void()>> jobs_;
  bool jobs_stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace qserver
