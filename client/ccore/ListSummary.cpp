/*
 * Keeps one list's directory entry in step with an XML element, the open list and a server's
 * answer. import_tree fills a fresh summary, update_from_list then copies from the linked KList,
 * update_from_server merges another summary into this one, and export_tree writes the element back
 * out. They share two counters: seq, the newest update known on the server, and retrieved_seq, the
 * end of the run held here. The gap between them decides what next_needed_seq asks for and helps
 * decide is_new. Elements that fail a check and stale answers are logged and refused with false,
 * leaving the summary as it was.
 */
#include "client/ccore/ListSummary.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "client/ccore/Accounts.h"
#include "client/ccore/KList.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/MList.h"
#include "client/ccore/xmllist.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

// The order must match the va_summary_ enum, because attributes are read and written by index:
// "seq" stands at index 10, the value of va_summary_seq. A name added in only one place shifts the
// meaning of those after it. The null pointer ends the table.
const char* const kSummaryAttrs[] = {
    "id",      "accountid", "serverid", "active",   "owner",
    "creator", "created",   "posted",   "updater",  "updated",
    "seq",     "rows",      "cols",     "role",     "retrievedseq",
    "retrieved", "localseq", "saved",   "pos",      "new",
    "opened",  "openct",    "template", "filename", "checked",
    nullptr};
// Same order as vc_summary_title and vc_summary_ref, which child_text receives as slots.
const ElementGrammar* const kSummaryChildren[] = {&eg_title, &eg_ref, nullptr};

// A decimal number within [min, max], the whole text.
bool parse_number(const char* text, long long min, long long max,
                  int32_t& out) {
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  long long v = 0;
  // from_chars takes a leading minus but no plus sign or leading space, and reports overflow in
  // ec. Comparing p with end rejects trailing text, so "12x" fails although 12 was read.
  auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end || v < min || v > max) return false;
  // The cast loses nothing as long as callers pass bounds that fit 32 bits. On failure out keeps
  // its old value.
  out = static_cast<int32_t>(v);
  return true;
}

// A boolean reads false when it begins with "0".
bool read_bool(const char* text) { return text != nullptr && text[0] != '0'; }

std::string child_text(const ElementTree& e, int slot) {
  // A missing child and a child without text both give an empty string, so title and ref are
  // optional in an element.
  const ElementTree* c = ElementTree::child(&e, slot);
  return c != nullptr && c->text() != nullptr ? c->text() : "";
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

// Stays below INT32_MAX so that adding one to an imported sequence number, as next_needed_seq
// does, cannot overflow.
constexpr long long kMaxCount = 0x3FFFFFFF;

// Returns false so that import_tree can log and refuse in one return statement.
bool ignored(const char* why) {
  thread_log() << "ccore: " << why << " - tree ignored\n";
  return false;
}

}  // namespace

const ElementGrammar eg_summary = {"summary", kSummaryAttrs, kSummaryChildren};

ListSummary::~ListSummary() {
  if (mylist != nullptr)
    log_or_stderr("ccore: summary destroyed with its list still linked\n");
}

int32_t ListSummary::next_needed_seq() const {
  if (server_id.is_local()) return 0;
  // With retrieved_seq 5 and seq 8 the answer is 6; with both at 8 nothing is missing and it is 0.
  return retrieved_seq < seq ? retrieved_seq + 1 : 0;
}

bool ListSummary::update_from_list() {
  KList* list = mylist;
  DEMAND_MSG(list != nullptr, "pList != NULL");
  bool changed = false;
  // Assigns only on a difference, so changed ends up true only if some field really got a new
  // value. A field set without take would go unreported to the caller.
  auto take = [&changed](auto& field, const auto& value) {
    if (!(field == value)) {
      field = value;
      changed = true;
    }
  };
  // Times only move forward, or back to never.
  auto take_time = [&take](UTCtime& field, UTCtime value) {
    // An earlier time is dropped silently: a field at 12:00 offered 11:00 stays at 12:00 and does
    // not count as a change.
    if (value.is_never() || value >= field) take(field, value);
  };

  DestID pair = list->get_destid();
  // A list made a local copy has left its server: what the server told of
  // the list it was no longer holds for it.
  if (pair.server.is_local() && server_id.is_valid() && !server_id.is_local()) {
    // This has to run before server_id is overwritten below, since the old server_id is what shows
    // that the list used to belong to a server. Emptying seq here also lets the held run set it
    // again further down.
    take(updater, std::string());
    take(updated, UTCtime());
    take(checked, UTCtime());
    take(seq, 0);
  }
  take(list_id, pair.list);
  take(server_id, pair.server);
  take(account_id, list->get_accountid());
  take(title, list->title().get_text());
  take(ref, list->ref().get_text());
  take(rows, static_cast<int32_t>(list->count_live_rows()));
  take(cols, static_cast<int32_t>(list->count_live_cols()));
  take(owner, list->get_owner());
  take(creator, list->get_creator());
  take_time(created, list->get_created());
  take_time(posted, list->get_posted());
  take_time(saved, UTCtime(list->get_filetime()));
  take(filename, list->get_filename());
  // The difference between the list's update slots and its own sequence number: 7 slots at
  // sequence 5 give 2.
  take(local_seq,
       static_cast<int32_t>(list->count_update_slots() - list->get_seq()));
  // The run of permanent updates held from S1 up.
  int32_t held = list->next_missing_seq() - 1;
  // What came since the last refresh: another member's update that came in
  // is news even where one's own post has a higher number, for that post
  // was made without it.
  bool others_came = false, own_came = false;
  // Walks only the updates added since the last refresh: with retrieved_seq 4 and held 6 it looks
  // at 5 and 6. With retrieved_seq 0 there is no earlier refresh to compare with, so the loop is
  // skipped and both flags stay false.
  for (int32_t n = std::max(retrieved_seq, 0) + 1; retrieved_seq > 0 && n <= held; ++n) {
    const MUpdate* u = list->get_update(ID(static_cast<uint32_t>(n)));
    if (u == nullptr) continue;
    // Another member's update counts only above the list's acknowledged sequence number; one at or
    // below it sets neither flag.
    if (u->own()) own_came = true;
    else if (n > list->get_ackseq()) others_came = true;
  }
  // Must follow the loop, which needs the previous retrieved_seq as its starting point.
  take(retrieved_seq, held);
  // With nothing held there is no update to look up, and last stays null; the uses below test for
  // that.
  MUpdate* last = held > 0 ? list->get_update(ID(static_cast<uint32_t>(held)))
                           : nullptr;
  take_time(retrieved, last != nullptr ? last->time() : UTCtime());
  // A list got without a check knows its newest update only from itself:
  // the Updates page names who made it and when.
  if (updater.empty() && last != nullptr && !pair.server.is_local()) {
    // Reached only while updater is empty, so a name the server already gave is kept.
    take(updater, last->user());
    take_time(updated, last->time());
  }
  // The user's own updates are no news, and neither are the others' that
  // the user posted over: news is what the server has beyond the list, or
  // unread updates by others since the user's last word.
  const bool unread = list->has_unread_updates();
  bool news;
  // Others' updates outweigh one's own when both came. When neither came, an unread list stays new
  // if it was new, and otherwise becomes new only if the newest held update is not the user's own.
  if (others_came) news = true;
  else if (own_came) news = false;
  else news = unread && (is_new || !(last != nullptr && last->own()));
  // A local list (a resigned member's copy among them) has no server to
  // bring news.
  take(is_new, !pair.server.is_local() && role != role_none &&
                   (list->has_newer_on_server() || (unread && news)));
  // Keeps seq from falling below what is held: with held 9 and seq 7, seq becomes 9 and
  // next_needed_seq gives 0 instead of asking for updates already here.
  if (held > seq) take(seq, held);

  // The list's own idea of the role is copied, except where the summary says none for a list on a
  // server. That none stands until update_from_server brings another role, so refreshing from the
  // open list cannot undo a removal.
  int16_t mine = list->get_my_user().role;
  if (role == role_none && pair.server.is_valid() && !pair.server.is_local()) {
    if (mine != role_none)
      thread_log() << " permanent list thinks '" << role_name(mine)
                   << "' but summary says 'none' - will report 'none' \n";
  } else {
    take(role, mine);
  }
  return changed;
}

namespace {

// Whether user is the user name of the account.
bool by_own_account(int32_t account_id, const std::string& user) {
  AccountSet* accounts = get_accountset();
  const Account* account = accounts != nullptr ? accounts->find_account(account_id) : nullptr;
  // An empty user never matches, so an update whose maker is unknown is treated as someone else's.
  return account != nullptr && !user.empty() && str_iequal(account->username, user);
}

}  // namespace

bool ListSummary::update_from_server(const ListSummary& s) {
  // Only a lower seq is stale. An equal one passes, so people, times and role are still refreshed
  // when no update was added.
  if (s.seq < seq) {
    std::string pair = get_destid().is_ok() ? get_destid().str() : "?";
    thread_log() << "ccore: received apparently out-of-date summary from "
                    "server for "
                 << pair << " (seq " << s.seq << ", known " << seq << ")\n";
    add_error(kErrStaleSummary, pair.c_str());
    return false;
  }
  if (!(s.server_id == server_id)) {
    if (server_id.is_valid())
      thread_log() << " warning: appear to be changing server ID?\n";
    server_id = s.server_id;
  }
  owner = s.owner;
  creator = s.creator;
  posted = s.posted;
  updater = s.updater;
  updated = s.updated;
  checked = s.checked;
  if (s.seq != seq) {
    // For example, when seq goes from 5 to 7 with retrieved_seq 5 and another user as updater,
    // is_new is set. With retrieved_seq already 7 it is left alone. The account comes from the
    // answer only when this summary has none.
    seq = s.seq;
    // News is what the user does not hold yet and did not make: an update
    // already retrieved, or one this account posted, is not.
    if (seq > retrieved_seq && !by_own_account(account_id != 0 ? account_id : s.account_id, s.updater)) is_new = true;
  }
  // Only gaining or losing access is taken here. A change between two real roles waits for the
  // block below, or for the open list to report it.
  if (s.role != role && (s.role == role_none || role == role_none)) {
    // The message tests the old role to tell granted from retracted, so it must come before the
    // assignment.
    thread_log() << "ccore: overriding local role with role in "
                    "server-provided summary -- access "
                 << (role == role_none ? "granted" : "retracted") << "\n";
    if (s.role == role_none) access_lost = true;
    role = s.role;
  }
  // A list one was removed from has nothing more to bring.
  if (role == role_none) is_new = false;
  // An open list or a file matched on disk is the better source for these fields, so the server's
  // values fill in only where there is neither.
  if (mylist == nullptr && !seen) {
    title = s.title;
    ref = s.ref;
    rows = s.rows;
    cols = s.cols;
    role = s.role;
  }
  return true;
}

bool ListSummary::import_tree(const ElementTree& e, SummarySource source) {
  // Setting list_id below makes a second import into the same object fail this demand, so values
  // of two elements cannot mix.
  DEMAND_MSG(!list_id.is_valid(), "importing on top of an existing summary");
  DEMAND(e.is_a(eg_summary));
  auto attr = [&e](int index) { return e.attribute(index); };

  // Server attributes: what a server may tell.
  if (!attr(va_summary_id) || !attr(va_summary_posted) ||
      !attr(va_summary_seq) || !attr(va_summary_rows) ||
      !attr(va_summary_cols) || !attr(va_summary_role))
    return ignored("missing attributes in summary");
  ID lid;
  if (!parse_whole_id(attr(va_summary_id), 'L', lid))
    return ignored("bad list id in summary");
  if (source == SummarySource::server && lid.is_local())
    return ignored("local list id in a server's summary");
  // Values are parsed into locals first, and members are assigned only after the last check. A
  // refused element therefore leaves the summary fresh.
  int32_t s_seq = 0, s_rows = 0, s_cols = 0;
  if (!parse_number(attr(va_summary_seq), 0, kMaxCount, s_seq) ||
      !parse_number(attr(va_summary_rows), 0, kMaxCount, s_rows) ||
      !parse_number(attr(va_summary_cols), 0, kMaxCount, s_cols))
    return ignored("bad number in summary");

  // Local attributes: from the user's own directory file only.
  ID sid;
  int32_t s_account = 0, s_retrieved = 0, s_local = 0, s_pos = -1,
          s_openct = 0, s_template = 0;
  bool local_state = false;
  if (source == SummarySource::file) {
    static const int kLocal[] = {
        va_summary_accountid,    va_summary_serverid, va_summary_active,
        va_summary_created,      va_summary_retrievedseq,
        va_summary_retrieved,    va_summary_localseq, va_summary_saved,
        va_summary_pos,          va_summary_new,      va_summary_opened,
        va_summary_openct};
    local_state = true;
    // Every listed attribute must be present, though it may still fail its own check below. The
    // template flag, file name and checked time are not listed, so an element without them is
    // accepted.
    for (int index : kLocal) local_state = local_state && attr(index);
    if (!local_state) return ignored("incomplete summary in directory file");
    // List and server identifiers must be both local or both not; a mixed pair is refused.
    if (!parse_whole_id(attr(va_summary_serverid), 'M', sid) ||
        sid.is_local() != lid.is_local())
      return ignored("bad server id in summary");
    // The position alone may be -1, which stands for a list not yet placed.
    if (!parse_number(attr(va_summary_accountid), 0, INT32_MAX, s_account) ||
        !parse_number(attr(va_summary_retrievedseq), 0, kMaxCount,
                      s_retrieved) ||
        !parse_number(attr(va_summary_localseq), 0, kMaxCount, s_local) ||
        !parse_number(attr(va_summary_pos), -1, kMaxCount, s_pos) ||
        !parse_number(attr(va_summary_openct), 0, INT32_MAX, s_openct))
      return ignored("bad number in summary");
    if (attr(va_summary_template) &&
        !parse_number(attr(va_summary_template), INT32_MIN, INT32_MAX,
                      s_template))
      return ignored("bad number in summary");
  }

  list_id = lid;
  posted = utctime_from_text(attr(va_summary_posted));
  seq = s_seq;
  rows = s_rows;
  cols = s_cols;
  role = static_cast<int16_t>(role_from_name(attr(va_summary_role)));
  title = child_text(e, vc_summary_title);
  ref = child_text(e, vc_summary_ref);
  owner = text_or_empty(attr(va_summary_owner));
  creator = text_or_empty(attr(va_summary_creator));
  updater = text_or_empty(attr(va_summary_updater));
  updated = utctime_from_text(attr(va_summary_updated));
  // Stays false for a server's element, so these members keep their defaults even if the element
  // carries such attributes.
  if (local_state) {
    server_id = sid;
    account_id = s_account;
    active = read_bool(attr(va_summary_active));
    created = utctime_from_text(attr(va_summary_created));
    retrieved_seq = s_retrieved;
    retrieved = utctime_from_text(attr(va_summary_retrieved));
    local_seq = s_local;
    saved = utctime_from_text(attr(va_summary_saved));
    pos = s_pos;
    is_new = read_bool(attr(va_summary_new));
    opened = utctime_from_text(attr(va_summary_opened));
    open_count = s_openct;
    template_value = s_template;
    filename = text_or_empty(attr(va_summary_filename));
    checked = utctime_from_text(attr(va_summary_checked));
  }
  return true;
}

void ListSummary::export_tree(OutTape& tape) const {
  // An invalid server identifier is written as empty text instead of being formatted.
  std::string sid = server_id.is_valid() ? server_id.str('M') : std::string();
  // Each item carries its attribute index, so the order here is free to differ from the enum. A
  // new saved field needs an entry here as well as in import_tree, or it is lost on the next save.
  write_start_tag(
      tape, eg_summary, nullptr,
      {{va_summary_filename, filename},
       {va_summary_id, list_id.str('L')},
       ElementItem::integer(va_summary_accountid, account_id),
       {va_summary_serverid, sid},
       ElementItem::boolean(va_summary_active, active),
       {va_summary_owner, owner},
       {va_summary_creator, creator},
       ElementItem::line_break(),
       ElementItem::time(va_summary_created, created),
       ElementItem::time(va_summary_posted, posted),
       ElementItem::time(va_summary_opened, opened),
       ElementItem::integer(va_summary_openct, open_count),
       ElementItem::integer(va_summary_template, template_value),
       {va_summary_updater, updater},
       ElementItem::time(va_summary_updated, updated),
       ElementItem::line_break(),
       ElementItem::integer(va_summary_seq, seq),
       ElementItem::integer(va_summary_rows, rows),
       ElementItem::integer(va_summary_cols, cols),
       {va_summary_role, role_name(role)},
       ElementItem::integer(va_summary_retrievedseq, retrieved_seq),
       ElementItem::time(va_summary_retrieved, retrieved),
       ElementItem::integer(va_summary_localseq, local_seq),
       ElementItem::time(va_summary_saved, saved),
       ElementItem::integer(va_summary_pos, pos),
       ElementItem::boolean(va_summary_new, is_new),
       ElementItem::time(va_summary_checked, checked),
       ElementItem::newline()});
  // The children go between the start and end tags, in the order the grammar lists them.
  write_element(tape, eg_title, title.c_str());
  write_element(tape, eg_ref, ref.c_str());
  write_end_tag(tape, eg_summary);
}
