// The version check's thread (the request, the answer read into an
// outcome and the time of the last successful check), the result's text
// for the box, and the application's automatic check at start-up. The
// clock comes from desktop_seams() so that tests can fix the day.
#include "client/kd/net/VersionCheck.h"

#include <QDate>
#include <QLocale>
#include <QUrl>

#include <limits>

#include "client/ccore/ListKinds.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "core/Tape.h"
#include "core/jsyslog.h"
#include "core/tls.h"
#include "core/utctime.h"
#include "core/utils.h"

namespace {

constexpr int64_t kDay = 24 * 60 * 60;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "a" into "aa" and ends. what must not be empty, since an
// empty text is found at every position.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t p = text.find(what); p != std::string::npos;
       p = text.find(what, p + with.size()))
    text.replace(p, what.size(), with);
}

// Text that does not parse as a time is shown as it came, escaped. The division drops the time of
// day: 1000000000 / 86400 gives day 11574, which is 9 September 2001.
std::string long_date(const std::string& text) {
  UTCtime t;
  if (text.empty() || !t.parse(text.c_str())) return html_escape(text);
  QDate d = QDate(1970, 1, 1).addDays(t.value() / kDay);
  return html_escape(QLocale().toString(d, QLocale::LongFormat).toStdString());
}

UTCtime now() {
  const auto& clock = desktop_seams().clock;
  return clock ? clock() : UTCtime::now();
}

}  // namespace

// Stops at the first character that continues neither a number nor the dotted row. "v1.0.15-2"
// skips the "v", reads 1, 0 and 15, ends at "-" and gives {1, 0, 15, 0}; "1..2" gives {1, 0, 0,
// 0}.
std::array<uint32_t, 4> ParseVersion(std::string_view text) {
  std::array<uint32_t, 4> v{0, 0, 0, 0};
  std::size_t p = 0;
  while (p < text.size() && !(text[p] >= '0' && text[p] <= '9')) ++p;
  for (int part = 0; part < 4 && p < text.size(); ++part) {
    if (!(text[p] >= '0' && text[p] <= '9')) break;
    uint64_t n = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
      // A long run of digits sticks at 4294967295 instead of wrapping round to a small number. As
      // n is capped at every digit, n * 10 + 9 stays within 64 bits.
      n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(text[p] - '0'),
                             std::numeric_limits<uint32_t>::max());
      ++p;
    }
    v[part] = static_cast<uint32_t>(n);
    if (p >= text.size() || text[p] != '.') break;
    ++p;
  }
  return v;
}

std::string VersionPrefix(std::string_view version, int parts) {
  std::size_t p = 0;
  for (int i = 0; i < parts; ++i) {
    p = version.find('.', p);
    if (p == std::string_view::npos) return std::string(version);
    if (i + 1 < parts) ++p;
  }
  return std::string(version.substr(0, p));
}

std::string VersionCheckUrl(std::string_view pattern, std::string_view client_id) {
  std::string id = QUrl::toPercentEncoding(QString::fromUtf8(client_id.data(),
                                                             static_cast<int>(client_id.size())))
                       .toStdString();
  std::string url(pattern);
  replace_all(url, "%s", id);
  return url;
}

// ------------------------------------------------------------ the thread

CKDVersionCheckThread::CKDVersionCheckThread() { options.max_body = kMaxVersionAnswer; }

CKDVersionCheckThread::~CKDVersionCheckThread() = default;

const char* CKDVersionCheckThread::BuildVersion() { return kClientVersion; }

std::string VersionCheckPattern() {
  std::string pattern;
  // An empty setting counts as a missing one and gets the default. Trimming comes last, so a
  // setting of blanks alone does not fall back: it ends up empty and turns the check off.
  if (auto setting = get_config().get_string_copy("Web", "VersionCheckURL")) pattern = *setting;
  if (pattern.empty()) {
    const char* def = LoadString(IDS_VERSION_CHECK_URL);
    pattern = def != nullptr ? def : "";
  }
  return std::string(trim_blanks(pattern));
}

bool CKDVersionCheckThread::Start() {
  std::string pattern = VersionCheckPattern();
  url = pattern.empty() ? std::string() : VersionCheckUrl(pattern, client_name());
  if (url.empty()) thread_log() << "kd: no version-check address; nothing is asked\n";
  // The thread is started even with nothing to ask, so that Complete still runs and the notify
  // window learns of kNoService.
  return CKDHttpThread::Start();
}

int CKDVersionCheckThread::Run() {
  if (!url.empty()) return CKDHttpThread::Run();
  PostDone(0);
  return 0;
}

void CKDVersionCheckThread::Complete(int result) {
  // Tested before ok and status, which describe a transfer that was not made here.
  if (url.empty()) {
    m_outcome = kNoService;
  } else if (ok && status == 200) {
    // The text is kept as well as parsed, because the box quotes it when the outcome is
    // kBadAnswer.
    m_reply_text = response_tape.take();
    if (!m_reply_text.empty()) m_reply.LoadText(m_reply_text);
    std::string version = m_reply.LookupTrimmed("version");
    if (!version.empty()) {
      auto theirs = ParseVersion(version);
      auto mine = ParseVersion(BuildVersion());
      m_precision = theirs[0] == mine[0] && theirs[1] == mine[1] ? 3 : 2;
      bool same = theirs[0] == mine[0] && theirs[1] == mine[1] && theirs[2] == mine[2];
      std::array<uint32_t, 3> t3{theirs[0], theirs[1], theirs[2]};
      // Arrays compare from the first number on, so {1, 1, 0} is greater than {1, 0, 15}: the
      // second number decides before the third is looked at.
      std::array<uint32_t, 3> m3{mine[0], mine[1], mine[2]};
      if (same) {
        m_outcome = kUpToDate;
        jsyslog_text(kLogNotice, "Version check reports up-to-date");
      } else if (t3 > m3) {
        m_outcome = kUpdateSuggested;
        jsyslog_text(kLogNotice, "Version check suggests update to " + version);
      } else {
        m_outcome = kPrerelease;
        jsyslog_text(kLogNotice, "Version check detects prerelease; release is " + version + " ");
      }
      // Reached only when a version was read; a failed transfer or an answer without a version
      // leaves the recorded time as it was.
      UTCtime t = now();
      get_config().set_string("System", "LastVersionCheck", t.get_str());
      thread_log() << "kd: successful version check at " << t.get_str() << "\n";
    } else {
      m_outcome = kBadAnswer;
    }
  } else {
    m_outcome = kNoAnswer;
  }
  // Sent, not posted, and before the base completion: the receiver gets a bare pointer to this
  // thread and must be done with it when the call returns, as the thread is deleted after its
  // completion.
  Notify(kMsgVersionCheckResult, index(), reinterpret_cast<std::intptr_t>(this));
  CKDHttpThread::Complete(result);
}

// ------------------------------------------------------------ the text

std::string VersionCheckResultHtml(const CKDVersionCheckThread& thread) {
  const CTextCatalog& reply = thread.reply();
  std::string key;
  switch (thread.outcome()) {
    case CKDVersionCheckThread::kUpToDate:
      key = "VERCHECK_CURRENT";
      break;
    case CKDVersionCheckThread::kUpdateSuggested:
      // Precision 2 means that the first or second number differs, 3 that only the third does.
      key = thread.precision() == 2 ? "VERCHECK_NEEDUPDATE" : "VERCHECK_MINORUPDATE";
      break;
    case CKDVersionCheckThread::kPrerelease:
      key = "VERCHECK_NEWER";
      break;
    case CKDVersionCheckThread::kBadAnswer:
      key = "VERCHECK_BADRESP";
      break;
    case CKDVersionCheckThread::kNoService:
      key = "VERCHECK_NOSERVICE";
      break;
    default:
      key = "VERCHECK_NOACCESS";
      break;
  }
  std::string text = LoadSysMessage(key);
  if (thread.outcome() == CKDVersionCheckThread::kBadAnswer)
    replace_all(text, "$msg$", html_escape(thread.reply_text()));
  // Still 4 when no versions were compared, so the box then shows this build's version in full.
  int parts = thread.precision();
  replace_all(text, "$ver$", html_escape(VersionPrefix(CKDVersionCheckThread::BuildVersion(), parts)));
  replace_all(text, "$newver$", html_escape(VersionPrefix(reply.LookupTrimmed("version"), parts)));
  replace_all(text, "$releasedate$", long_date(reply.LookupTrimmed("releasedate")));
  replace_all(text, "$downloadurl$", WebHref(reply.LookupTrimmed("downloadurl")));
  replace_all(text, "$infourl$", WebHref(reply.LookupTrimmed("infourl")));
  replace_all(text, "$message$", html_escape(reply.LookupTrimmed("message")));
  return text;
}
