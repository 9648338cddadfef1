// HttpTransfer: one HTTP exchange on libcurl's multi interface.
//
// A transfer sends one request (POST when there is a body, else GET) over
// HTTP/1.0 and collects the answer's status and body. It follows no
// redirect (a 3xx is an answer like any other), stops a body beyond the
// limit, takes proxies from the environment (http_proxy, https_proxy,
// no_proxy) and verifies certificates. An address without a scheme gets
// "https://"; only http and https are accepted.
//
// A password never crosses plain http to a host that is not this machine
// ("localhost", 127.0.0.0/8, [::1]): a body that carries one, credentials
// in the address or credentials asked for after a 401 or 407 fail with
// kErrPlainPassword before anything is sent, unless the caller allows it.
//
// A 401 or 407 answer goes to the prompter (when there is one), which
// hands the question to whoever can ask the user and answers through the
// HttpAuthReply; the worker waits for the answer or for abort(). With
// credentials the request is sent again; a cancel ends the transfer with
// kErrUserCancelled.
//
// Progress codes (to the progress callback, on the worker): 0 start,
// 1 connecting, 3 each time the request is sent, 4 once the final answer's
// head is in, 5 percent of the body received (only when the answer has a
// length; rising, at most 100), 2 failed, 6 finished (always last).
//
// Threads: perform() runs on one worker thread and uses the easy and multi
// handles alone. abort() may be called from any thread at any time; it
// makes a running perform() end at once with kErrUserCancelled.

#ifndef QUARNEL_PLATFORM_HTTPTRANSFER_H_
#define QUARNEL_PLATFORM_HTTPTRANSFER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ccore/ErrorCodes.h"
#include "client/ccore/MRequest.h"
#include "core/ErrorContext.h"

enum HttpProgress : int {
  kProgressStart = 0,
  kProgressConnecting = 1,
  kProgressFailed = 2,
  kProgressSending = 3,
  kProgressHeadIn = 4,
  kProgressPercent = 5,
  kProgressFinished = 6,
};

// Calls curl_global_init once for the process. perform() calls it too;
// calling it at start-up keeps it off the worker threads.
void http_global_init();

// Whether host (as in a URL: "[::1]" for IPv6) names this machine.
bool is_loopback_host(std::string_view host);

struct curl_slist;

// A 401 or 407 question for the user.
struct HttpAuthRequest {
  bool proxy = false;  // 407: the proxy asks
  std::string host;    // the server's or the proxy's host
  std::string realm;   // as the server gave it; may be empty
};

// The answer to one HttpAuthRequest, shared between the worker that waits
// and whoever answers (usually the user-interface thread). Answering after
// the transfer ended is harmless. Any thread.
class HttpAuthReply {
 public:
  HttpAuthReply() = default;
  ~HttpAuthReply();
  HttpAuthReply(const HttpAuthReply&) = delete;
  HttpAuthReply& operator=(const HttpAuthReply&) = delete;

  // The first answer counts; later ones are ignored.
  void answer(std::string user, std::string password);
  void cancel();

 private:
  friend class HttpTransfer;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  bool m_cancelled = false;
  bool m_woken = false;  // abort() of the waiting transfer
  std::string m_user;
  std::string m_password;
};

class HttpTransfer {
 public:
  struct Options {
    std::string user_agent;
    long connect_timeout_ms = 30'000;
    long idle_timeout_s = 60;  // no byte in either direction for so long
    std::size_t max_body = kMaxResponseBytes;
    // The body holds a password (any list request does).
    bool body_has_password = false;
    // "Web"/"AllowPlainPassword": passwords may cross plain http.
    bool allow_plain_password = false;
    std::string ca_file;  // certificates to trust instead of the system's (PEM)
    std::vector<std::string> resolve;  // "host:port:address" (CURLOPT_RESOLVE)
  };

  using Progress = std::function<void(int code, int value)>;
  using Sink = std::function<void(const char* bytes, std::size_t n)>;
  // Called on the worker; must not block. It answers later through reply.
  using Prompter = std::function<void(const HttpAuthRequest& request,
                                      std::shared_ptr<HttpAuthReply> reply)>;

  explicit HttpTransfer(Options options);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  void set_progress(Progress progress) { m_progress = std::move(progress); }
  void set_prompter(Prompter prompter) { m_prompter = std::move(prompter); }

  // Sends body (GET when empty) to url and hands the answer's body to sink.
  // True when an answer came, whatever its status; false with error()
  // set otherwise. Throws only what sink or the progress callback threw.
  // REQUIRES: called once.
  bool perform(std::string_view url, std::string_view body, const Sink& sink);

  // Any thread. After it, perform() ends (or has ended) with
  // kErrUserCancelled unless it had already returned.
  void abort();
  bool aborted() const { return m_aborted.load(); }

  // The last HTTP status received, 0 before one.
  int status() const { return m_status; }
  // The host of the address, once it was read.
  const std::string& host() const { return m_host; }
  // The address as sent (with its scheme).
  const std::string& url() const { return m_url; }
  // The failure of perform(); nullptr after a success.
  ErrorContext* error() const { return m_error.get(); }
  std::unique_ptr<ErrorContext> take_error() { return std::move(m_error); }

 private:
  // perform()'s body; each step that fails leaves error() set.
  bool run(std::string_view url, std::string_view body, const Sink& sink);
  // Reads the address (scheme: "http" or "https") and the proxy from the
  // environment; false when the address is not HTTP or a password would
  // go in clear.
  bool take_address(std::string_view url, std::string& scheme);
  // Every option of the handle but the credentials; errbuf takes libcurl's
  // message. The lists and texts must outlive the transfer.
  void configure(void* easy, std::string_view body, curl_slist* headers, curl_slist* resolve,
                 const std::string& noproxy, char* errbuf);
  // Sends until an answer is taken, asking for credentials whenever the
  // server or the proxy asks for them.
  bool perform_with_authentication(void* multi, void* easy, const std::string& scheme,
                                   char* errbuf);
  // One round of the multi handle; returns its CURLMcode, result the
  // transfer's CURLcode.
  int perform_round(void* multi, void* easy, int& result);
  // Asks for credentials and sets them on the handle; false (error() set)
  // when they may not be sent or the user cancelled.
  struct Credentials;
  bool answer_challenge(void* easy, bool proxy_asks, const std::string& scheme,
                        Credentials& credentials);
  void fail(std::unique_ptr<ErrorContext> error);
  void fail_curl(int code, const char* errbuf);
  void cancelled();
  // Asks for credentials; true with them in user and password.
  bool ask(const HttpAuthRequest& request, std::string& user,
           std::string& password);
  // Whether credentials may go to host over scheme.
  bool may_send_password(std::string_view scheme, std::string_view host) const;
  void post(int code, int value);

  // Callbacks from libcurl (on the worker).
  static std::size_t on_header(char* data, std::size_t size, std::size_t n,
                               void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t n,
                             void* self);
  std::size_t header_line(std::string_view line);
  std::size_t body_bytes(const char* data, std::size_t n);

  Options m_options;
  Progress m_progress;
  Prompter m_prompter;
  const Sink* m_sink = nullptr;

  std::atomic<bool> m_aborted{false};
  std::mutex m_mutex;  // guards m_multi and m_reply for abort()
  void* m_multi = nullptr;
  std::shared_ptr<HttpAuthReply> m_reply;

  std::string m_url;
  std::string m_host;
  std::string m_proxy;
  std::string m_proxy_scheme;
  std::string m_proxy_host;
  int m_status = 0;
  std::unique_ptr<ErrorContext> m_error;

  // The answer being read.
  void* m_easy = nullptr;
  int m_head_status = 0;
  bool m_discard = false;  // a 401 or 407 round: its body is not the answer
  std::string m_realm;
  long long m_length = -1;
  std::size_t m_received = 0;
  int m_percent = 0;
  bool m_too_large = false;
  std::exception_ptr m_thrown;
};

#endif  // QUARNEL_PLATFORM_HTTPTRANSFER_H_
