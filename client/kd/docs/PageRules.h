// What the directory pages and the list pages decide without a window: the
// Updates report of the directory, and for a list the users' role texts and
// how typed addresses change the users, the visitor levels and their
// order, the publishing texts and the invitation. The pages
// (client/kd/docs/KDDirPages.h, KDListPages.h) call them; tests call them
// directly.
//
// Threads: the user-interface thread (they read the catalogs, the account
// set and open lists).

#ifndef QUARNEL_CLIENT_KD_DOCS_PAGERULES_H_
#define QUARNEL_CLIENT_KD_DOCS_PAGERULES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/kd/base/ErrorCodes.h"

class CKDDirDoc;
class CKDListDoc;
class CUserList;
class QWidget;

// What the pages' catalog boxes are asked as through the prompter.
inline constexpr int kBoxNoParseAddress = 33401;   // "NOPARSEADDRESS"
inline constexpr int kBoxCantResolveAddress = 33402;  // "CANTRESADDRESS"
inline constexpr int kBoxWebUrlCopied = 33403;     // "WEBURL_COPIED"

namespace dirpages {

// The Updates page's report for the most recently checked account; string
// 44 alone when no account was ever checked. Rows come from one query of
// the directory (new-marked rows, newest check first) and cost in
// proportion to their number.
std::string UpdatesReport(CKDDirDoc& doc);

}  // namespace dirpages

namespace listpages {

// ------------------------------------------------------------ users

// The entry from pos up to an unquoted "," or ";" (consumed), trimmed; a
// double quote toggles quoting and stays in the entry. pos ends past the
// separator; at the end of the text the entry is empty.
std::string NextEntry(std::string_view text, std::size_t& pos);
// The users of the role as "; "-joined text forms.
std::string RoleText(const CKDListDoc& doc, int role);
// Makes the users of the role those of the text. Entries that do not
// parse, or whose address the address book cannot complete, get one box
// each over parent and count as a change; the others still apply. Users
// that lost the role are set to none; when the account's own user is one
// of them, the user is asked (118) and No keeps them a manager. Addresses
// compare ignoring case. True when anything changed.
bool ApplyAddresses(CKDListDoc& doc, QWidget* parent, std::string_view text, int role);
// Only a manager may change the users.
bool CanEditUsers(const CKDListDoc& doc);
// The recently used users whose address or display name begins with typed
// (ignoring case), as text forms, most recent first, at most limit.
std::vector<std::string> UserCandidates(const CUserList& users, std::string_view typed,
                                        int limit);

// ------------------------------------------------------------ visitors

// Rights of the drop-downs.
enum Right : int { kRead = 0, kEdit = 1, kManage = 2 };
// Levels are the drop-downs' selections: 0 deny, 1 apply, 2 identify, 3
// allow; -1 none.
struct Levels {
  int read = 0, edit = 0, manage = 0;
  int& at(int right) { return right == kRead ? read : right == kEdit ? edit : manage; }
  bool operator==(const Levels&) const = default;
};
// "DENY", "APPLY", "IDENTIFY", "ALLOW"; a level outside 0..3 reads as
// "DENY".
const char* LevelName(int level);
// "READ", "EDIT", "MANAGE".
const char* RightName(int right);
// After the drop-down of right took its level: MANAGE <= EDIT <= READ, the
// changed one standing.
Levels OrderLevels(Levels levels, int right);
// Published unless every level is 0.
bool IsPublished(const Levels& levels);
// What the publish check sets: 3, 1, 0 checked; 0, 0, 0 unchecked.
Levels PublishLevels(bool checked);
// The document's visitor access.
Levels DocLevels(const CKDListDoc& doc);
// Writes the levels that differ from the document's (-1 for the others)
// as one change; false when none differs.
bool CommitPermissions(CKDListDoc& doc, const Levels& levels);
// Debug mode or a manager.
bool CanEditPublishing(const CKDListDoc& doc);

// The explanation of a drop-down: "VPERM_FRAME" around the entry of its
// level and right; "VPERM_EMPTY" for none (right -1) or a disabled one.
std::string PermissionText(int right, int level, bool enabled);
// The web address pane's text.
std::string WebLinksText(const CKDListDoc& doc);
// The invitation for the levels: the template's "MAIN" filled and wrapped
// at "Settings"/"MsgWrapWidth". Without a readable template, error 1215 in
// an error box over parent and "".
std::string ComposeInvitation(const CKDListDoc& doc, const Levels& levels, QWidget* parent);
// The template's file: "Settings"/"InviteMsgFile", else the user
// folder's "invitemsg-%s.txt".
std::string InvitationTemplatePath();

}  // namespace listpages

#endif  // QUARNEL_CLIENT_KD_DOCS_PAGERULES_H_
