// jsyslog.cpp: the event log. The helpers and the syslog sender (UDP or
// TCP) come first, then the one process-wide log state under its lock (the
// ring, the daily file, the settings), then the public calls that write,
// read back and restart it.
#include "core/jsyslog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Config.h"
#include "core/fileutils.h"
#include "core/hooks.h"

namespace {

constexpr const char* kLevelNames[8] = {"Emerg",   "Alert",  "Critical",
                                        "Error",   "Warning", "Notice",
                                        "Info",    "Debug"};
constexpr size_t kMaxProcessName = 127;
// A wrong "Entries" setting must not take all memory.
constexpr int kMaxEntries = 100000;
constexpr int kConnectTimeoutMs = 1000;
constexpr int kRetrySeconds = 30;

// Cuts a text to at most n bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view s, size_t n) {
  // Past this test s[n] exists and is the first byte to drop. While it is a continuation byte the
  // cut moves back to the start of its sequence: for the bytes 61 C3 A9 and n = 2, s[2] is A9, so
  // n becomes 1 and only the first byte is kept.
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// A line break inside a text would split one entry into several, both in the log file and on a TCP
// connection, where a newline ends a message.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// The log-file line of one entry, without the newline.
std::string file_line(int64_t time, int level, const std::string& process,
                      std::string_view text) {
  time_t t = static_cast<time_t>(time);
  struct tm tm;
  // localtime_r fills the caller's own struct, which matters because jsyslog_entry_t::format()
  // gets here without holding the log's lock.
  localtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d\t%H:%M:%S", &tm);
  return std::string(when) + "\tUser." + jsyslog_level_name(level) +
         "\t127.0.0.1\t" + process + " " + one_line(text);
}

// Sends syslog lines to one host. Owned by the event log's state and used
// under its lock.
class SyslogSender {
 public:
  SyslogSender() = default;
  ~SyslogSender() { close(); }
  SyslogSender(const SyslogSender&) = delete;
  SyslogSender& operator=(const SyslogSender&) = delete;

  // Resolves the host; false (nothing sent later) when it does not resolve.
  bool open(const std::string& host, int port, bool tcp, int facility,
            const std::string& tag) {
    // Closing first means that a failed open leaves the sender closed, and send() then does
    // nothing.
    close();
    if (port <= 0 || port > 65535 || host.empty()) return false;
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 ||
        res == nullptr)
      return false;
    // The address is copied because the resolver's list is freed right after. Only the first
    // result is used, and sockaddr_storage has room for IPv4 and IPv6 alike.
    std::memcpy(&m_addr, res->ai_addr, res->ai_addrlen);
    m_addrlen = res->ai_addrlen;
    m_family = res->ai_family;
    ::freeaddrinfo(res);
    m_tcp = tcp;
    m_facility = facility >= 0 && facility <= 23 ? facility : 1;
    m_tag = tag;
    // One byte less than the array is offered to gethostname, so the zero-filled last byte ends
    // the name even if it was cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
      std::strcpy(name, "localhost");
    m_host = name;
    // Only the part before the first dot is kept; without a dot, find gives npos and substr keeps
    // the whole name.
    m_host = m_host.substr(0, m_host.find('.'));
    m_open = true;
    // Cleared so that an earlier host's back-off does not hold up this first connect. Its result
    // is ignored, because send() connects again when there is no socket.
    m_retry_after = 0;
    if (m_tcp) connect_tcp();
    return true;
  }

  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_open = false;
  }

  bool is_open() const { return m_open; }

  void send(int level, int64_t time, std::string_view text) {
    if (!m_open) return;
    std::string line =
        format_syslog_line(m_facility, level, time, m_host, m_tag, text);
    if (!m_tcp) {
      // The datagram socket is made at the first line and then kept. It never blocks and the
      // result of sendto is ignored, so a line that cannot go out at once is lost instead of
      // holding up a caller who has the log's lock.
      if (m_fd < 0)
        m_fd = ::socket(m_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (m_fd >= 0)
        ::sendto(m_fd, line.data(), line.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&m_addr), m_addrlen);
      return;
    }
    // TCP is a stream without message borders, so a newline marks the end of each line; a datagram
    // needs no mark.
    line += '\n';
    // A failure without a connection leaves m_fd negative, and the line is dropped. A failure on
    // an open connection goes on below, where the whole line is sent again from its first byte.
    if (send_tcp(line)) return;
    // The peer may have restarted: one fresh connection, then back off.
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
      if (connect_tcp()) send_tcp(line);
    }
  }

 private:
  bool send_tcp(const std::string& line) {
    if (m_fd < 0 && !connect_tcp()) return false;
    size_t done = 0;
    while (done < line.size()) {
      // send may take only part of the line, so the loop goes on from `done`. An interrupted call
      // is repeated, while the send time-out set in connect_tcp() counts as a failure.
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which would by
      // default end the process.
      ssize_t n = ::send(m_fd, line.data() + done, line.size() - done,
                         MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // A connect with a short time-out, tried at most once per retry period,
  // so that a host that is down cannot stall every caller.
  bool connect_tcp() {
    time_t now = std::time(nullptr);
    // Only a failed attempt moves this time: a failure at second 1000 sets 1030, and calls before
    // then return at once. A success leaves it alone, so a connection that breaks later can be
    // replaced immediately.
    if (now < m_retry_after) return false;
    int fd = ::socket(m_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      m_retry_after = now + kRetrySeconds;
      return false;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&m_addr),
                       m_addrlen);
    // On a non-blocking socket connect usually answers EINPROGRESS, and poll waits for the
    // outcome. Being writable does not yet mean connected, so SO_ERROR is asked as well; a
    // time-out leaves rc nonzero and takes the failure path.
    if (rc != 0 && errno == EINPROGRESS) {
      struct pollfd p = {fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      if (::poll(&p, 1, kConnectTimeoutMs) == 1 &&
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        rc = 0;
    }
    if (rc != 0) {
      ::close(fd);
      m_retry_after = now + kRetrySeconds;
      return false;
    }
    // Non-blocking mode served only the timed connect. From here send() waits for buffer space,
    // but at most about a second per call because of SO_SNDTIMEO.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct timeval tv = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    m_fd = fd;
    return true;
  }

  bool m_open = false;
  bool m_tcp = false;
  int m_fd = -1;
  int m_family = AF_INET;
  struct sockaddr_storage m_addr = {};
  socklen_t m_addrlen = 0;
  int m_facility = 1;
  std::string m_host;
  std::string m_tag;
  time_t m_retry_after = 0;
};

struct LogState {
  std::mutex mutex;
  JsyslogSettings settings;
  Config* config = nullptr;
  std::string process_name;
  std::string file_path;
  std::string dir_in_use;
  FILE* file = nullptr;
  // Slots fill from 0 upwards and `next` is the slot to write. An empty slot at `next` therefore
  // means that the ring has not wrapped yet, which the readers rely on to find the oldest entry.
  std::vector<std::optional<jsyslog_entry_t>> ring =
      std::vector<std::optional<jsyslog_entry_t>>(100);
  int next = 0;
  std::unique_ptr<SyslogSender> sender;  // null while forwarding is off

  // Guards box_hook only. jsyslog_text() takes the two mutexes one after the other, never nested.
  std::mutex hook_mutex;
  JsyslogBoxHook box_hook;
};

LogState& state() {
  // Never destroyed: threads may still log while the process exits.
  static LogState* s = new LogState;
  return *s;
}

void sink(int level, std::string_view text) { jsyslog_text(level, text); }

// Wherever the event log is linked in, demand failures reach its ring from
// the start, before jsyslog_init has read the settings.
[[maybe_unused]] const bool g_sink_installed = (set_syslog_sink(&sink), true);

// REQUIRES: s.mutex held.
void close_file(LogState& s) {
  if (s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
}

// REQUIRES: s.mutex held. The kept entries, oldest first.
std::vector<jsyslog_entry_t> ordered_entries(const LogState& s) {
  std::vector<jsyslog_entry_t> out;
  size_t n = s.ring.size();
  if (n == 0) return out;
  // A filled slot at `next` is the oldest entry: with 4 full slots and next = 1 the order is 1, 2,
  // 3, 0. Otherwise the entries start at 0 and the first empty slot ends the loop.
  size_t start = s.ring[s.next % n] ? s.next % n : 0;
  for (size_t i = 0; i < n; ++i) {
    const auto& slot = s.ring[(start + i) % n];
    if (!slot) break;
    out.push_back(*slot);
  }
  return out;
}

// REQUIRES: s.mutex held. A ring of `size` slots holding the newest of the
// kept entries.
void resize_ring(LogState& s, int size) {
  if (size < 0) size = 0;
  if (static_cast<size_t>(size) == s.ring.size()) return;
  std::vector<jsyslog_entry_t> kept = ordered_entries(s);
  s.ring.assign(static_cast<size_t>(size), std::nullopt);
  // Shrinking drops the oldest: 5 kept entries and 3 slots give skip = 2. If the kept entries fill
  // the ring, k % size is 0, the oldest slot, which the next entry then replaces.
  size_t skip = kept.size() > s.ring.size() ? kept.size() - s.ring.size() : 0;
  size_t k = 0;
  for (size_t i = skip; i < kept.size(); ++i) s.ring[k++] = std::move(kept[i]);
  s.next = size == 0 ? 0 : static_cast<int>(k % s.ring.size());
}

JsyslogSettings read_settings(Config& config, std::string_view default_dir) {
  JsyslogSettings st;
  st.level = config.get_int("Syslog", "Level", 6);
  st.host = config.get_string_copy("Syslog", "Host").value_or("");
  st.port = config.get_int("Syslog", "Port", 514);
  st.use_tcp = config.get_int("Syslog", "UseTCP", 0) != 0;
  st.facility = config.get_int("Syslog", "Facility", 1);
  st.msgbox_level = config.get_int("Syslog", "MsgBoxLevel", 1);
  st.entries = config.get_int("Syslog", "Entries", 100);
  st.logfile_level = config.get_int("Syslog", "LogFileLevel", 5);
  std::string dir(default_dir);
  st.logfile_dir =
      config.get_string_copy("Syslog", "LogFileDir", dir.c_str()).value_or(dir);
  return st;
}

std::string log_file_name(const std::string& process, time_t now) {
  // make_fullpath() returns a name that holds "/" unchanged, without the log folder, so slashes
  // are replaced: "a/b" makes a file name that starts with "a-b-log-".
  std::string name = process;
  for (char& c : name)
    if (c == '/') c = '-';
  struct tm tm;
  localtime_r(&now, &tm);
  char date[32];
  std::strftime(date, sizeof date, "log-%Y-%m-%d.log", &tm);
  return name + "-" + date;
}

// Builds the new set-up in locals and swaps it in under the lock in one go. The log file is not
// opened here; jsyslog_text() does that at the first line that needs it. The date in the file name
// is taken now and stays until the next configure, so a new day's file needs jsyslog_restart().
void configure(std::string_view process_name, Config* config,
               std::string_view default_dir) {
  LogState& s = state();
  set_syslog_sink(&sink);
  JsyslogSettings st;
  if (config != nullptr) {
    st = read_settings(*config, default_dir);
  } else {
    st.logfile_dir.assign(default_dir);
  }
  if (st.entries > kMaxEntries) st.entries = kMaxEntries;
  std::string process(cut_utf8(process_name, kMaxProcessName));
  std::string path;
  if (st.logfile_level != 0 && !st.logfile_dir.empty())
    path = make_fullpath(st.logfile_dir, log_file_name(process, std::time(nullptr)));
  // Resolving the host (and a TCP connect) may take a moment: outside the
  // lock, so that other threads keep logging meanwhile.
  std::unique_ptr<SyslogSender> sender;
  if (st.level >= 0 && !st.host.empty()) {
    sender = std::make_unique<SyslogSender>();
    if (!sender->open(st.host, st.port, st.use_tcp, st.facility, process))
      sender.reset();
  }

  // Declared before the lock guard and so destroyed after it: the old connection is closed once
  // the mutex is free.
  std::unique_ptr<SyslogSender> old_sender;
  std::lock_guard<std::mutex> lock(s.mutex);
  // Without this, jsyslog_text() would find the stream open and go on writing to the previous
  // path.
  close_file(s);
  old_sender = std::move(s.sender);
  s.sender = std::move(sender);
  s.config = config;
  s.process_name = process;
  s.settings = st;
  s.dir_in_use = st.logfile_dir;
  s.file_path = path;
  resize_ring(s, st.entries);
}

}  // namespace

std::string jsyslog_entry_t::format() const {
  std::string process;
  {
    // The mutex is not recursive, so format() must not be called while it is held. The line
    // carries the process name of now, not the one in force when the entry was made.
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    process = s.process_name;
  }
  return file_line(time, level, process, text);
}

std::string format_syslog_line(int facility, int level, int64_t time,
                               std::string_view host, std::string_view tag,
                               std::string_view text) {
  // Fixed English names, because strftime's "%b" follows the process locale.
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr",
                                              "May", "Jun", "Jul", "Aug",
                                              "Sep", "Oct", "Nov", "Dec"};
  // The level takes the low three bits of the priority: facility 1 and level 6 give 1 * 8 + 6 =
  // 14. A level of 9 would give 17, which reads as facility 2, level 1.
  if (level < 0) level = 0;
  if (level > 7) level = 7;
  time_t t = static_cast<time_t>(time);
  struct tm tm;
  localtime_r(&t, &tm);
  char head[64];
  std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ",
                facility * 8 + level, kMonths[tm.tm_mon % 12], tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line(head);
  line.append(host);
  line += ' ';
  line.append(tag);
  line += ": ";
  line += one_line(text);
  return line;
}

const char* jsyslog_level_name(int level) {
  return level >= 0 && level <= 7 ? kLevelNames[level] : "";
}

void jsyslog_init(std::string_view process_name, Config& config,
                  std::string_view default_log_dir) {
  // The log keeps a pointer to config for jsyslog_restart(), so the object must stay alive until
  // jsyslog_shutdown() or another init replaces it.
  configure(process_name, &config, default_log_dir);
}

void jsyslog(int level, const char* format, ...) {
  // Room for the byte after the limit: vsnprintf cuts anywhere, and
  // jsyslog_text needs to see it to cut at a character boundary.
  char buf[kJsyslogMaxText + 2];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // A negative result means that formatting failed and buf cannot be relied on; an empty text is
  // logged instead.
  if (n < 0) buf[0] = '\0';
  jsyslog_text(level, buf);
}

void jsyslog_text(int level, std::string_view text_in) {
  LogState& s = state();
  std::string text(cut_utf8(text_in, kJsyslogMaxText));
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  int box_level = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    const JsyslogSettings& st = s.settings;
    // Lower numbers are more severe, so each target takes levels up to its own limit, while the
    // ring takes every level. Sending under the lock keeps the lines in order and the sender in
    // place.
    if (s.sender && level <= st.level) s.sender->send(level, now, text);
    bool to_file = level <= st.logfile_level && !s.file_path.empty();
    if (!s.ring.empty() || to_file) {
      jsyslog_entry_t entry{now, level, text};
      if (to_file) {
        // Opened at the first line that needs it. If that fails, this line misses the file but
        // still reaches the ring, and the next one tries again.
        if (s.file == nullptr) {
          int fd = ::open(s.file_path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
          if (fd >= 0) {
            s.file = ::fdopen(fd, "a");
            if (s.file == nullptr) ::close(fd);
          }
        }
        if (s.file != nullptr) {
          std::string line = file_line(now, level, s.process_name, text) + "\n";
          std::fwrite(line.data(), 1, line.size(), s.file);
          // Every line reaches the file as it comes, so a crash leaves it.
          std::fflush(s.file);
        }
      }
      if (!s.ring.empty()) {
        s.ring[static_cast<size_t>(s.next)] = std::move(entry);
        s.next = (s.next + 1) % static_cast<int>(s.ring.size());
      }
    }
    box_level = st.msgbox_level;
  }
  // The log's lock is free from here on, so a hook may write to the log without a deadlock. An
  // entry that it writes at a box level calls it again, though.
  if (level < 0 || level > 7 || level > box_level) return;
  JsyslogBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(s.hook_mutex);
    hook = s.box_hook;
  }
  if (!hook) return;
  JsyslogBoxStyle style = level <= kLogError     ? JsyslogBoxStyle::kError
                          : level == kLogWarning ? JsyslogBoxStyle::kWarning
                                                 : JsyslogBoxStyle::kInformation;
  std::string title =
      std::string("quarnel - ") + jsyslog_level_name(level) + " Log Message";
  hook(level, title, text, style);
}

bool jsyslog_first(jsyslog_entry_t& entry, int& cursor, int& start) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  int n = static_cast<int>(s.ring.size());
  if (n == 0) return false;
  start = s.ring[static_cast<size_t>(s.next)] ? s.next : 0;
  const auto& slot = s.ring[static_cast<size_t>(start)];
  if (!slot) return false;
  entry = *slot;
  cursor = start;
  return true;
}

bool jsyslog_next(jsyslog_entry_t& entry, int& cursor, int start) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  int n = static_cast<int>(s.ring.size());
  // The lock is released between calls, so the ring may have been resized since the cursor was
  // set. The walk ends when the cursor comes round to `start` or meets an empty slot;
  // jsyslog_entries() gives a consistent copy under one lock.
  if (n == 0 || cursor < 0 || cursor >= n) return false;
  cursor = (cursor + 1) % n;
  if (cursor == start) return false;
  const auto& slot = s.ring[static_cast<size_t>(cursor)];
  if (!slot) return false;
  entry = *slot;
  return true;
}

std::vector<jsyslog_entry_t> jsyslog_entries() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return ordered_entries(s);
}

void jsyslog_clear() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& slot : s.ring) slot.reset();
  s.next = 0;
}

void jsyslog_restart() {
  LogState& s = state();
  // The values are copied and the lock released before configure(), which takes the same mutex.
  // After a shutdown config is null, and the built-in settings apply.
  Config* config;
  std::string process, dir;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    config = s.config;
    process = s.process_name;
    dir = s.dir_in_use;
  }
  configure(process, config, dir);
}

// The sink and the ring's size stay, so later lines are still kept in memory when the ring has
// slots. The empty path and the null sender keep them from the file and the host.
void jsyslog_shutdown() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  close_file(s);
  s.sender.reset();
  for (auto& slot : s.ring) slot.reset();
  s.next = 0;
  s.config = nullptr;
  s.file_path.clear();
  s.settings.host.clear();
}

JsyslogSettings jsyslog_settings() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.settings;
}

std::string jsyslog_log_file_path() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.file_path;
}

void set_jsyslog_box_hook(JsyslogBoxHook hook) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.hook_mutex);
  s.box_hook = std::move(hook);
}
