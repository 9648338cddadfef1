// The list document's rules that need no window: when its commands are
// enabled (and why not), which question closing asks, the default name of
// an untitled list, the comma-separated export beside a saved list, which
// account a list travels with, the acknowledgement steps and the report of
// list elements this client does not know. CKDListDoc
// (client/kd/docs/KDListDoc.h) calls them; tests call them directly.
//
// Threads: the user-interface thread (they touch open lists).

#ifndef QUARNEL_CLIENT_KD_DOCS_LISTDOCRULES_H_
#define QUARNEL_CLIENT_KD_DOCS_LISTDOCRULES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ccore/timemaker.h"
#include "client/kd/base/ErrorCodes.h"
#include "core/ids.h"

class Account;
class AccountSet;
class KList;
class ListDir;
class MList;

namespace listdoc {

// ------------------------------------------------------------ roles

// 2 (manager) for a list not yet posted, else the role of the account's
// user in the list.
int MyRole(const KList& list);
// A manager or an editor.
bool CanPost(const KList& list);
// The list's pair is a server's.
bool IsPosted(const MList& list);
// 0 when the title is not a template name, 2 for a stock template, 1 for
// another.
int TemplateKind(const MList& list);

// The stored web address cut after its last "/"; empty without one.
std::string ServerBase(std::string_view weburl);
// ServerBase and the reference name; empty when either is empty.
std::string WebAddress(std::string_view weburl, std::string_view ref);

// ------------------------------------------------------------ commands

// Each gives 0 when the command is enabled, else the string id of the
// reason. pending: a request of the document is under way; modified: the
// document's IsModified; typing: a view holds an edit not yet in the list.
int SaveReason(bool modified);
// Only the member's own changes are posted: others' updates that arrived,
// or an acknowledgement, make the list modified but leave nothing to post.
int PostReason(const KList& list, bool pending, bool typing);
int RetrieveReason(const KList& list, bool pending);
int AcknowledgeReason(const KList& list);
int ResignReason(const KList& list);
// Some update of another user is acknowledged.
bool CanUnacknowledge(const KList& list);

// The three acknowledgement steps: each logs the move and sets the
// acknowledged seq; the first two do nothing when there is nowhere to go.
void AcknowledgeOne(KList& list);
void UnacknowledgeOne(KList& list);
void AcknowledgeAll(KList& list);

// Undo decision by KList::undo_state: the error code to report (2109,
// 2110, 2111), or 0 to undo; ask is set when the user must agree first.
int UndoVerdict(int undo_state, bool& ask);

// ------------------------------------------------------------ closing

// The question closing a changed list asks: 107 (visitor access) or 28
// (users) for a list not yet posted, 27 for a posted one with local
// changes; 0 for none.
int CloseQuestion(const KList& list);

// ------------------------------------------------------------ names

// pattern with every "Template" (string 150) replaced by the date and time
// rendered in format (at most 255 characters), and " (#n)" appended when
// the directory already has that title (dir may be null).
std::string MakeDefaultName(std::string_view pattern, const CompiledFormat& format,
                            const CalendarDate& date, const TimeOfDay& time,
                            const ListDir* dir);
// The local date and time now.
void LocalNow(CalendarDate& date, TimeOfDay& time);

// ------------------------------------------------------------ export

// The list's file path with its extension replaced by ".csv".
std::string CsvPathFor(std::string_view list_path);
// Rewrites the ".csv" beside the list's file atomically, in comma mode,
// and logs the outcome. False, with 1211 (the ".csv" path) after the
// system's reason on the thread's stack, when it could not be written;
// an old ".csv" then stays as it was.
bool ExportBeside(const KList& list);
// What the engine's list_saved service does: ExportBeside while
// "Settings"/"AutoExport" is on.
void ExportAfterSave(const KList& list);

// ------------------------------------------------------------ accounts

// Who is asked when the chain finds no account: the application's chooser
// (told the list's server id) and, while the id names no account, the
// account chooser told the list's server address. Each gives 0 for none.
struct AccountChoosers {
  std::function<int32_t(ID server)> app;
  std::function<int32_t(const std::string& server_url)> replacement;
  // Asked for the password of an account found without the application's
  // chooser (which asks by itself) when none is kept for it; false when the
  // user gave none.
  std::function<bool(Account& account)> password;
};

// The account a list travels with: the stored one, the directory's for
// its pair, the one account of its server, then the choosers. For a
// posted list an account qualifies only when it is on the list's server
// (same server id, or no id yet and the list's server address); one that
// does not is passed over. A new choice is logged and stored in the list
// with its server address. An account without a kept password is sent
// nowhere before the user gives one. 0 when none.
int32_t ResolveAccount(KList& list, AccountSet& accounts, const ListDir* dir,
                       const AccountChoosers& choose);

// ------------------------------------------------------------ unknowns

// The list's unknown-element names and the keys of the mystery acts of
// the updates after start_seq.
std::vector<std::string> ElementMessages(const MList& list, int start_seq);
// One item of string 82 per entry (entry and client id percent-encoded in
// the link, escaped as its text).
std::string ElementItems(const std::vector<std::string>& entries,
                         std::string_view client_id);

}  // namespace listdoc

#endif  // QUARNEL_CLIENT_KD_DOCS_LISTDOCRULES_H_
