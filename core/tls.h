// Per-thread records and the per-thread log stream.
//
// Every thread that uses the core registers a Tls record holding its error
// stack and its log stream (begin_tls). thread_errors() and thread_log()
// reach the calling thread's record. The user-interface thread registers at
// start-up and calls end_tls at shutdown; a worker registers at its start
// and leaves the record in the table, where its owner reads the error stack
// (get_tls) after the worker stopped and frees it (delete_tls).
//
// TraceClient is the log stream: an OutTape that, at the end of each line,
// sends what it holds over TCP to a trace server when one is configured
// (settings section "Tracer"). While the server cannot be reached it keeps
// a bounded amount of text and reports how much was lost once it is back.
// Nothing of it goes to a file.
//
// Threads: the process-wide table of records is guarded by one lock. A Tls
// and its TraceClient are used only by their own thread, and by the owner
// of a finished worker after the worker stopped.

#ifndef QUARNEL_CORE_TLS_H_
#define QUARNEL_CORE_TLS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Config.h"
#include "core/ErrorContext.h"
#include "core/IndArray.h"
#include "core/Tape.h"

class TraceClient : public OutTape {
 public:
  static constexpr std::size_t kMaxServerName = 127;

  // Not connected, tracing off (port 0), nothing kept.
  TraceClient();
  // When connected, sends the unfinished line and closes the connection.
  ~TraceClient() override;

  // Reads section "Tracer": "Server" (default "localhost", cut to 127
  // bytes), "Port" (default 0: off; outside 1..65535 counts as off),
  // "Reconnect" seconds (default 30), "Keep" bytes (default 4096, negative
  // counts as 0). With a port, tries to connect (a short time-out keeps an
  // unreachable host from stalling the caller).
  void configure(Config& settings);

  // Appends "[HH:MM:SS]" in local time.
  void put_time();
  // Appends the prefix and ANSI colour of a level 0..4 (0 a newline first,
  // 2 "WARNING - " and bold red, 3 bold green, 4 bold cyan, others plain).
  void put_level(int level);

  // Sends bytes to the server, keeping them (up to the keep limit; the rest
  // counted as lost) while it cannot be reached, and retrying at most once
  // per reconnect interval. Does nothing while tracing is off.
  void send(const char* bytes, std::size_t n);

  bool tracing() const { return m_port != 0; }
  bool connected() const { return m_connected; }
  const std::string& server() const { return m_server; }
  int port() const { return m_port; }
  int reconnect_interval() const { return m_reconnect; }
  int keep_limit() const { return m_keep_limit; }
  std::size_t kept() const { return m_kept.size(); }
  long long lost() const { return m_lost; }

 protected:
  // Takes the whole line and sends it.
  void line_ended() override;

 private:
  class Connection;

  bool reconnect();

  bool m_connected = false;
  std::unique_ptr<Connection> m_socket;
  std::string m_server;
  int m_port = 0;
  int m_reconnect = 30;
  int m_keep_limit = 4096;
  std::string m_kept;
  bool m_keeping = false;
  long long m_lost = 0;
  bool m_has_failed = false;       // a reconnect failed since the last success
  std::int64_t m_last_failed = 0;  // steady-clock seconds of that failure
};

// One thread's record: its serial, its error stack and its log stream.
class Tls {
 public:
  // Takes the next thread serial (the first record gets 1); the stack is
  // named "thread-local #" and the calling thread's registration index.
  Tls();
  virtual ~Tls();
  Tls(const Tls&) = delete;
  Tls& operator=(const Tls&) = delete;

  int serial() const { return m_serial; }
  ErrorStack& errors() { return m_errors; }
  TraceClient& log() { return m_log; }

 private:
  int m_serial;
  ErrorStack m_errors;
  TraceClient m_log;
};

QUARNEL_ARRAY_ELEMENT(Tls);

// Registers record for the calling thread and returns its index in the
// table. When the thread is registered already, logs "re-using current
// tls <index>", deletes record and returns the existing index.
int begin_tls(std::unique_ptr<Tls> record);
// Unregisters the calling thread and deletes its record; nothing when the
// thread is not registered.
void end_tls();
// The record under index; NULL outside the table or for an empty slot.
Tls* get_tls(int index);
// Removes the record under index from the table and deletes it.
void delete_tls(int index);

// The calling thread's record. REQUIRES: the thread registered one
// (demand failure "requesting noninitialized thread-local storage").
Tls& tls();
// The calling thread's record, NULL when none.
Tls* current_tls();
// The calling thread's registration index, -1 when none.
int current_tls_index();

// The calling thread's log stream. REQUIRES: a Tls record.
TraceClient& thread_log();

// Writes text (normally a whole line, newline included) to the calling
// thread's log stream, or to stderr on a thread without a Tls record. Never
// throws. Used where a failure must not recurse (demand failures, error
// contexts).
void log_or_stderr(std::string_view text) noexcept;

#endif  // QUARNEL_CORE_TLS_H_
