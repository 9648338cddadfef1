/*
 * Builds the texts behind the directory's updates page and a list's user and publishing pages, and
 * carries edits made there back to the document. The texts start as templates from the string
 * table or the text catalog, whose $name$ places are then filled. For users, RoleText writes the
 * field and ApplyAddresses reads it back entry by entry through NextEntry. For visitors, a Levels
 * value holds the three rights: OrderLevels keeps them consistent, CommitPermissions stores the
 * differences and PermissionText puts one right into words.
 */
#include "client/kd/docs/PageRules.h"

#include <map>
#include <memory>

#include "client/ccore/Accounts.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/ListKinds.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/TVal.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/text/ErrorTexts.h"
#include "client/kd/people/KDAddrBook.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/base/SettingKeys.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/base/ShellServices.h"
#include "client/kd/people/UserList.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/res/string_ids_pages.h"
#include "client/kd/res/strings.h"
#include "client/ccore/ListDir.h"
#include "core/ErrorContext.h"
#include "core/utils.h"
#include "platform/BoxStyle.h"

// ------------------------------------------------------------ updates

namespace dirpages {

std::string UpdatesReport(CKDDirDoc& doc) {
  // The most recent account stands for the whole report: its last check is the time shown and the
  // measure for sorting rows into current and older. Without one, or before its first check, there
  // is nothing to report.
  AccountSet* accounts = get_accountset();
  const Account* account = accounts != nullptr ? accounts->most_recent_account() : nullptr;
  if (account == nullptr || account->checked.is_never())
    return LoadString(IDS_UPDATES_NEVER_CHECKED);

  std::string report = LoadMessageString(IDS_UPDATES_REPORT);

  std::string errors;
  ErrorStack& stack = doc.update_errors();
  if (!stack.empty()) {
    errors = LoadMessageString(IDS_UPDATES_ERRORS);
    std::string rows;
    const std::string row_template = LoadMessageString(IDS_UPDATES_ERROR_ROW);
    for (int i = 0; i < stack.size(); ++i) {
      ErrorContext* error = stack.get(i);
      std::string expl, message;
      FormatErrorText(stack, *error, expl, message);
      if (const char* server = error->explanation()) {
        // A server's explanation is text, never markup.
        std::string part = LoadSysMessage("ERROR_EXPL");
        SubstituteEscaped(part, "$expl$", server);
        expl += part;
      }
      std::string row = row_template;
      ReplaceAll(row, "$errmsg$", message);
      ReplaceAll(row, "$expl$", expl);
      rows += row;
    }
    // The noun follows the number of errors on the stack, so it is filled here and not in the row
    // loop.
    ReplaceAll(errors, "$errnoun$",
               EscapeXml(MakePlural(LoadString(IDS_UPDATES_ERROR_NOUN), stack.size())));
    ReplaceAll(errors, "$errrows$", rows);
  }
  std::string left;
  for (const std::string& text : doc.lists_left()) {
    std::string row = LoadString(IDS_UPDATES_LEFT_ROW);
    SubstituteEscaped(row, "$text$", text);
    left += row;
  }
  // Lists that were left out come before the errors; with neither, the place simply vanishes.
  ReplaceAll(report, "$errors$", left + errors);

  std::unique_ptr<TValMaker> maker = maker_from_typecode(tc_timepoint);
  ReplaceAll(report, "$checked$",
             EscapeXml(maker->make_str(TValTimepoint(account->checked.value()))));
  std::string account_text;
  // The account is named only when there is more than one to tell apart.
  if (accounts->count() > 1) account_text = "(" + EscapeXml(account->name) + ")";
  // Without an account to name, no blank is left before the full stop.
  if (account_text.empty()) ReplaceAll(report, " $account$", "");
  ReplaceAll(report, "$account$", account_text);

  TQuery query;
  query.filter().add_op(std::make_unique<XOpIntField>(kColNewmark));
  // The rows keep this order of checked, updated and title, so both tables below come out sorted
  // without a second pass.
  query.sort().add_sortfield(1, kDirChecked, -1);
  query.sort().add_sortfield(1, kDirUpdated, -1);
  query.sort().add_sortfield(1, kDirTitle, 1);
  doc.RunQuery(query, 0);

  CStringListRes status(LoadString(IDS_UPDATES_STATUS), 2);
  const std::string row_template = LoadMessageString(IDS_UPDATES_LIST_ROW);
  const std::string updated_by = EscapeXml(status.GetAt(1));
  const std::string new_from = EscapeXml(status.GetAt(0));
  // A list is current only when its own check time equals the account's exactly: with the account
  // at 500, a row at 500 is current and one at 499 is older.
  const int64_t checked = account->checked.value();
  std::string current, older;
  for (int row : query.rows()) {
    std::string text = row_template;
    // "$status$" first, so that no cell's text can name a place.
    ReplaceAll(text, "$status$", doc.GetCellPayload(row, kDirOpenct) != 0 ? updated_by : new_from);
    doc.FillRowTemplateAt(text, row, true);
    (doc.GetCellPayload64(row, kDirChecked) == checked ? current : older) += text;
  }
  const std::string none = LoadMessageString(IDS_UPDATES_NO_ROWS);
  ReplaceAll(report, "$currows$", current.empty() ? none : current);
  ReplaceAll(report, "$oldrows$", older.empty() ? none : older);
  return report;
}

}  // namespace dirpages

// ------------------------------------------------------------ users

namespace listpages {

namespace {

std::string catalog_text(std::string_view key) { return LoadSysMessage(key); }

// A display name typed without an address (no "@" and no brackets), for
// the address book to complete: quotes dropped, blanks folded.
bool ParseNameOnly(std::string_view entry, UserSpec& user) {
  // These characters mark an attempt at an address, so a malformed one is refused here instead of
  // being taken for a name.
  if (entry.find_first_of("@<>[]") != std::string_view::npos) return false;
  std::string name;
  bool blank = false;
  // A blank is written only before the next kept character, so runs shrink to one and those at
  // either end vanish: "  Sales   Team " gives "Sales Team".
  for (char c : entry) {
    if (c == '"') continue;
    if (is_white(c)) {
      blank = true;
      continue;
    }
    if (blank && !name.empty()) name += ' ';
    blank = false;
    name += c;
  }
  if (name.empty()) return false;
  // The empty address tells ApplyAddresses that the address book must still complete this user.
  user = UserSpec("", name);
  return true;
}

int message_box(QWidget* parent, const std::string& text, unsigned style, int id) {
  return ShowMessageBox(parent, text, LoadString(IDS_APP_TITLE), style, id);
}

}  // namespace

// Moves pos past the separator, so repeated calls walk the text. Separators inside double quotes
// do not split, and an unclosed quote runs to the end. From "a, b"; c with its quotes, the first
// call returns the quoted part and leaves pos at 7, the second returns c. An empty result can come
// from two separators in a row, so callers must test pos for the end.
std::string NextEntry(std::string_view text, std::size_t& pos) {
  std::string entry;
  bool quoted = false;
  while (pos < text.size()) {
    char c = text[pos++];
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ';')) break;
    entry += c;
  }
  return std::string(trim_blanks(entry));
}

std::string RoleText(const CKDListDoc& doc, int role) {
  std::string text;
  for (int i = 0; i < doc.GetUserCount(); ++i) {
    const MUser& user = doc.GetUser(i);
    if (user.role != role) continue;
    // The semicolon is one NextEntry splits at, so this text can be edited and given back to
    // ApplyAddresses.
    if (!text.empty()) text += "; ";
    text += UserSpec(user.name, user.disp).format();
  }
  return text;
}

// Compares the typed text with the users who hold the role now. Entries that match are struck from
// the map, new or renamed ones are set, and whoever is left in the map was deleted from the text
// and loses the role. With A and B holding the role, the text "A; C" keeps A, adds C and removes
// B.
bool ApplyAddresses(CKDListDoc& doc, QWidget* parent, std::string_view text, int role) {
  struct Held {
    std::string address, name;
  };
  // Folded address -> the user with the role now.
  std::map<std::string, Held> had;
  for (int i = 0; i < doc.GetUserCount(); ++i) {
    const MUser& user = doc.GetUser(i);
    // Users without an address are left out, so they are never removed below.
    if (user.role == role && !user.name.empty()) had[str_upper(user.name)] = {user.name, user.disp};
  }

  bool changed = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string entry = NextEntry(text, pos);
    if (entry.empty()) continue;
    // Strips quotes around the whole entry; the size test keeps a lone quote from counting as both
    // its own start and end.
    if (entry.size() > 1 && (entry.front() == '"' || entry.front() == '\'') &&
        entry.back() == entry.front())
      entry = std::string(trim_blanks(std::string_view(entry).substr(1, entry.size() - 2)));
    UserSpec user;
    if (!user.parse(entry) && !ParseNameOnly(entry, user)) {
      std::string box = catalog_text("NOPARSEADDRESS");
      SubstituteEscaped(box, "$addr$", entry);
      message_box(parent, box, MB_OK | MB_ICONEXCLAMATION, kBoxNoParseAddress);
      // A refused entry also makes the result true, although it sets no user.
      changed = true;
      continue;
    }
    if (user.address().empty() && AddrBookCheckAddress(parent, user) != 0) {
      std::string box = catalog_text("CANTRESADDRESS");
      SubstituteEscaped(box, "$dispname$", user.name());
      message_box(parent, box, MB_OK | MB_ICONEXCLAMATION, kBoxCantResolveAddress);
      changed = true;
      continue;
    }
    if (user.address().empty()) continue;
    // Addresses are compared in folded case, so retyping one in other capitals still finds the
    // same user.
    auto it = had.find(str_upper(user.address()));
    const bool same = it != had.end() && it->second.name == user.name();
    // Struck before the name is looked at: a user with a new name is set again below, not removed.
    if (it != had.end()) had.erase(it);
    if (!same) {
      doc.SetUser(user.address(), user.name(), role);
      theUserList().Add(user);
      changed = true;
    }
  }

  if (had.empty()) return changed;
  const std::string self = str_upper(doc.GetUserName());
  bool removed_self = false;
  for (const auto& [folded, user] : had) {
    doc.SetUser(user.address, user.name, role_none);
    if (!self.empty() && folded == self) removed_self = true;
  }
  // The question comes after the removal, and answering no adds the user again as manager.
  if (removed_self && doc.ShowWarning(IDW_REMOVE_SELF, {}, MB_YESNO) == IDNO)
    doc.AddSelfAsUser(role_manager);
  return true;
}

bool CanEditUsers(const CKDListDoc& doc) { return doc.GetMyRole() == role_manager; }

// Matches the start of the address or the name without regard to case, in the order of the user
// list. Empty typed text matches everyone, so the first users up to the limit are returned.
std::vector<std::string> UserCandidates(const CUserList& users, std::string_view typed,
                                        int limit) {
  std::vector<std::string> out;
  const std::string prefix = str_upper(typed);
  auto begins = [&](const std::string& text) {
    return text.size() >= prefix.size() &&
           str_upper(std::string_view(text).substr(0, prefix.size())) == prefix;
  };
  for (const UserSpec& user : users.users()) {
    if (static_cast<int>(out.size()) >= limit) break;
    if (begins(user.address()) || (!user.name().empty() && begins(user.name())))
      out.push_back(user.format());
  }
  return out;
}

// ------------------------------------------------------------ visitors

const char* LevelName(int level) {
  static const char* const kNames[] = {"DENY", "APPLY", "IDENTIFY", "ALLOW"};
  // A level out of range reads as DENY, not as more access.
  return level >= 0 && level <= 3 ? kNames[level] : kNames[0];
}

const char* RightName(int right) {
  return right == kRead ? "READ" : right == kEdit ? "EDIT" : "MANAGE";
}

// Keeps read >= edit >= manage after one right was changed, by moving the other two towards it.
// Raising manage to 2 in {3, 1, 0} gives {3, 2, 2}; lowering read to 0 gives {0, 0, 0}. The read
// and manage cases do not compare the other two with each other, so those must have been in order
// before.
Levels OrderLevels(Levels l, int right) {
  switch (right) {
    case kRead:
      l.edit = std::min(l.edit, l.read);
      l.manage = std::min(l.manage, l.read);
      break;
    case kEdit:
      l.read = std::max(l.read, l.edit);
      l.manage = std::min(l.manage, l.edit);
      break;
    default:
      l.read = std::max(l.read, l.manage);
      l.edit = std::max(l.edit, l.manage);
      break;
  }
  return l;
}

bool IsPublished(const Levels& l) { return l.read != 0 || l.edit != 0 || l.manage != 0; }

// Publishing starts with read at ALLOW, edit at APPLY and manage at DENY.
Levels PublishLevels(bool checked) { return checked ? Levels{3, 1, 0} : Levels{0, 0, 0}; }

Levels DocLevels(const CKDListDoc& doc) {
  int16_t read = 0, edit = 0, manage = 0;
  doc.GetVisitorAccess(read, edit, manage);
  return Levels{read, edit, manage};
}

bool CommitPermissions(CKDListDoc& doc, const Levels& levels) {
  const Levels now = DocLevels(doc);
  if (levels == now) return false;
  // A right that already has the wanted level is passed as -1 instead of its level: going from {3,
  // 1, 0} to {3, 2, 0} passes -1, 2, -1.
  auto changed = [](int want, int have) { return static_cast<int16_t>(want != have ? want : -1); };
  return doc.SetVisitorAccess(changed(levels.read, now.read), changed(levels.edit, now.edit),
                              changed(levels.manage, now.manage));
}

bool CanEditPublishing(const CKDListDoc& doc) {
  // The debug setting lifts the manager condition that CanEditUsers keeps.
  return GetSetting(settings::kDebugMode) || doc.GetMyRole() == role_manager;
}

std::string PermissionText(int right, int level, bool enabled) {
  if (right < kRead || right > kManage || !enabled) return catalog_text("VPERM_EMPTY");
  std::string text = catalog_text("VPERM_FRAME");
  ReplaceAll(text, "$perm$",
             catalog_text(std::string("VPERM_") + LevelName(level) + "_" + RightName(right)));
  return text;
}

std::string WebLinksText(const CKDListDoc& doc) {
  const std::string address = doc.GetWebAddress();
  const std::string ref = doc.GetReference();
  std::string link, fnlinks;
  if (!address.empty()) {
    const std::string href = WebHref(address);
    // An address that WebHref gives no link for is still shown, as plain text.
    if (href.empty()) {
      link = EscapeXml(address);
    } else {
      link = catalog_text("WEB_REF_LINK");
      ReplaceAll(link, "$href$", href);
      ReplaceAll(link, "$weburl$", EscapeXml(address));
    }
    // The two notes are independent: one says the address differs from the stored one, the other
    // that visitors cannot read the list.
    if (address != doc.GetWebUrl()) link += catalog_text("WEBURL_CHANGED");
    if (DocLevels(doc).read == 0) link += catalog_text("WEBURL_PRIVATE");
    fnlinks = catalog_text("WEB_FN_LINKS");
  } else if (!ref.empty()) {
    link = catalog_text("WEB_WAITING_POST");
    SubstituteEscaped(link, "$ref$", ref);
  } else {
    link = catalog_text("WEB_NO_LINK");
  }
  std::string text = catalog_text("WEB_ADDRESS_MSG");
  if (doc.GetMyRole() == role_manager) {
    std::string trimmed(trim_blanks(fnlinks));
    // The divider is added only when other links stand before the manager's own; otherwise the
    // line would begin with it.
    fnlinks = trimmed.empty() ? std::string() : trimmed + "&nbsp;|&nbsp;";
    fnlinks += catalog_text("WEB_CN_LINK");
  }
  ReplaceAll(text, "$weblink$", link);
  ReplaceAll(text, "$fnlinks$", fnlinks);
  return text;
}

std::string InvitationTemplatePath() {
  std::string path = GetSetting(settings::kInviteMsgFile);
  // The default keeps its %s: the catalog is loaded with the pattern, and ComposeInvitation's
  // error names the file LocalizeFileName makes of it.
  if (path.empty()) path = get_userdir() + "invitemsg-%s.txt";
  return path;
}

std::string ComposeInvitation(const CKDListDoc& doc, const Levels& levels, QWidget* parent) {
  CTextCatalog catalog;
  const std::string path = InvitationTemplatePath();
  // A file that loads but has no MAIN text counts as missing. The error box is shown here, and the
  // empty result tells the caller there is no invitation.
  if (!catalog.Load(path) || !catalog.Has("MAIN")) {
    const std::string file = LocalizeFileName(path);
    set_error(std::make_unique<ErrorContext>(kErrNoInviteTemplate, file.c_str()));
    ShowErrorBox(parent, nullptr, nullptr, {}, MB_ICONEXCLAMATION);
    return {};
  }
  std::string text = catalog.Lookup("MAIN");
  // Stays empty when there is no account set or the document's account is not in it.
  std::string yourname;
  if (AccountSet* accounts = get_accountset())
    if (const Account* account = accounts->find_account(doc.GetAccountId()))
      yourname = account->dispname;
  ReplaceAll(text, "$title$", doc.GetDisplayTitle());
  ReplaceAll(text, "$weburl$", doc.GetWebAddress());
  ReplaceAll(text, "$yourname$", yourname);
  // Only read and edit choose the wording: levels {3, 1, 0} look up "READ_ALLOW_EDIT_APPLY".
  ReplaceAll(text, "$permissions$",
             catalog.LookupTrimmed(std::string("READ_") + LevelName(levels.read) + "_EDIT_" +
                                   LevelName(levels.edit)));
  // Wrapping comes last because the values filled in change the length of the lines.
  return word_wrap(text, GetSetting(settings::kMsgWrapWidth), false, "\n");
}

}  // namespace listpages
