/*
 * Carries out one HTTP or HTTPS exchange with libcurl, streaming the answer to a sink and
 * reporting progress through a callback. perform() wraps run(), which checks the address,
 * configures the handle and enters a loop that repeats the request while the server or proxy
 * demands credentials and a prompter can supply them. The header and body callbacks run inside
 * that loop and share the state of the current answer, such as its status, realm, length and bytes
 * received. Exceptions from the caller's callbacks are stored in m_thrown, which stops the
 * transfer, and are rethrown at the end. abort() sets a flag and wakes both the network wait and
 * the wait for credentials.
 */
#include "platform/HttpTransfer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/ccore/CredentialStore.h"
#include "core/fileutils.h"

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The prefix must be lower case, since only the text is lowered.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         lower(text.substr(0, prefix.size())) == prefix;
}

// "scheme://" at the front: a letter, then letters, digits, "+", "-", ".".
bool has_scheme(std::string_view url) {
  std::size_t p = url.find("://");
  if (p == std::string_view::npos || p == 0) return false;
  // Setting bit 0x20 turns "A" to "Z" into "a" to "z" and brings no character other than a letter
  // into that range.
  auto alpha = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  if (!alpha(url[0])) return false;
  for (std::size_t i = 1; i < p; ++i) {
    char c = url[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

// An empty variable counts as unset, so a caller falls through to the other spelling of the name.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// The parts of an address that the checks need.
struct UrlParts {
  std::string scheme, host, user, password;
};

// Splits an address with libcurl's own parser, so the checks see the same host that the transfer
// will use. The address needs a scheme, which callers add beforehand. Parts that are absent leave
// their field as it was, and an address without a host fails.
bool crack(const std::string& url, UrlParts& parts) {
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  auto get = [&](CURLUPart what, std::string& into) {
    char* v = nullptr;
    if (curl_url_get(u, what, &v, 0) == CURLUE_OK && v != nullptr) into = v;
    // curl_url_get() allocates each part anew, so it is freed here once it has been copied.
    curl_free(v);
  };
  if (ok) {
    get(CURLUPART_SCHEME, parts.scheme);
    get(CURLUPART_HOST, parts.host);
    get(CURLUPART_USER, parts.user);
    get(CURLUPART_PASSWORD, parts.password);
    parts.scheme = lower(parts.scheme);
  }
  curl_url_cleanup(u);
  return ok && !parts.host.empty();
}

// Owns one curl list of texts.
struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  bool add(const std::string& text) {
    // On failure curl_slist_append() returns null and leaves the old list as it was, so list is
    // replaced only on success and the destructor still frees the earlier entries.
    curl_slist* l = curl_slist_append(list, text.c_str());
    if (l == nullptr) return false;
    list = l;
    return true;
  }
};

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_host(std::string_view host) {
  if (lower(host) == "localhost") return true;
  std::string h(host);
  // An IPv6 host taken from a URL comes in brackets, which inet_pton() does not accept.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
    h = h.substr(1, h.size() - 2);
  in_addr a4{};
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1)
    return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, h.c_str(), &a6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&a6) != 0;
  return false;
}

// ------------------------------------------------------------ auth reply

HttpAuthReply::~HttpAuthReply() { wipe_secret(m_password); }

void HttpAuthReply::answer(std::string user, std::string password) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first answer() or cancel() settles the reply and later ones change nothing.
    if (!m_done) {
      m_done = true;
      m_user = std::move(user);
      m_password = std::move(password);
    }
  }
  // When the reply was already settled the password was not taken over, so the parameter still
  // holds it and is wiped here.
  wipe_secret(password);
  m_cv.notify_all();
}

void HttpAuthReply::cancel() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_done) {
      m_done = true;
      m_cancelled = true;
    }
  }
  m_cv.notify_all();
}

// ------------------------------------------------------------ transfer

HttpTransfer::HttpTransfer(Options options) : m_options(std::move(options)) {}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::abort() {
  // The flag is set before the lock is taken. If ask() stores its reply only after this function
  // has looked for one, its wait condition still sees the flag.
  m_aborted.store(true);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_multi != nullptr) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
  if (m_reply) {
    {
      std::lock_guard<std::mutex> rl(m_reply->m_mutex);
      // Changed under the reply's mutex so that the wake-up cannot fall between the waiter's test
      // of its condition and its going to sleep.
      m_reply->m_woken = true;
    }
    m_reply->m_cv.notify_all();
  }
}

void HttpTransfer::post(int code, int value) {
  if (!m_progress) return;
  // post() is also called from inside libcurl's callbacks, and an exception must not pass through
  // C code. The first one is kept for perform() to rethrow.
  try {
    m_progress(code, value);
  } catch (...) {
    if (!m_thrown) m_thrown = std::current_exception();
  }
}

void HttpTransfer::fail(std::unique_ptr<ErrorContext> error) {
  // The first error stays, because it is nearest to the cause.
  if (!m_error) m_error = std::move(error);
}

void HttpTransfer::fail_curl(int code, const char* errbuf) {
  if (code == CURLE_OUT_OF_MEMORY) {
    fail(make_windows_error("http transfer", ENOMEM));
    return;
  }
  std::string number = std::to_string(code);
  // libcurl's buffer holds the more exact text but may be empty; then the general text for the
  // code is used.
  std::string text = errbuf != nullptr && *errbuf != '\0'
                         ? std::string(errbuf)
                         : curl_easy_strerror(static_cast<CURLcode>(code));
  const char* args[] = {number.c_str(), text.c_str(), m_host.c_str()};
  fail(std::make_unique<ErrorContext>(kErrUnreachable, 3, args));
}

void HttpTransfer::cancelled() {
  // Replaces an error recorded earlier, unlike fail().
  m_error = std::make_unique<ErrorContext>(kErrUserCancelled, 0, nullptr);
}

// A password may go out over https, to this machine itself, or anywhere when the options allow it.
// The scheme must be in lower case, as crack() delivers it.
bool HttpTransfer::may_send_password(std::string_view scheme,
                                     std::string_view host) const {
  return m_options.allow_plain_password || scheme == "https" ||
         is_loopback_host(host);
}

bool HttpTransfer::ask(const HttpAuthRequest& request, std::string& user,
                       std::string& password) {
  auto reply = std::make_shared<HttpAuthReply>();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = reply;
  }
  // Called without a lock held, so the prompter may answer at once on this thread. The reply
  // remembers that it is settled, and the wait below then ends immediately.
  m_prompter(request, reply);
  bool got = false;
  {
    std::unique_lock<std::mutex> lock(reply->m_mutex);
    reply->m_cv.wait(lock, [&] {
      return reply->m_done || reply->m_woken || m_aborted.load();
    });
    // An abort wins over an answer that arrived at the same time.
    if (reply->m_done && !reply->m_cancelled && !m_aborted.load()) {
      user = reply->m_user;
      password = reply->m_password;
      got = true;
    }
    // The password is now in the caller's string, and the prompter's side may hold the reply for
    // longer, so this copy is wiped at once.
    wipe_secret(reply->m_password);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reply.reset();
  return got;
}

std::size_t HttpTransfer::on_header(char* data, std::size_t size,
                                    std::size_t n, void* self) {
  return static_cast<HttpTransfer*>(self)->header_line(
      std::string_view(data, size * n));
}

std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t n,
                                  void* self) {
  return static_cast<HttpTransfer*>(self)->body_bytes(data, size * n);
}

std::size_t HttpTransfer::header_line(std::string_view line) {
  // Returning fewer bytes than were given makes libcurl end the transfer with a write error.
  // perform_with_authentication() looks at m_thrown and m_aborted before that error.
  if (m_aborted.load() || m_thrown) return 0;
  if (starts_with_nocase(line, "http/")) {
    // A new head: an answer of its own (a 100, or a round of an
    // authentication that libcurl carries out itself).
    std::size_t sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 401 Unauthorized" gives 401. A
    // status line without a space gives 0.
    m_head_status = sp == std::string_view::npos
                        ? 0
                        : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    m_realm.clear();
    m_discard = false;
    return line.size();
  }
  if (starts_with_nocase(line, "www-authenticate:") ||
      starts_with_nocase(line, "proxy-authenticate:")) {
    // The search runs on a lowered copy and the cut on the original, so the realm keeps its case.
    // Lowering changes no lengths, so the positions fit both: in 'WWW-Authenticate: Basic
    // realm="Files"' the realm starts at 31 and its closing quote is at 36.
    std::string l = lower(line);
    std::size_t p = l.find("realm=\"");
    if (p != std::string::npos) {
      p += 7;
      std::size_t e = line.find('"', p);
      if (e != std::string_view::npos) m_realm = std::string(line.substr(p, e - p));
    }
    return line.size();
  }
  // The empty line ends a head. An interim 1xx head is passed over, as the real answer follows it.
  if (line == "\r\n" || line == "\n") {
    if (m_head_status >= 100 && m_head_status < 200) return line.size();
    // The body of a challenge is an error page that must not reach the sink when the request is
    // going to be repeated. Without a prompter the challenge is the final answer, so its body is
    // delivered.
    m_discard = (m_head_status == 401 || m_head_status == 407) &&
                static_cast<bool>(m_prompter);
    if (!m_discard) {
      curl_off_t length = -1;
      if (curl_easy_getinfo(static_cast<CURL*>(m_easy),
                            CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                            &length) != CURLE_OK)
        length = -1;
      // A length of -1 means that it is not known; body_bytes() then posts no percentages.
      m_length = length;
      m_received = 0;
      m_percent = 0;
      post(kProgressHeadIn, 0);
      if (m_thrown) return 0;
    }
  }
  return line.size();
}

std::size_t HttpTransfer::body_bytes(const char* data, std::size_t n) {
  if (m_aborted.load() || m_thrown) return 0;
  if (m_discard) return n;
  // Compares with the room left, which cannot overflow because m_received never exceeds max_body.
  // With a limit of 1000 and 900 received, a block of 150 is refused whole; none of it reaches the
  // sink.
  if (n > m_options.max_body - m_received) {
    m_too_large = true;
    return 0;
  }
  try {
    (*m_sink)(data, n);
  } catch (...) {
    m_thrown = std::current_exception();
    return 0;
  }
  m_received += n;
  if (m_length > 0) {
    // Floating point keeps the multiplication by 100 from overflowing on a huge body. 250 of 1000
    // bytes give 25, and a value is posted only when the whole number rises.
    long double pct = static_cast<long double>(m_received) * 100.0L /
                      static_cast<long double>(m_length);
    int p = static_cast<int>(std::min<long double>(pct, 100.0L));
    if (p > m_percent) {
      m_percent = p;
      post(kProgressPercent, p);
      if (m_thrown) return 0;
    }
  }
  return n;
}

bool HttpTransfer::perform(std::string_view url, std::string_view body,
                           const Sink& sink) {
  post(kProgressStart, 0);
  bool ok = false;
  try {
    ok = run(url, body, sink);
  } catch (const std::bad_alloc&) {
    fail(make_windows_error("http transfer", ENOMEM));
    ok = false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_multi = nullptr;
  }
  // A failed transfer posts both codes, failed and then finished, so a listener can rely on the
  // last one for its clean-up. A stored exception is rethrown only after both.
  if (!ok) post(kProgressFailed, 0);
  post(kProgressFinished, 0);
  if (m_thrown) std::rethrow_exception(m_thrown);
  return ok;
}

// The credentials given in this transfer; wiped when it ends.
struct HttpTransfer::Credentials {
  std::string user, password, proxy_user, proxy_password;
  ~Credentials() {
    wipe_secret(password);
    wipe_secret(proxy_password);
  }
};

bool HttpTransfer::run(std::string_view url, std::string_view body,
                       const Sink& sink) {
  http_global_init();
  // Only the address of the sink is kept, which is enough because the caller's object lives until
  // perform() returns.
  m_sink = &sink;

  std::string scheme;
  if (!take_address(url, scheme)) return false;
  std::string noproxy = "localhost,127.0.0.1,::1";
  if (const char* np = env("no_proxy") ? env("no_proxy") : env("NO_PROXY"))
    noproxy = std::string(np) + "," + noproxy;

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    fail(make_windows_error("http transfer", ENOMEM));
    return false;
  }
  m_easy = easy.get();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_multi = multi.get();
  }

  // libcurl keeps pointers to these lists and does not copy them, so they must live here until the
  // last round is over.
  SList headers, resolve;
  // A header name with nothing after the colon tells libcurl to leave that header out, so a
  // request with a body does not wait for a 100 answer first.
  bool lists_ok = headers.add("Expect:");
  if (!body.empty())
    lists_ok = headers.add("Content-Type: text/xml; charset=utf-8") && lists_ok;
  for (const std::string& r : m_options.resolve) lists_ok = resolve.add(r) && lists_ok;
  if (!lists_ok) {
    fail(make_windows_error("http transfer", ENOMEM));
    return false;
  }

  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';
  configure(easy.get(), body, headers.list, resolve.list, noproxy, errbuf);
  return perform_with_authentication(multi.get(), easy.get(), scheme, errbuf);
}

bool HttpTransfer::take_address(std::string_view url, std::string& scheme) {
  std::string given(url);
  m_url = has_scheme(given) ? given : "https://" + given;
  UrlParts parts;
  if (!crack(m_url, parts) || (parts.scheme != "http" && parts.scheme != "https")) {
    fail(std::make_unique<ErrorContext>(kErrBadServer, given.c_str()));
    return false;
  }
  scheme = parts.scheme;
  m_host = lower(parts.host);
  wipe_secret(parts.password);
  bool url_credentials = !parts.user.empty();
  // Refuses before any connection is made if a password in the body or credentials in the address
  // would travel unencrypted to another machine.
  if ((m_options.body_has_password || url_credentials) &&
      !may_send_password(parts.scheme, parts.host)) {
    fail(std::make_unique<ErrorContext>(kErrPlainPassword, m_host.c_str()));
    return false;
  }

  // Proxies from the environment; a loopback server is never proxied.
  const char* proxy = parts.scheme == "https"
                          ? (env("https_proxy") ? env("https_proxy") : env("HTTPS_PROXY"))
                          : env("http_proxy");
  m_proxy = proxy != nullptr ? proxy : "";
  if (!m_proxy.empty()) {
    UrlParts pp;
    // The scheme is added only for the parsing here; libcurl gets m_proxy as it was given. The
    // scheme and host found are needed later, when answer_challenge() decides whether a password
    // may go to the proxy.
    std::string purl = has_scheme(m_proxy) ? m_proxy : "http://" + m_proxy;
    if (crack(purl, pp)) {
      m_proxy_scheme = pp.scheme;
      m_proxy_host = pp.host;
    }
    wipe_secret(pp.password);
  }
  return true;
}

void HttpTransfer::configure(void* easy, std::string_view body, curl_slist* headers,
                             curl_slist* resolve, const std::string& noproxy, char* errbuf) {
  CURL* e = static_cast<CURL*>(easy);
  curl_easy_setopt(e, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an ordinary answer. Following it would contact a host that
  // take_address() has not checked.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Without this libcurl may use signals for its timeouts, which does not work in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(e, CURLOPT_USERAGENT, m_options.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  if (resolve != nullptr) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve);
  if (body.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    // libcurl does not copy this data, so the body must stay valid through all rounds. The size is
    // given because a string_view need not end in a zero byte.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, m_options.connect_timeout_ms);
  // Together with the next option this ends a transfer that stays below one byte per second for
  // idle_timeout_s seconds.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, m_options.idle_timeout_s);
  // Refuses an answer whose announced length is too large before its body is read. body_bytes()
  // enforces the same limit when no length was announced.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.max_body));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PROXY, m_proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, noproxy.c_str());
  // Keeps the proxy's reply to CONNECT away from header_line(), which would otherwise take it for
  // the head of the server's answer.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  if (!m_options.ca_file.empty())
    curl_easy_setopt(e, CURLOPT_CAINFO, m_options.ca_file.c_str());
}

// Drives one request to its end. The return value is the state of the multi handle and result is
// that of the request itself. After an abort both can still say OK, so the caller has to test
// m_aborted first.
int HttpTransfer::perform_round(void* multi, void* easy, int& result) {
  CURLM* m = static_cast<CURLM*>(multi);
  CURL* e = static_cast<CURL*>(easy);
  result = CURLE_OK;
  bool done = false;
  CURLMcode mc = CURLM_OK;
  while (!done) {
    if (m_aborted.load()) break;
    int running = 0;
    mc = curl_multi_perform(m, &running);
    if (mc != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) {
      done = true;
      break;
    }
    // Sleeps until the network is active, for a second at most. curl_multi_wakeup() in abort()
    // cuts the wait short, and the flag is tested at the top of the loop.
    mc = curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) break;
  }
  // Needed on every way out: a handle that is still attached could not be added again for the next
  // round.
  curl_multi_remove_handle(m, e);
  return mc;
}

bool HttpTransfer::perform_with_authentication(void* multi, void* easy,
                                               const std::string& scheme, char* errbuf) {
  CURL* e = static_cast<CURL*>(easy);
  Credentials credentials;
  post(kProgressConnecting, 0);
  for (;;) {
    if (m_aborted.load()) {
      cancelled();
      return false;
    }
    post(kProgressSending, 0);
    // State of the previous round is cleared, so that a connection failing before any head arrives
    // is not judged by the old one.
    m_head_status = 0;
    m_discard = false;
    m_too_large = false;
    errbuf[0] = '\0';
    if (curl_multi_add_handle(static_cast<CURLM*>(multi), e) != CURLM_OK) {
      fail(make_windows_error("http transfer", ENOMEM));
      return false;
    }
    int result_code = CURLE_OK;
    CURLMcode mc = static_cast<CURLMcode>(perform_round(multi, easy, result_code));
    CURLcode result = static_cast<CURLcode>(result_code);

    // Exceptions and aborts are tested first because they stop the callbacks, which libcurl
    // reports as a write error; that error would hide the true cause.
    if (m_thrown) return false;
    if (m_aborted.load()) {
      cancelled();
      return false;
    }
    if (mc != CURLM_OK) {
      if (mc == CURLM_OUT_OF_MEMORY) {
        fail(make_windows_error("http transfer", ENOMEM));
      } else {
        std::string number = std::to_string(static_cast<int>(mc));
        std::string text = curl_multi_strerror(mc);
        const char* args[] = {number.c_str(), text.c_str(), m_host.c_str()};
        fail(std::make_unique<ErrorContext>(kErrUnreachable, 3, args));
      }
      return false;
    }

    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    long connect_code = 0;
    curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    // A proxy can refuse in two ways. For plain http its 407 is the answer itself; for an https
    // tunnel the CONNECT fails, so the request ends in an error and only the connect code says
    // 407.
    bool proxy_asks = code == 407 || (result != CURLE_OK && connect_code == 407);
    bool server_asks = code == 401 && result == CURLE_OK;
    if (code != 0) m_status = static_cast<int>(code);
    else if (proxy_asks) m_status = 407;

    // Without a prompter a 401 falls through and counts as a completed answer. Refused credentials
    // bring the challenge back, so the prompter is asked again until they are accepted or it
    // cancels.
    if ((proxy_asks || server_asks) && m_prompter) {
      if (!answer_challenge(easy, proxy_asks, scheme, credentials)) return false;
      continue;
    }

    if (result != CURLE_OK) {
      // The refusal in body_bytes() reaches libcurl as a plain write error, so the size error is
      // put in its place.
      if (m_too_large) {
        fail_curl(CURLE_FILESIZE_EXCEEDED, nullptr);
      } else {
        fail_curl(result, errbuf);
      }
      return false;
    }
    // True means that an answer arrived in full, whatever its status; a 404 ends here too, with
    // its code in m_status.
    return true;
  }
}

bool HttpTransfer::answer_challenge(void* easy, bool proxy_asks, const std::string& scheme,
                                    Credentials& credentials) {
  CURL* e = static_cast<CURL*>(easy);
  HttpAuthRequest request;
  request.proxy = proxy_asks;
  request.host = proxy_asks ? m_proxy_host : m_host;
  request.realm = m_realm;
  // Tested before the prompt, so the user is not asked for a password that could not be sent
  // anyway.
  bool safe = proxy_asks ? may_send_password(m_proxy_scheme, m_proxy_host)
                         : may_send_password(scheme, m_host);
  if (!safe) {
    fail(std::make_unique<ErrorContext>(kErrPlainPassword, request.host.c_str()));
    return false;
  }
  std::string u, p;
  if (!ask(request, u, p)) {
    wipe_secret(p);
    cancelled();
    return false;
  }
  if (proxy_asks) {
    credentials.proxy_user = std::move(u);
    // The password of the previous round is wiped before the new one takes its place. libcurl
    // makes its own copies of the strings set below.
    wipe_secret(credentials.proxy_password);
    credentials.proxy_password = std::move(p);
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, credentials.proxy_user.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, credentials.proxy_password.c_str());
  } else {
    credentials.user = std::move(u);
    wipe_secret(credentials.password);
    credentials.password = std::move(p);
    curl_easy_setopt(e, CURLOPT_USERNAME, credentials.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, credentials.password.c_str());
  }
  return true;
}
