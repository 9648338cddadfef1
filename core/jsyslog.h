// jsyslog.h: the event log.
//
// Messages carry a syslog severity, 0 ("Emerg", most severe) to 7 ("Debug").
// Each message goes to up to four places, each with its own threshold (a
// threshold admits its own level and every more severe, smaller one):
//  - a ring of recent entries in memory, which the log viewer shows;
//  - the daily log file, one tab-separated line per message, mode 0600;
//  - a syslog host, over UDP or TCP (LF-framed), as
//    "<PRI>Mmm dd hh:mm:ss host tag: msg" with PRI = facility * 8 + level;
//  - for the most severe levels, a message box, through a hook that the
//    desktop layer installs (it posts the box to the user-interface thread).
//
// Settings, section "Syslog" of the application's Config:
//   Level (6)        to the syslog host; negative: no forwarding
//   Host (none)      syslog host; forwarding is on only when it is set
//   Port (514), UseTCP (0), Facility (1)
//   MsgBoxLevel (1)  to the message box
//   Entries (100)    size of the ring; 0 keeps none
//   LogFileLevel (5) to the daily log file; 0 turns the file off
//   LogFileDir       folder of the log file (default: what the caller says)
// Before jsyslog_init the ring holds 100 entries, the file and the syslog
// host are off and MsgBoxLevel is 1.
//
// The file is named <process>-log-YYYY-MM-DD.log by the local date when the
// log was configured, and is flushed after every line of level 3 or more
// severe. A file that cannot be opened is not reported: the line is
// dropped and opening is tried again at the next line. An unreachable
// syslog host drops messages silently.
//
// jsyslog_init also makes the event log the core's syslog sink, so demand
// failures and failed expectations (level 2) arrive here.
//
// Threads: every function may be called from any thread. One process-wide
// lock guards the ring, the file and the syslog connection; the box hook
// runs after the lock is released, on the calling thread.

#ifndef QUARNEL_CORE_JSYSLOG_H_
#define QUARNEL_CORE_JSYSLOG_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Config;

enum JsyslogLevel : int {
  kLogEmerg = 0,
  kLogAlert = 1,
  kLogCritical = 2,
  kLogError = 3,
  kLogWarning = 4,
  kLogNotice = 5,
  kLogInfo = 6,
  kLogDebug = 7,
};

// Longest message text kept, in bytes (cut at a character boundary).
constexpr size_t kJsyslogMaxText = 2047;

struct jsyslog_entry_t {
  int64_t time = 0;  // seconds since 1970, when it was logged
  int32_t level = 0;
  std::string text;

  // The log-file line, without the newline: local date and time as
  // "%Y-%m-%d\t%H:%M:%S", "\tUser.", the level's name, "\t127.0.0.1\t",
  // the process name, a blank and the text (line breaks as blanks).
  std::string format() const;
};

// The settings in use (see above).
struct JsyslogSettings {
  int level = 6;
  std::string host;  // empty: no forwarding
  int port = 514;
  bool use_tcp = false;
  int facility = 1;
  int msgbox_level = 1;
  int entries = 100;
  int logfile_level = 5;
  std::string logfile_dir;
};

// Reads the settings, remembers the config and the process name, names the
// log file (when LogFileLevel is not 0), resizes the ring keeping the newest
// entries and opens the syslog connection (when Level is not negative and
// Host is set).
// REQUIRES: config outlives the event log's use of it (until
// jsyslog_shutdown or the next jsyslog_init).
void jsyslog_init(std::string_view process_name, Config& config,
                  std::string_view default_log_dir);

// Formats and logs a message.
void jsyslog(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Logs a composed text as it is (no format characters are read in it).
void jsyslog_text(int level, std::string_view text);

// The level's name; "" outside 0..7.
const char* jsyslog_level_name(int level);

// A walk over the ring, oldest to newest. jsyslog_first copies the oldest
// entry and sets cursor and start; false when the ring is empty.
// jsyslog_next copies the next entry; false at the end.
bool jsyslog_first(jsyslog_entry_t& entry, int& cursor, int& start);
bool jsyslog_next(jsyslog_entry_t& entry, int& cursor, int start);
// A copy of every kept entry, oldest first.
std::vector<jsyslog_entry_t> jsyslog_entries();

// Deletes every kept entry.
void jsyslog_clear();
// Closes the log file and the syslog connection and reads the remembered
// config again, with the log folder in use as the default folder. The ring
// is kept; a new "Entries" keeps its newest entries.
void jsyslog_restart();
// Closes the log file and the syslog connection, deletes the kept entries
// and forgets the config.
void jsyslog_shutdown();

JsyslogSettings jsyslog_settings();
// The log file's path; empty while the file is off.
std::string jsyslog_log_file_path();

// The message box: the shell's hook gets the level, the title
// ("quarnel - <level name> Log Message"), the text and the icon.
enum class JsyslogBoxStyle { kError, kWarning, kInformation };
using JsyslogBoxHook =
    std::function<void(int level, const std::string& title,
                       const std::string& text, JsyslogBoxStyle style)>;
// An empty hook removes it; without a hook no box is shown.
void set_jsyslog_box_hook(JsyslogBoxHook hook);

// One syslog line as sent, without the LF that TCP adds: PRI from the
// facility and the level (brought into 0..7), the local time of `time`,
// the host and the tag; line breaks in the text become blanks.
std::string format_syslog_line(int facility, int level, int64_t time,
                               std::string_view host, std::string_view tag,
                               std::string_view text);

#endif  // QUARNEL_CORE_JSYSLOG_H_
