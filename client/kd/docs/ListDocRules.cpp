/*
 * Answers the list document's questions from the state of the list and leaves showing the answer
 * to the caller. IsPosted underlies much of it: it settles the user's role, the question asked on
 * closing and which accounts qualify. The command rules return 0 or a string id, so one value both
 * enables a command and explains why it is disabled. Only the acknowledgement steps and
 * ResolveAccount write to the list, and ResolveAccount reaches the user solely through the
 * callbacks it is given.
 */
#include "client/kd/docs/ListDocRules.h"

#include <time.h>

#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "client/ccore/Accounts.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"

namespace listdoc {

namespace {

// All but letters, digits and "-", ".", "_", "~" becomes %XX of its UTF-8 bytes, so the result can
// stand inside a link: "a&b" gives "a%26b".
std::string percent_encode(std::string_view text) {
  return QUrl::toPercentEncoding(
             QString::fromUtf8(text.data(), static_cast<int>(text.size())))
      .toStdString();
}

// The first max code points of text.
std::string cut_code_points(std::string text, size_t max) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls on a
    // character's first byte and never splits one. With max 2, "aéb" (4 bytes) is cut at index 3
    // and leaves "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == max) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// Whether the account may carry the list: any account for a list not yet
// posted; for a posted one only an account of the list's server, so that a
// list file from elsewhere never posts to another server's list of that
// number.
bool qualifies(const KList& list, const Account* a) {
  if (a == nullptr) return false;
  if (!IsPosted(list)) return true;
  // A known server id decides alone; the address is not tried when the ids differ.
  if (!a->serverid.empty()) return a->serverid == list.get_destid().server.str('M');
  // Two empty addresses would compare equal, so an account without one must be refused first.
  return !a->serverurl.empty() && a->serverurl == list.get_serverurl();
}

}  // namespace

// ------------------------------------------------------------ roles

int MyRole(const KList& list) {
  if (!IsPosted(list)) return role_manager;
  return list.get_my_user().role;
}

// True for every list not yet posted, since MyRole gives manager there.
bool CanPost(const KList& list) {
  int role = MyRole(list);
  return role == role_manager || role == role_editor;
}

bool IsPosted(const MList& list) { return list.get_destid().is_perm(); }

int TemplateKind(const MList& list) {
  // The name is tested first: a stock list whose title is no template name still gives 0.
  if (!IsTemplateName(list.title().get_text())) return 0;
  return list.is_stock() ? 2 : 1;
}

// The last slash is kept so that WebAddress can append the name directly: "x/y/z" gives "x/y/",
// and with the reference "r" the address is "x/y/r".
std::string ServerBase(std::string_view weburl) {
  size_t slash = weburl.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(weburl.substr(0, slash + 1));
}

std::string WebAddress(std::string_view weburl, std::string_view ref) {
  std::string base = ServerBase(weburl);
  if (base.empty() || ref.empty()) return {};
  return base + std::string(ref);
}

// ------------------------------------------------------------ commands

int SaveReason(bool modified) { return modified ? 0 : IDS_REASON_ALL_SAVED; }

// The order of the tests picks the reason shown when several apply; a request under way comes
// before all others. Text still being typed counts as something to post, although the list has no
// local change yet.
int PostReason(const KList& list, bool pending, bool typing) {
  if (pending) return IDS_ALREADY_UNDERWAY;
  if (list.is_stock()) return IDS_REASON_STOCK_TEMPLATE;
  if (!CanPost(list)) return IDS_REASON_READER;
  return typing || list.has_local_changes() ? 0 : IDS_REASON_ALL_POSTED;
}

int RetrieveReason(const KList& list, bool pending) {
  if (pending) return IDS_ALREADY_UNDERWAY;
  return IsPosted(list) ? 0 : IDS_REASON_NOT_POSTED;
}

int AcknowledgeReason(const KList& list) {
  return list.has_unread_updates() ? 0 : IDS_REASON_ALL_ACKNOWLEDGED;
}

int ResignReason(const KList& list) { return IsPosted(list) ? 0 : IDS_REASON_NOT_POSTED; }

bool CanUnacknowledge(const KList& list) { return list.count_updates().read > 0; }

void AcknowledgeOne(KList& list) {
  int next = list.next_unread_seq();
  if (next < 0) return;
  thread_log() << "kd: updating ack rev from " << list.get_ackseq() << " to " << next << "\n";
  list.set_ackseq(next);
}

void UnacknowledgeOne(KList& list) {
  int prev = list.prev_own_seq();
  if (prev < 0) return;
  thread_log() << "kd: rewinding ack rev from " << list.get_ackseq() << " to " << prev << "\n";
  list.set_ackseq(prev);
}

// Stores -1 instead of a seq, and does so even when nothing is unread.
void AcknowledgeAll(KList& list) {
  thread_log() << "kd: updating ack rev from " << list.get_ackseq() << " to -1\n";
  list.set_ackseq(-1);
}

int UndoVerdict(int undo_state, bool& ask) {
  // Cleared first, so the caller never reads an old value. Only state 1 sets it; 0 and states
  // above 1 undo without asking, and states below -2 give kErrCantUndoNow.
  ask = false;
  switch (undo_state) {
    case -2: return kErrUndoPosted;
    case -1: return kErrNothingToUndo;
    case 1: ask = true; return 0;
    default: return undo_state >= 0 ? 0 : kErrCantUndoNow;
  }
}

// ------------------------------------------------------------ closing

int CloseQuestion(const KList& list) {
  // Visitor access is tested before users, so a local list with both gets the visitor question
  // alone.
  if (!IsPosted(list)) {
    if (list.has_visitor_access()) return IDW_LOCAL_WITH_VISITORS;
    if (list.count_users() > 0) return IDW_LOCAL_WITH_USERS;
    return 0;
  }
  // A reader's changes cannot be posted: they stay on this computer unasked.
  return list.has_local_changes() && CanPost(list) ? IDW_NEEDS_POST : 0;
}

// ------------------------------------------------------------ names

std::string MakeDefaultName(std::string_view pattern, const CompiledFormat& format,
                            const CalendarDate& date, const TimeOfDay& time,
                            const ListDir* dir) {
  std::string stamp = cut_code_points(render_datetime(format, date, time), 255);
  std::string name(pattern);
  ReplaceAll(name, LoadString(IDS_TEMPLATE_WORD), stamp);
  // The directory is asked about the title with the stamp already in it, since that is the name
  // that could collide. Without a directory n is 1 and no number is added; with n = 3 the suffix
  // is " (#3)".
  int n = dir != nullptr ? dir->next_title_number(name) : 1;
  if (n > 1) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ListDir::title_number_format(), n);
    name += suffix;
  }
  return name;
}

void LocalNow(CalendarDate& date, TimeOfDay& time) {
  time_t now = ::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and is corrected here, while tm_mon goes in as it is, so January is
  // passed as month 0.
  date.set(static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon),
           static_cast<uint16_t>(tm.tm_mday));
  time.set(static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min),
           static_cast<uint16_t>(tm.tm_sec));
}

// ------------------------------------------------------------ export

std::string CsvPathFor(std::string_view list_path) { return KList::export_path(list_path); }

bool ExportBeside(const KList& list) {
  std::string csv = CsvPathFor(list.get_filename());
  bool ok = false;
  if (std::optional<SafeFile> file = safe_create(csv)) {
    FileTape tape(file->file());
    TextListWriter writer(list);
    bool wrote = writer.write_list(tape, TextListWriter::csv);
    // Marks the file as failed before the commit, so that a half-written export does not replace
    // the old one.
    if (!wrote) file->fail();
    // The commit runs even after a failed write, and its success alone is not enough for ok.
    ok = file->commit(tape) && wrote;
  }
  thread_log() << "kd: export-on-save to " << csv << (ok ? " succesful" : " failed") << "\n";
  if (!ok) add_error(kErrCantCreateListFile, csv.c_str());
  return ok;
}

void ExportAfterSave(const KList& list) {
  // The result is dropped: a failed export leaves its trace in the log and on the error stack, and
  // the caller is not told.
  if (GetSetting(settings::kAutoExport)) ExportBeside(list);
}

// ------------------------------------------------------------ accounts

int32_t ResolveAccount(KList& list, AccountSet& accounts, const ListDir* dir,
                       const AccountChoosers& choose) {
  // Turns an account that is missing or does not qualify into 0, which lets each later step run
  // only while id is 0. If the list stores account 3 from another server and the directory names a
  // qualifying 5, the first step gives 0 and the second 5.
  auto usable = [&](int32_t id) {
    return id != 0 && qualifies(list, accounts.find_account(id)) ? id : 0;
  };
  const DestID pair = list.get_destid();
  int32_t id = usable(list.get_accountid());
  if (id == 0 && dir != nullptr && pair.is_ok()) id = usable(dir->account_of(pair));
  if (id == 0) id = usable(accounts.find_account_id(pair.server, list.get_serverurl()));
  bool app_chose = false;
  if (id == 0) {
    id = choose.app ? choose.app(pair.server) : 0;
    if (id == 0) return 0;
    app_chose = true;
  }
  // Ids from the first three steps are known to exist, so this loop concerns the application's
  // chooser. It asks again until the id names an account or the user gives none.
  while (accounts.find_account(id) == nullptr) {
    id = choose.replacement ? choose.replacement(list.get_serverurl()) : 0;
    if (id == 0) return 0;
    // This account did not come from the application's chooser, so the password check below
    // applies to it again.
    app_chose = false;
  }
  Account* a = accounts.find_account(id);
  // Without a password the server can only refuse, and that would blame
  // a password the user never gave.
  if (!app_chose && choose.password && (!a->has_password || a->password.empty()) &&
      !choose.password(*a))
    return 0;
  // The list is written only after the password step, so a user who gives none leaves its account
  // and server address as they were.
  if (id != list.get_accountid()) {
    thread_log() << "kd: updating accountid for " << list.get_id_text() << " to " << id << "("
                 << a->name << ")\n";
    list.set_account(id);
    list.set_serverurl(a->serverurl);
  }
  return id;
}

// ------------------------------------------------------------ unknowns

std::vector<std::string> ElementMessages(const MList& list, int start_seq) {
  std::vector<std::string> entries = list.unknown_elements();
  list.collect_mystery_keys(start_seq, entries);
  return entries;
}

std::string ElementItems(const std::vector<std::string>& entries,
                         std::string_view client_id) {
  const std::string url = GetSetting(settings::kNewFeatureURL);
  // Without an address for the link, the item shows only %3, the escaped entry. In the full item
  // %1 is the encoded entry and %2 the encoded client id.
  std::string item = url.empty() ? std::string("<LI>%3</LI>") : LoadString(IDS_UNKNOWN_ITEM);
  ReplaceAll(item, "$url$", html_escape(url));
  const std::string ver = percent_encode(client_id);
  std::string items;
  for (const std::string& e : entries) {
    const std::string code = percent_encode(e), text = html_escape(e);
    const char* args[] = {code.c_str(), ver.c_str(), text.c_str()};
    OutTape tape;
    tape.putwithargs(item.c_str(), 3, args);
    items += tape.take();
  }
  return items;
}

}  // namespace listdoc
