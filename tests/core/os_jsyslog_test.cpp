/*
 * Runs the event log against real sinks: a loopback socket as syslog host, a scratch folder for
 * the log file, the in-memory ring and a hook that records message boxes. A test of the EventLog
 * fixture calls start() with settings text, logs some messages, then reads each sink back and
 * compares. Listener, ring_texts and slurp do the reading, and IsSyslogLine checks a received line
 * without knowing the clock or host name. The log is one process-wide object, so TearDown must
 * shut it down before the next test starts it again. The last test needs no fixture and checks the
 * pure line formatter.
 */
#include "core/jsyslog.h"

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/ErrorContext.h"
#include "core/IniConfig.h"
#include "core/Tape.h"
#include "core/hooks.h"
#include "tests/core/os_test_util.h"

namespace {

// A socket on 127.0.0.1 that plays the syslog host.
class Listener {
 public:
  explicit Listener(bool tcp) : tcp_(tcp) {
    // The address below leaves its port at zero, so the kernel picks a free one and getsockname
    // reads it back. Test runs side by side therefore don't fight over a fixed port.
    fd_ = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Once the socket listens, the kernel completes connections on its own. The logging code can
    // connect and send from this same thread before receive() gets round to accept().
    if (tcp) ::listen(fd_, 4);
  }
  ~Listener() {
    if (conn_ >= 0) ::close(conn_);
    ::close(fd_);
  }
  int port() const { return port_; }

  // The next datagram, or the next LF-terminated line (with its LF).
  std::string receive() {
    // A UDP datagram is one message, so a single recv is enough and no framing is needed.
    if (!tcp_) {
      if (!wait(fd_)) return "<timeout>";
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
    }
    // The connection is accepted at the first TCP read and kept, so later lines come from the same
    // stream.
    if (conn_ < 0) {
      if (!wait(fd_)) return "<timeout>";
      conn_ = ::accept(fd_, nullptr, nullptr);
    }
    // TCP keeps no message borders: one recv may bring half a line or several. If "two
    // lines\nsecond\n" arrives at once, this call returns the first line and "second\n" waits in
    // pending_ for the next call.
    while (pending_.find('\n') == std::string::npos) {
      if (!wait(conn_)) return "<timeout>";
      char buf[4096];
      ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
      // Zero bytes mean the peer closed the stream. Without this return the loop would spin, since
      // a closed socket stays readable.
      if (n <= 0) return "<closed>";
      pending_.append(buf, static_cast<size_t>(n));
    }
    size_t nl = pending_.find('\n');
    std::string line = pending_.substr(0, nl + 1);
    pending_.erase(0, nl + 1);
    return line;
  }

 private:
  static bool wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most five seconds, so a message that never comes fails the comparison in the test
    // instead of hanging it.
    return ::poll(&p, 1, 5000) == 1;
  }
  bool tcp_;
  int fd_ = -1;
  int conn_ = -1;
  int port_ = 0;
  std::string pending_;
};

// One call of the message box hook, kept so that a test can compare it later.
struct Box {
  int level;
  std::string title;
  std::string text;
  JsyslogBoxStyle style;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> ring_texts() {
  std::vector<std::string> out;
  jsyslog_entry_t e;
  // cursor and start are the walk's own state: jsyslog_first sets them and each jsyslog_next needs
  // them back unchanged.
  int cursor = 0, start = 0;
  for (bool ok = jsyslog_first(e, cursor, start); ok;
       ok = jsyslog_next(e, cursor, start))
    out.push_back(e.text);
  return out;
}

// Whether a received line has the syslog shape "<PRI>Mmm dd hh:mm:ss host
// qtest: text", with the LF that TCP framing adds when `lf`.
::testing::AssertionResult IsSyslogLine(const std::string& line, int pri,
                                        const std::string& text, bool lf) {
  // Puts the whole received line into the failure text, since a bare "no host" would not show what
  // came.
  auto fail = [&](const char* why) {
    return ::testing::AssertionFailure() << why << " in \"" << line << "\"";
  };
  std::string head = "<" + std::to_string(pri) + ">";
  // rfind with position 0 matches only at the start, so a PRI further inside the line doesn't
  // count.
  if (line.rfind(head, 0) != 0) return fail("wrong PRI");
  std::string rest = line.substr(head.size());
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The stamp and its blank take 16 characters, as in "Jun  7 09:05:03 ". Checking the length
  // first keeps the fixed indexes below in range.
  size_t month = rest.size() < 16 ? std::string::npos
                                  : kMonths.find(rest.substr(0, 3));
  // A real month starts at a multiple of 3: "Jun" is found at 15, while "anF" is found at 1 and
  // must be refused.
  if (month == std::string::npos || month % 3 != 0) return fail("no month");
  auto digit = [&](size_t i) { return rest[i] >= '0' && rest[i] <= '9'; };
  // A day below 10 is padded with a blank, not a zero, so only position 4 may be either.
  if (rest[3] != ' ' || !(rest[4] == ' ' || digit(4)) || !digit(5) ||
      rest[6] != ' ' || !digit(7) || !digit(8) || rest[9] != ':' ||
      !digit(10) || !digit(11) || rest[12] != ':' || !digit(13) ||
      !digit(14) || rest[15] != ' ')
    return fail("no timestamp");
  rest = rest.substr(16);
  // The host name depends on the machine, so it only has to be there: it ends at the first blank
  // and must not be empty.
  size_t blank = rest.find(' ');
  if (blank == 0 || blank == std::string::npos) return fail("no host");
  std::string tail = "qtest: " + text + (lf ? "\n" : "");
  if (rest.substr(blank + 1) != tail) return fail("wrong tag or text");
  return ::testing::AssertionSuccess();
}

// Fixture that owns everything the log uses while it runs: the folder, the settings and the list
// the box hook fills. TearDown stops the log before these members are destroyed. The settings must
// live that long because jsyslog_restart picks up changes made to config_ after start().
class EventLog : public WithTls {
 protected:
  void start(const std::string& settings) {
    config_.load_text("[Syslog]\n" + settings);
    jsyslog_init("qtest", config_, dir_.path());
    set_jsyslog_box_hook([this](int level, const std::string& title,
                                const std::string& text, JsyslogBoxStyle style) {
      boxes_.push_back({level, title, text, style});
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it goes first; a message logged during shutdown would
    // otherwise still reach boxes_.
    set_jsyslog_box_hook(nullptr);
    jsyslog_shutdown();
    WithTls::TearDown();
  }
  std::string log_file() const { return jsyslog_log_file_path(); }

  ScratchDir dir_;
  IniConfig config_;
  std::vector<Box> boxes_;
};

TEST_F(EventLog, RingKeepsTheNewestInOrder) {
  start("Entries=3\nLogFileLevel=0\n");
  for (int i = 1; i <= 5; ++i) jsyslog(kLogInfo, "m%d", i);
  EXPECT_EQ(ring_texts(), (std::vector<std::string>{"m3", "m4", "m5"}));
  ASSERT_EQ(jsyslog_entries().size(), 3u);
  EXPECT_EQ(jsyslog_entries()[0].text, "m3");
  EXPECT_EQ(log_file(), "");  // LogFileLevel 0: no file

  jsyslog_clear();
  EXPECT_TRUE(ring_texts().empty());
  jsyslog(kLogDebug, "after clear");  // the ring has no level threshold
  EXPECT_EQ(ring_texts(), (std::vector<std::string>{"after clear"}));
}

TEST_F(EventLog, RoutesEachLevelToItsPlaces) {
  Listener host(false);
  // A message goes to a place when its level number is at most that place's threshold, lower
  // numbers being more severe. Notice is 5, so it passes Level=6 and LogFileLevel=5 but not
  // MsgBoxLevel=1. Entries=0 turns the ring off.
  start("Entries=0\nLogFileLevel=5\nMsgBoxLevel=1\nLevel=6\nHost=127.0.0.1\n"
        "Port=" + std::to_string(host.port()) + "\n");

  jsyslog(kLogInfo, "info");         // syslog only
  jsyslog(kLogNotice, "notice");     // + file
  jsyslog(kLogDebug, "debug");       // nowhere
  jsyslog(kLogAlert, "alert");       // + file + box
  jsyslog(kLogCritical, "critical"); // + file, no box at MsgBoxLevel 1

  // Facility 1 (user): PRI = 8 + level; "debug" never arrives.
  EXPECT_TRUE(IsSyslogLine(host.receive(), 14, "info", false));
  EXPECT_TRUE(IsSyslogLine(host.receive(), 13, "notice", false));
  // This read also proves that "debug" was not sent: its datagram would be next in line, with PRI
  // 15 instead of 9.
  EXPECT_TRUE(IsSyslogLine(host.receive(), 9, "alert", false));
  EXPECT_TRUE(IsSyslogLine(host.receive(), 10, "critical", false));

  std::vector<std::string> lines = lines_of(slurp(log_file()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\tUser.Notice\t127.0.0.1\tqtest notice"), std::string::npos);
  EXPECT_NE(lines[1].find("\tUser.Alert\t127.0.0.1\tqtest alert"), std::string::npos);
  EXPECT_NE(lines[2].find("\tUser.Critical\t"), std::string::npos);

  EXPECT_TRUE(ring_texts().empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].level, kLogAlert);
  EXPECT_EQ(boxes_[0].title, "quarnel - Alert Log Message");
  EXPECT_EQ(boxes_[0].text, "alert");
  EXPECT_EQ(boxes_[0].style, JsyslogBoxStyle::kError);
}

TEST_F(EventLog, ExactFileLine) {
  start("LogFileLevel=5\n");
  // The log reads the clock itself, so the test takes the time on both sides of the call and
  // accepts a stamp from any second in between.
  time_t before = std::time(nullptr);
  jsyslog(kLogWarning, "disk %s is %d%% full", "/home", 97);
  time_t after = std::time(nullptr);

  char name[64];
  struct tm tm;
  localtime_r(&before, &tm);
  std::strftime(name, sizeof name, "qtest-log-%Y-%m-%d.log", &tm);
  std::string path = log_file();
  EXPECT_EQ(path, dir_.file(name));
  ASSERT_EQ(jsyslog_entries().size(), 1u);
  std::string line = jsyslog_entries()[0].format();

  // Every line is in the file as soon as it is logged, as a crash would
  // leave it.
  std::string got = slurp(path);
  bool matched = false;
  for (time_t t = before; t <= after; ++t) {
    localtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d\t%H:%M:%S", &tm);
    if (got == std::string(when) +
                   "\tUser.Warning\t127.0.0.1\tqtest disk /home is 97% full\n")
      matched = true;
  }
  EXPECT_TRUE(matched) << got;
  // format() gives the same line as the file but without the LF.
  EXPECT_EQ(line + "\n", got);

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. Log text may be private, so only the owner can
  // read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventLog, LevelOutsideTheTable) {
  start("LogFileLevel=9\nMsgBoxLevel=9\n");
  EXPECT_STREQ(jsyslog_level_name(8), "");
  EXPECT_STREQ(jsyslog_level_name(-1), "");
  EXPECT_STREQ(jsyslog_level_name(7), "Debug");
  // Level 8 passes both thresholds of 9, yet it has no name and raises no box. The file still gets
  // it, with nothing after "User.".
  jsyslog(8, "eight");
  EXPECT_TRUE(boxes_.empty());
  std::string path = log_file();
  jsyslog_restart();  // closes the file, writing out what it holds
  EXPECT_NE(slurp(path).find("\tUser.\t127.0.0.1\tqtest eight"),
            std::string::npos);
  jsyslog(kLogWarning, "w");
  jsyslog(kLogDebug, "d");
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].style, JsyslogBoxStyle::kWarning);
  EXPECT_EQ(boxes_[1].style, JsyslogBoxStyle::kInformation);
}

TEST_F(EventLog, ComposedTextIsNeverAFormat) {
  start("");
  // Each text holds conversions that would read or write through missing arguments if it were used
  // as a format. Only the second argument of jsyslog is a format; what its "%s" inserts is not
  // scanned again.
  jsyslog_text(kLogError, "100% %s %n");
  syslog_sink(kLogCritical, "%n%s%%");
  jsyslog(kLogError, "%s", "%d%n");
  EXPECT_EQ(ring_texts(),
            (std::vector<std::string>{"100% %s %n", "%n%s%%", "%d%n"}));
}

TEST_F(EventLog, DemandFailuresAndExpectationsArrive) {
  start("");
  EXPECT_THROW(DEMAND(1 + 1 == 3), demand_error);
  expect(false, "why");
  std::vector<jsyslog_entry_t> e = jsyslog_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].level, kLogCritical);
  // Only the start is compared, because the rest of the message is not fixed here.
  EXPECT_EQ(e[0].text.rfind("demand '1 + 1 == 3' failed", 0), 0u) << e[0].text;
  EXPECT_EQ(e[1].text, "expectation failed: why");
  EXPECT_TRUE(boxes_.empty());  // Critical stays out of the box at level 1
}

TEST_F(EventLog, RestartResizesTheRingKeepingTheNewest) {
  start("Entries=5\n");
  for (int i = 1; i <= 5; ++i) jsyslog(kLogInfo, "m%d", i);
  // Shrinking from 5 to 2 drops m1 to m3. Growing to 4 afterwards only makes room: the dropped
  // entries don't return, so m6 follows m4 and m5.
  config_.set_int("Syslog", "Entries", 2);
  jsyslog_restart();
  EXPECT_EQ(ring_texts(), (std::vector<std::string>{"m4", "m5"}));
  config_.set_int("Syslog", "Entries", 4);
  jsyslog_restart();
  jsyslog(kLogInfo, "m6");
  EXPECT_EQ(ring_texts(), (std::vector<std::string>{"m4", "m5", "m6"}));
  EXPECT_EQ(jsyslog_settings().entries, 4);
}

TEST_F(EventLog, RestartKeepsTheLogFolderInUse) {
  // No LogFileDir is set, so the folder is the one given to jsyslog_init. A restart takes no
  // folder and has to remember it.
  start("LogFileLevel=5\n");
  std::string first = log_file();
  jsyslog_restart();
  EXPECT_EQ(log_file(), first);
}

TEST_F(EventLog, LongTextIsCutAtACharacter) {
  start("");
  std::string text;
  // Each "é" is two bytes in UTF-8, so the text has 3000 bytes.
  for (int i = 0; i < 1500; ++i) text += "é";
  // Composed, and formatted (the limit falls inside an "é" either way).
  jsyslog_text(kLogInfo, text);
  jsyslog(kLogInfo, "%s", text.c_str());
  std::vector<jsyslog_entry_t> entries = jsyslog_entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const jsyslog_entry_t& e : entries) {
    EXPECT_LE(e.text.size(), kJsyslogMaxText);
    // Backing off to a whole character costs at most one byte here, so the size is the limit or
    // one less. A larger loss would mean that too much was cut.
    EXPECT_GT(e.text.size(), kJsyslogMaxText - 2);
    EXPECT_TRUE(is_valid_utf8(e.text));
  }
}

TEST_F(EventLog, TcpLinesAreFramedByLineFeeds) {
  Listener host(true);
  start("Level=7\nHost=127.0.0.1\nUseTCP=1\nFacility=3\nPort=" +
        std::to_string(host.port()) + "\n");
  // The LF inside the text must become a blank, or the receiver would take it for the end of the
  // message and see two.
  jsyslog(kLogError, "two\nlines");
  jsyslog(kLogDebug, "second");
  // Facility 3 (daemon): PRI = 24 + level.
  EXPECT_TRUE(IsSyslogLine(host.receive(), 27, "two lines", true));
  EXPECT_TRUE(IsSyslogLine(host.receive(), 31, "second", true));
}

TEST_F(EventLog, UnopenableFileIsTriedAgainAtTheNextLine) {
  std::string later = dir_.file("later");
  start("LogFileLevel=5\nLogFileDir=" + later + "\n");
  // The folder doesn't exist yet, so this line can't be written. It is not held back for later
  // either: the file ends up with "kept" alone.
  jsyslog(kLogError, "lost");
  ASSERT_EQ(::mkdir(later.c_str(), 0700), 0);
  jsyslog(kLogError, "kept");
  std::vector<std::string> lines = lines_of(slurp(log_file()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("qtest kept"), std::string::npos);
}

TEST(SyslogLine, Shape) {
  struct tm tm{};
  tm.tm_year = 106;
  tm.tm_mon = 5;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  // Lets mktime work out daylight saving time. It reads these fields as local time and the
  // formatter turns them back, so the expected text is the same in every time zone.
  tm.tm_isdst = -1;
  int64_t t = static_cast<int64_t>(std::mktime(&tm));
  // PRI is 1 * 8 + 3 = 11. CR and LF each become one blank, hence the two blanks between a and b.
  EXPECT_EQ(format_syslog_line(1, 3, t, "box", "quarnel", "a\r\nb"),
            "<11>Jun  7 09:05:03 box quarnel: a  b");
  // A level above 7 is held at 7: 12 gives <7>. Keeping just its low three bits would give <4>,
  // and letting it through would spill into the facility.
  EXPECT_EQ(format_syslog_line(0, 12, t, "h", "t", "x").substr(0, 4), "<7>J");
}

}  // namespace
