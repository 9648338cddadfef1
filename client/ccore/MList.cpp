// The list model: header, history, working update, replay, flattening and
// fixup. The face operations (acts applied and removed) are in MFace.cpp.

#include "client/ccore/MList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

// A role's code is its index in kRoles: role_from_name returns the index, and role_name and
// role_rights look it up again. The entries must therefore stay in the order of the role codes.
struct RoleEntry {
  const char* name;
  uint32_t rights;
};
constexpr RoleEntry kRoles[] = {
    {"?", 0},
    {"none", 0},
    {"manager", right_read | right_edit | right_manage},
    {"editor", right_read | right_edit},
    {"reader", right_read},
};
// Bounds both the name search and the range checks, so it must equal the number of entries in
// kRoles.
constexpr int kRoleCount = 5;

// An access code is the index here, from 0 for "deny" to 3 for "allow". The value -1 stands
// outside the table and means that no access is given, as MActVisitor::get_fields also reads it.
constexpr const char* kAccessNames[] = {"deny", "apply", "identify", "allow"};

ID local_id(uint32_t number) {
  ID id;
  id.set(number, true);
  return id;
}

ID perm_id(uint32_t number) {
  ID id;
  id.set(number, false);
  return id;
}

}  // namespace

// ------------------------------------------------------------ tables

int role_from_name(NullableText name) {
  // An absent name and a name not in the table both give role_unknown. Case is ignored here, while
  // access_from_name below compares names exactly.
  if (name.is_null()) return role_unknown;
  for (int i = 0; i < kRoleCount; ++i)
    if (str_iequal(name, kRoles[i].name)) return i;
  return role_unknown;
}

const char* role_name(int role) {
  // A code out of range is shown as entry 0, "?", so the result is never NULL. access_name returns
  // NULL instead.
  if (role < 0 || role >= kRoleCount) role = 0;
  return kRoles[role].name;
}

uint32_t role_rights(int role) {
  if (role < 0 || role >= kRoleCount) role = 0;
  return kRoles[role].rights;
}

int access_from_name(NullableText name) {
  if (name.is_null() || name.view().empty()) return -1;
  for (int i = 0; i < 4; ++i)
    if (name.view() == kAccessNames[i]) return i;
  return -1;
}

const char* access_name(int code) {
  if (code < 0 || code > 3) return nullptr;
  return kAccessNames[code];
}

uint32_t pack_version(std::string_view text) {
  uint32_t packed = 0;
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return 0;
      ++at;
    }
    size_t start = at;
    uint32_t v = 0;
    // Stopping after three digits keeps v at 999 or less, so it can't overflow. A fourth digit is
    // left unread and then fails the test for the dot or for the end of the text.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
           at - start < 3) {
      v = v * 10 + static_cast<uint32_t>(text[at] - '0');
      ++at;
    }
    if (at == start || v > 255) return 0;
    packed = (packed << 8) | v;
  }
  return at == text.size() ? packed : 0;
}

const MUser& MUser::no_role_user() {
  static const MUser user{role_none, 0, "", ""};
  return user;
}

const MUser& MUser::manager_user() {
  static const MUser user{role_manager, role_rights(role_manager), "", ""};
  return user;
}

// ------------------------------------------------------------ acts

MActUser::~MActUser() = default;

// The bits tell which fields the act carries. A field that isn't set holds its sentinel, kNoState
// or -1, so a position of 0 still counts as set.
uint32_t MActRow::get_fields() const {
  uint32_t f = 0;
  if (m_state != kNoState) f |= f_state;
  if (m_pos != -1) f |= f_pos;
  return f;
}

uint32_t MActCol::get_fields() const {
  uint32_t f = 0;
  if (m_name) f |= f_name;
  if (m_type) f |= f_type;
  if (m_viewer) f |= f_viewer;
  if (m_state != kNoState) f |= f_state;
  if (m_pos != -1) f |= f_pos;
  if (m_lastpos != -1) f |= f_lastpos;
  return f;
}

uint32_t MActVisitor::get_fields() const {
  uint32_t f = 0;
  if (m_read != -1) f |= f_read;
  if (m_edit != -1) f |= f_edit;
  if (m_manage != -1) f |= f_manage;
  return f;
}

namespace {
// Turns a local id into the permanent one that the fixup gives it: with base 40, local 3 becomes
// permanent 43. A permanent id comes back unchanged, so acts that refer to older rows or columns
// keep their targets.
ID fixed(ID id, uint32_t base) {
  if (!id.is_local()) return id;
  return perm_id(base + id.number());
}
}  // namespace

void MActRow::fix_ids(const FixupRecord& fixup) {
  m_id = fixed(m_id, fixup.baserow);
}

void MActCol::fix_ids(const FixupRecord& fixup) {
  m_id = fixed(m_id, fixup.basecol);
}

// Hands out rooms one behind another from 64 KiB blocks. Rooms aren't given back singly: deleting
// a stored act runs its destructor only, and the memory stays with the block.
void* ActStore::allocate(size_t bytes) {
  constexpr size_t kBlock = 64 * 1024;
  // Rounds up to a multiple of 4, the alignment of a value act: 21 becomes 24.
  // MActVal::stored_size rounds in the same way, so that the address it computes for the next act
  // is where the next room begins.
  bytes = (bytes + 3) & ~size_t{3};
  std::byte* room;
  // Both tests matter: a large act that still fits goes into the current block. With 10,000 bytes
  // left, a request for 20,000 gets its own block and the 10,000 stay usable, while a request for
  // 12,000 starts a new shared block.
  if (bytes > m_left && bytes > kBlock / 4) {
    // A large act gets a block of its own; the current block stays open.
    m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    room = m_blocks.back().get();
  } else {
    if (bytes > m_left) {
      m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlock));
      m_at = m_blocks.back().get();
      m_left = kBlock;
    }
    room = m_at;
    m_at += bytes;
    m_left -= bytes;
  }
  // Remembers the last two rooms and whether the newer begins exactly where the older ended. Rooms
  // in different blocks normally don't follow each other, and a walk from act to act must not
  // cross such a break.
  m_before = m_last;
  m_last_follows = m_last != nullptr && room == m_last_end;
  m_last = room;
  m_last_end = room + bytes;
  return room;
}

// Out of line, so that the compiler pairs deletion with this new and not
// with the global one it would see through an inlined body.
[[gnu::noinline]] void* MAct::operator new(size_t bytes) {
  return ::operator new(bytes);
}

// A destroying delete is called with the act still alive, so the act's own type can choose the
// destructor to run. Each new kind of act needs a case here as well as in write, or deleting one
// aborts.
void MAct::operator delete(MAct* act, std::destroying_delete_t) {
  // Read before the destructor runs, because the act's fields may not be read afterwards.
  const bool in_store = act->stored();
  switch (act->get_type()) {
    case act_title: static_cast<MActTitle*>(act)->~MActTitle(); break;
    case act_description:
      static_cast<MActDescription*>(act)->~MActDescription();
      break;
    case act_ref: static_cast<MActRef*>(act)->~MActRef(); break;
    case act_owner: static_cast<MActOwner*>(act)->~MActOwner(); break;
    case act_user: static_cast<MActUser*>(act)->~MActUser(); break;
    case act_row: static_cast<MActRow*>(act)->~MActRow(); break;
    case act_col: static_cast<MActCol*>(act)->~MActCol(); break;
    case act_val: static_cast<MActVal*>(act)->~MActVal(); break;
    case act_batch: static_cast<MActBatch*>(act)->~MActBatch(); break;
    case act_mystery: static_cast<MActMystery*>(act)->~MActMystery(); break;
    case act_visitor: static_cast<MActVisitor*>(act)->~MActVisitor(); break;
    default: std::abort();  // no act is made of another kind
  }
  // A stored act's memory belongs to its ActStore's block and must not go to the heap's delete.
  if (!in_store) ::operator delete(act);
}

void MAct::write(OutTape& tape) const {
  switch (get_type()) {
    case act_title: static_cast<const MActTitle*>(this)->write(tape); break;
    case act_description:
      static_cast<const MActDescription*>(this)->write(tape);
      break;
    case act_ref: static_cast<const MActRef*>(this)->write(tape); break;
    case act_owner: static_cast<const MActOwner*>(this)->write(tape); break;
    case act_user: static_cast<const MActUser*>(this)->write(tape); break;
    case act_row: static_cast<const MActRow*>(this)->write(tape); break;
    case act_col: static_cast<const MActCol*>(this)->write(tape); break;
    case act_val: static_cast<const MActVal*>(this)->write(tape); break;
    case act_batch: static_cast<const MActBatch*>(this)->write(tape); break;
    case act_mystery: static_cast<const MActMystery*>(this)->write(tape); break;
    case act_visitor: static_cast<const MActVisitor*>(this)->write(tape); break;
    default: break;
  }
}

// Only rows, columns and values carry ids that a fixup can renumber; the other kinds are left as
// they are.
void MAct::fix_ids(const FixupRecord& fixup) {
  switch (get_type()) {
    case act_row: static_cast<MActRow*>(this)->fix_ids(fixup); break;
    case act_col: static_cast<MActCol*>(this)->fix_ids(fixup); break;
    case act_val: static_cast<MActVal*>(this)->fix_ids(fixup); break;
    default: break;
  }
}

uint32_t MAct::get_fields() const {
  switch (get_type()) {
    case act_row: return static_cast<const MActRow*>(this)->get_fields();
    case act_col: return static_cast<const MActCol*>(this)->get_fields();
    case act_visitor: return static_cast<const MActVisitor*>(this)->get_fields();
    // Kinds without separate fields report a single bit, so the result is nonzero for them.
    default: return 1;
  }
}

// The text sits in the tail, where a heap act keeps the copy's address.
static_assert(sizeof(MActVal) == 24 && alignof(MActVal) == 4,
              "a value act's fields take 16 bytes before its text");
// Where a stored act's text begins, counted from the start of the act. A heap act keeps a pointer
// in the same tail.
constexpr size_t kValFields = sizeof(MActVal) - sizeof(const char*);

MActVal::MActVal(ValID id, std::string_view text) : MAct(act_val), m_id(id) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  // The pointer is copied bytewise because the act is aligned to 4 only, which may be too little
  // for a pointer. It must be read back in the same way.
  std::memcpy(m_tail, &copy, sizeof copy);
}

MActVal::~MActVal() {
  // Only a heap act owns a separate copy of its text. A stored act's text lies inside its own
  // room.
  if (!stored()) delete[] c_text();
}

// The bytes one stored act takes: the fields, the text and its NUL, but at least the whole object,
// rounded up to 4. A text of 3 gives max(24, 20) = 24; a text of 10 gives 27, rounded to 28.
size_t MActVal::stored_size(size_t text_length) {
  const size_t bytes = std::max(sizeof(MActVal), kValFields + text_length + 1);
  return (bytes + 3) & ~size_t{3};
}

// Finds the address behind this act from the length of its text; no link is stored. The result is
// an act only if the store placed one there, so the caller must know that another follows.
// Changing a stored act's text length would break the walk.
MAct* MActVal::stored_next() const {
  auto* at = reinterpret_cast<const std::byte*>(this) +
             stored_size(std::strlen(c_text()));
  return reinterpret_cast<MAct*>(const_cast<std::byte*>(at));
}

std::unique_ptr<MActVal> MActVal::make_in(ActStore& store, ValID id,
                                          std::string_view text) {
  // Every reader of the text stops at a NUL; so does the store's walk.
  if (const void* nul = std::memchr(text.data(), '\0', text.size()))
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) -
                                              text.data()));
  void* room = store.allocate(stored_size(text.size()));
  auto* act = new (room) MActVal(id);
  char* to = reinterpret_cast<char*>(&act->m_tail);
  std::memcpy(to, text.data(), text.size());
  to[text.size()] = '\0';
  // The pointer owns the act but not its memory: deleting it leaves the room in the store, so the
  // store must outlive the act.
  return std::unique_ptr<MActVal>(act);
}

void MActVal::fix_ids(const FixupRecord& fixup) {
  m_id.row = fixed(m_id.row, fixup.baserow);
  m_id.column = fixed(m_id.column, fixup.basecol);
}

// ------------------------------------------------------------ updates

MUpdate::MUpdate(ID seq, UTCtime time, std::string user)
    : m_seq(seq),
      m_kind(seq.is_local() ? local : permanent),
      m_state(pending),
      m_time(time),
      m_user(std::move(user)) {}

MUpdate::~MUpdate() {
  // The list's total is lowered while the acts can still be counted, before they are deleted.
  if (m_tally != nullptr) *m_tally -= count_acts();
  for_each_act([](MAct* act) { delete act; });
}

// Finds an act by index from the runs, which keep the address of their first act only. The place
// last found is remembered, so a loop over rising indexes takes about one step per call. This
// const method changes that memory, so two threads can't call it at once even to read.
MAct* MUpdate::act(int i) const {
  if (i < 0 || static_cast<uint32_t>(i) >= m_count)
    throw std::out_of_range("MUpdate::act");
  const auto k = static_cast<uint32_t>(i);
  // The newest act is kept by address, so asking for it needs no walk and leaves the remembered
  // place alone.
  if (k + 1 == m_count) return m_newest;
  size_t r;
  uint32_t at;
  MAct* a;
  // The remembered place helps only for the same or a later act of its run, since a run can be
  // walked forward but not back. The next case covers a loop that steps over into the following
  // run.
  if (m_seen != nullptr && k >= m_seen_index && k < run_end(m_seen_run)) {
    r = m_seen_run;
    at = m_seen_index;
    a = m_seen;
  } else if (m_seen != nullptr && m_seen_run + 1 < m_runs.size() &&
             k >= m_runs[m_seen_run + 1].begin && k < run_end(m_seen_run + 1)) {
    r = m_seen_run + 1;
    at = m_runs[r].begin;
    a = m_runs[r].first;
  } else {
    // Finds the first run that begins after k and takes the one before it. With runs beginning at
    // 0, 5 and 9, k = 7 finds the run at 9, so the run at 5 is used and two steps lead to the act.
    auto it = std::upper_bound(
        m_runs.begin(), m_runs.end(), k,
        [](uint32_t n, const Run& run) { return n < run.begin; });
    r = static_cast<size_t>(it - m_runs.begin()) - 1;
    at = m_runs[r].begin;
    a = m_runs[r].first;
  }
  for (; at < k; ++at) a = next_in_run(a);
  m_seen_run = r;
  m_seen_index = at;
  m_seen = a;
  return a;
}

// Takes over the act and marks it with this update's seq; a null act is ignored. It doesn't touch
// the face: applying the act is a separate step.
void MUpdate::add_act(std::unique_ptr<MAct> act) {
  if (!act) return;
  DEMAND(m_count < UINT32_MAX);
  MAct* a = act.release();
  a->m_held_by = m_seq.value() | MAct::kHeld;
  // An act a store made right behind the newest one joins its run.
  const bool joins = a->stored() && m_newest != nullptr && m_newest->stored() &&
                     m_count - m_runs.back().begin < kRunLength &&
                     ((m_store != nullptr && m_store->adjacent(m_newest, a)) ||
                      next_in_run(m_newest) == a);
  // An act that can't be reached from the newest one by address starts a run of its own, as each
  // heap act does. The limit on a run's length bounds the walks in act() and pop_act(). m_count is
  // still the new act's index here.
  if (!joins) m_runs.push_back(Run{a, m_count});
  ++m_count;
  m_newest = a;
  if (m_tally != nullptr) ++*m_tally;
}

void MUpdate::add_val(ValID id, std::string_view text) {
  // REQUIRES: the update has a store, which is dereferenced without a test.
  add_act(MActVal::make_in(*m_store, id, text));
}

// Takes the newest act out and gives it to the caller, or NULL when there is none. The update must
// be applied; taking the act off the face is not done here.
std::unique_ptr<MAct> MUpdate::pop_act() {
  DEMAND(m_state == applied);
  if (m_count == 0) return nullptr;
  std::unique_ptr<MAct> act(m_newest);
  --m_count;
  // The act removed was the first of its run, so the run is now empty and goes too.
  if (m_runs.back().begin == m_count) m_runs.pop_back();
  // The remembered place may be the very act that leaves, so it is dropped.
  m_seen = nullptr;
  m_newest = nullptr;
  if (m_count > 0) {
    const Run& last = m_runs.back();
    MAct* a = last.first;
    // Acts know what follows them but not what precedes them, so the new newest act is found from
    // the start of the last run. With a run beginning at 4 and 7 acts left, two steps lead from
    // act 4 to act 6.
    for (uint32_t at = last.begin; at + 1 < m_count; ++at) a = next_in_run(a);
    m_newest = a;
  }
  act->m_held_by = 0;
  if (m_tally != nullptr) --*m_tally;
  return act;
}

// Hands over all acts in order and leaves the update empty. Stored acts still lie in their store,
// so that store must be kept for as long as the caller keeps them.
std::vector<std::unique_ptr<MAct>> MUpdate::take_acts() {
  std::vector<std::unique_ptr<MAct>> acts;
  acts.reserve(m_count);
  for_each_act([&acts](MAct* act) {
    act->m_held_by = 0;
    acts.emplace_back(act);
  });
  // The runs are cleared only after the walk, which needs them. With m_count at 0 the destructor
  // then neither deletes the acts nor takes them out of the tally again.
  m_runs.clear();
  m_count = 0;
  m_newest = nullptr;
  m_seen = nullptr;
  if (m_tally != nullptr) *m_tally -= static_cast<int>(acts.size());
  return acts;
}

// Says for each act what a fixup does with it: -1 drops it, 0 keeps it, and a number above 0 keeps
// a batch act with that new count. It must be read while the acts are on the face, which decides
// whether an act is still effective.
std::vector<int> MUpdate::effective_plan() const {
  const int n = count_acts();
  std::vector<int> plan(static_cast<size_t>(n), -1);
  // kept_before[i]: acts kept among the first i.
  std::vector<int> kept_before(static_cast<size_t>(n) + 1, 0);
  int i = 0;
  for_each_act([&](const MAct* a) {
    const MAct& act = *a;
    int keep = act.effective() != 0 ? 0 : -1;
    if (keep == 0 && act.get_type() == act_batch) {
      // A batch act covers the count() acts just before it. After kept, dropped, kept, a batch of
      // 3 at index 3 has kept_before 2 there and 0 at index 0, so it stays with a count of 2. A
      // batch left with nothing is dropped. The limit at 0 holds off a count larger than the acts
      // before it.
      int from = std::max(0, i - static_cast<const MActBatch&>(act).count());
      int group = kept_before[static_cast<size_t>(i)] -
                  kept_before[static_cast<size_t>(from)];
      keep = group > 0 ? group : -1;
    }
    plan[static_cast<size_t>(i)] = keep;
    kept_before[static_cast<size_t>(i) + 1] =
        kept_before[static_cast<size_t>(i)] + (keep >= 0 ? 1 : 0);
    ++i;
  });
  return plan;
}

const char* MUpdate::kind_name(Kind kind) {
  switch (kind) {
    case permanent: return "permanent";
    case local: return "local";
    case working: return "working";
    case empty: return "empty";
  }
  return "?";
}

const char* MUpdate::state_name(State state) {
  switch (state) {
    case applied: return "applied";
    case pending: return "pending";
    case fixup: return "fixup";
    case questionable: return "questionable";
  }
  return "?";
}

void MUpdate::dump(bool with_acts) const {
  TraceClient& log = thread_log();
  log << "Update ";
  if (m_seq.is_valid()) log << m_seq.make_str(nullptr, 'S');
  log << " " << kind_name(m_kind) << ", " << state_name(m_state) << "; user "
      << m_user << ", time " << m_time.get_str() << ", " << count_acts()
      << " acts\n";
  if (with_acts) for_each_act([&log](const MAct* act) { act->write(log); });
}

// ------------------------------------------------------------ fixup

void FixupRecord::check() {
  // An empty record carries nothing to test and passes unchanged. Any other needs a time, a
  // permanent seq and numbers within the id limits, or it becomes unusable; apply_fixup relies on
  // this before it builds ids from the bases.
  if (status == empty) return;
  bool ok = !time.is_never() && seq.is_valid() && !seq.is_local() &&
            seq.number() <= idlimits::kMaxSeq &&
            baserow <= idlimits::kMaxRow && basecol <= idlimits::kMaxCol;
  if (!ok) status = unusable;
}

// ------------------------------------------------------------ list

MList::MList() : m_rows(0, 1024), m_cols(0, 64), m_updates(0, 1024) {}

// No destructor of the face reads the acts it points to, so the members
// may go in any order (and nothing is logged).
MList::~MList() = default;

std::string MList::id_text() const {
  if (!m_destID.is_ok()) return "temp list";
  return m_destID.str();
}

bool MList::set_destid(ID server, ID list) {
  DestID pair(server, list);
  // Both ids must be of one kind, local or permanent; a mixed pair is refused.
  bool ok = server.is_valid() && list.is_valid() &&
            server.is_local() == list.is_local();
  // Once the list has an identity, it may change only between local and permanent, as when a list
  // is posted. The same pair again is accepted; a different pair of the same kind is an error and
  // leaves the old one.
  if (ok && !(pair == m_destID) && m_destID.is_ok())
    ok = m_destID.is_local() != pair.is_local();
  if (!ok) {
    std::string text = pair.is_ok() ? pair.str() : std::string("?");
    add_error(kErrListIdentity, text.c_str());
    return false;
  }
  m_destID = pair;
  return true;
}

bool MList::set_posted(UTCtime posted) {
  // Only a change from one known time to another is refused. Setting a first time, or going back
  // to "never", is allowed.
  if (!posted.is_never() && !m_posted.is_never() && posted != m_posted) {
    add_error(kErrListIdentity, id_text().c_str());
    return false;
  }
  m_posted = posted;
  return true;
}

void MList::set_copyof(const DestID& copyof) {
  m_copyof = copyof;
  m_modified = true;
}

void MList::set_creator(std::string creator) {
  // A different creator is only logged; the change is still made.
  if (!m_creator.empty() && creator != m_creator)
    thread_log() << "attempting to change creator from '" << m_creator
                 << "' to '" << creator << "' - OK if you're unposting\n";
  m_creator = std::move(creator);
}

uint32_t MList::held_top(char kind, bool local) const {
  auto top = [local](const auto& array) {
    return static_cast<uint32_t>(local ? array.local_top()
                                       : array.permanent_count());
  };
  switch (kind) {
    case 'R': return top(m_rows);
    case 'C': return top(m_cols);
    default: return top(m_updates);
  }
}

void MList::add_unknown_element(std::string name) {
  // The set filters out repeats while the vector keeps the names in the order first seen.
  if (m_unknown_seen.insert(name).second) m_unknown.push_back(std::move(name));
}

// ------------------------------------------------------------ history

MUpdate* MList::update_at(int pos) const {
  if (pos < 0 || pos >= m_updates.size()) return nullptr;
  return m_updates.items().get(pos);
}

MUpdate* MList::get_update(ID seq) const { return m_updates.find(seq); }

// Takes a pending update into the history without applying it; refresh_updates does that later. If
// the seq is already held, the new update replaces the old one.
void MList::add_update(std::unique_ptr<MUpdate> update) {
  DEMAND(update && update->state() == MUpdate::pending);
  ID seq = update->seq();
  DEMAND(seq.is_valid());
  if (m_updates.find(seq) != nullptr) {
    // The face may point into the update being replaced.
    reset_face();
    // Makes refresh_updates regenerate the face from the start, because acts after the replaced
    // update were applied on top of its old ones.
    update->set_state(MUpdate::questionable);
  }
  if (seq.is_local() &&
      seq.number() > static_cast<uint32_t>(m_updates.local_top()) + 1)
    m_updates.get_or_create(seq);
  // The list holds on to the store, since acts can outlive the update they came in: apply_fixup
  // moves them into an update that has no store.
  if (const auto& store = update->store();
      store && std::find(m_stores.begin(), m_stores.end(), store) == m_stores.end())
    m_stores.push_back(store);
  put_update(seq, std::move(update));
  // The next refresh starts looking no later than this update, even if it lands before others
  // already applied.
  m_replay_from = std::min(m_replay_from, m_updates.irpos(seq));
}

// From here on the update reports each act added or taken out to the list's count itself, so the
// acts it already holds are added exactly once.
void MList::put_update(ID seq, std::unique_ptr<MUpdate> update) {
  DEMAND(update->m_tally == nullptr);
  update->m_tally = &m_act_count;
  m_act_count += update->count_acts();
  // An update replaced here takes its acts out of the count as it goes.
  m_updates.put(seq, update.release());
}

MUpdate* MList::get_working_update() const {
  MUpdate* u = m_updates.last_local();
  // The working update can only be the last local one; a last local that was wrapped means that
  // none is open.
  return u != nullptr && u->kind() == MUpdate::working ? u : nullptr;
}

MUpdate* MList::open_working_update(bool* made) {
  if (made) *made = false;
  if (MUpdate* u = get_working_update()) return u;
  ID seq = local_id(static_cast<uint32_t>(m_updates.local_top()) + 1);
  auto u = std::make_unique<MUpdate>(seq, UTCtime(), std::string());
  u->set_kind(MUpdate::working);
  // It counts as applied from the start, so that pop_act accepts it and a refresh finds nothing
  // pending in it.
  u->set_state(MUpdate::applied);
  // Never replayed, so the replay's own-test never sees it; what is done
  // here is the user's, as it reads back after a save and a load.
  u->set_own(true);
  MUpdate* p = u.get();
  put_update(seq, std::move(u));
  if (made) *made = true;
  return p;
}

void MList::wrap_working_update(UTCtime now) {
  MUpdate* u = get_working_update();
  if (u == nullptr) return;
  // An empty one stays the working update, and the next open_working_update returns it again.
  if (u->is_empty()) {
    thread_log() << "wrapped empty working update - undos?\n";
    return;
  }
  u->set_kind(MUpdate::local);
  u->set_time(now);
}

void MList::drop_local_updates() {
  // The acts come off the face before they are deleted, because slots and cells point at them. If
  // that fails, rewind_face resets the face, which also leaves no pointer behind.
  rewind_face(m_updates.permanent_count());
  m_updates.clear_locals();
}

void MList::drop_last_local_update() {
  MUpdate* u = m_updates.last_local();
  // The update must be empty, because nothing is taken off the face here.
  DEMAND(u == nullptr || u->count_acts() == 0);
  m_updates.pop_local();
  // The history is one shorter now, so the replay position must not lie past its end.
  m_replay_from = std::min(m_replay_from, m_updates.size());
}

int MList::next_missing_seq() const {
  // Returns the first gap: with 1, 2 and 4 held the answer is 3, though 4 is present.
  uint32_t n = 1;
  while (m_updates.find(perm_id(n)) != nullptr) ++n;
  return static_cast<int>(n);
}

int MList::first_stale_seq(int from) const {
  static const uint32_t mine = pack_version(kClientVersion);
  uint32_t n = static_cast<uint32_t>(std::max(from, 1));
  // Stops at the first update whose clip names an older client version, or at the first gap. A
  // clip that isn't a proper version packs to 0 and so counts as older; an empty clip is passed
  // over.
  while (MUpdate* u = m_updates.find(perm_id(n))) {
    const std::string& clip = u->clip();
    if (!clip.empty() && clip != kClientVersion && pack_version(clip) < mine)
      break;
    ++n;
  }
  return static_cast<int>(n);
}

bool MList::has_stale_mystery_updates() const {
  // Without a stale update both walks end at the same gap, so a smaller result means that one was
  // found before it.
  return first_stale_seq() < next_missing_seq();
}

void MList::collect_mystery_keys(int seq, std::vector<std::string>& keys) const {
  // Starts after seq, so 5 begins with update 6, and 0 or less begins with update 1. The walk ends
  // at the first gap, and repeated keys are kept.
  uint32_t n = seq > 0 ? static_cast<uint32_t>(seq) + 1 : 1;
  while (MUpdate* u = m_updates.find(perm_id(n))) {
    if (!u->clip().empty()) {
      for (int i = 0; i < u->count_acts(); ++i)
        if (u->act(i)->get_type() == act_mystery)
          keys.push_back(static_cast<MActMystery*>(u->act(i))->key());
    }
    ++n;
  }
}

// ------------------------------------------------------------ replay

void MList::refresh_updates() {
  TraceClient& log = thread_log();
  const IndArray<MUpdate>& items = m_updates.items();
  const int size = items.size();
  // Updates before m_replay_from are already on the face and aren't looked at; adding or replacing
  // an update moves it back.
  int from = std::min(m_replay_from, size);
  bool questionable = false;
  int first = -1;
  bool pushed = false;
  for (int i = from; i < size; ++i) {
    MUpdate* u = items.get(i);
    if (u == nullptr) {
      log << "missing update " << ID(m_updates.id_at(i)).make_str(nullptr, 'S')
          << " in list " << id_text() << "\n";
      continue;
    }
    if (u->state() == MUpdate::questionable) questionable = true;
    // Looks for a pending update followed by an applied one that has acts: those later acts went
    // onto the face too early and must come off before the pending one goes on.
    if (u->state() == MUpdate::pending) {
      if (first < 0) first = i;
    } else if (first >= 0 && u->count_acts() > 0) {
      // An applied update without acts (a working update emptied by
      // undo) put nothing on the face: applying before it changes nothing.
      pushed = true;
    }
  }
  log << "ccore: refreshing updates for list " << id_text() << " -- ";
  int start = 0;
  if (questionable) {
    log << "questionable or missing updates" << ", regenerating from start\n";
    reset_face();
  } else if (first < 0) {
    log << "nothing to do\n";
    m_replay_from = size;
    return;
  } else if (pushed && !locals_alone_after(first)) {
    log << "updates pushed" << ", regenerating from start\n";
    reset_face();
  } else if (pushed) {
    log << "updates pushed" << ", replaying from update seq="
        << items.get(first)->seq().make_str(nullptr, 'S') << "\n";
    // The acts after `first` come off and their updates become pending again. If an act was out of
    // place, the face has been reset instead, and the replay must begin at 0.
    start = rewind_face(first) ? first : 0;
  } else {
    if (first == 0)
      log << "full refresh\n";
    else
      log << "incrementally from update seq="
          << items.get(first)->seq().make_str(nullptr, 'S') << "\n";
    // Applied updates after this point have no acts, so running through them again adds nothing
    // twice.
    start = first;
  }
  std::string me = get_username();
  // Applies the acts oldest first, so that a later act takes a slot or cell over from an earlier
  // one. Missing updates are passed over.
  for (int i = start; i < size; ++i) {
    MUpdate* u = items.get(i);
    if (u == nullptr) continue;
    u->for_each_act([this](MAct* act) { apply_act(act); });
    u->set_state(MUpdate::applied);
    // An update without a user name counts as the user's own; otherwise the names are compared
    // without regard to case.
    u->set_own(u->user().empty() || str_iequal(u->user(), me));
  }
  m_replay_from = size;
}

bool MList::locals_alone_after(int first) const {
  // Local acts come off the face exactly, as undo takes them; a permanent
  // update's acts need not, so a history with one applied after `first`
  // is replayed from the start.
  const IndArray<MUpdate>& items = m_updates.items();
  // Looks at the permanent updates only; a single applied one with acts is enough to rule the
  // short way out.
  for (int i = std::max(first, 0); i < m_updates.permanent_count(); ++i) {
    MUpdate* u = items.get(i);
    if (u != nullptr && u->state() == MUpdate::applied && u->count_acts() > 0)
      return false;
  }
  return true;
}

bool MList::rewind_face(int first) {
  const IndArray<MUpdate>& items = m_updates.items();
  first = std::max(first, 0);
  try {
    // Updates and their acts are undone newest first, because a slot can give up only the act it
    // currently points at.
    for (int i = items.size() - 1; i >= first; --i) {
      MUpdate* u = items.get(i);
      if (u == nullptr || u->state() != MUpdate::applied) continue;
      u->for_each_act_newest_first([this](MAct* act) { unapply_act(act); });
      u->set_state(MUpdate::pending);
    }
  } catch (const demand_error&) {
    thread_log() << "ccore: an act out of place in list " << id_text()
                 << "; the face is made afresh\n";
    // The failure may come halfway through an update, which leaves the face partly undone; only a
    // fresh start makes it consistent again.
    reset_face();
    return false;
  }
  m_replay_from = std::min(m_replay_from, first);
  return true;
}

// Empties the face and marks the applied updates pending; the history itself stays. The list shows
// nothing until refresh_updates replays it.
void MList::reset_face() {
  thread_log() << "ccore: resetting face for list " << id_text() << "\n";
  m_title.clear();
  m_description.clear();
  m_ref.clear();
  m_owner = nullptr;
  m_visitor = nullptr;
  // The order's tree runs through the rows themselves, so it is forgotten before they are deleted.
  m_order.clear();
  m_rows.clear();
  // The pools come after m_rows.clear(): recycle requires that every room was given back, and rows
  // and their cells give theirs back when deleted.
  m_row_pool.recycle();
  m_cell_pool.recycle();
  note_all_rows();
  m_cols.clear();
  // Slots may be numbered from 0 again because no row with cells is left.
  m_next_slot = 0;
  m_val_made.clear();
  m_val_older.clear();
  m_users.clear();
  m_user_index.clear();
  m_deadrows = 0;
  m_colpos_flag = false;
  m_replay_from = 0;
  for (MUpdate* u : m_updates.items())
    if (u != nullptr && u->state() == MUpdate::applied)
      u->set_state(MUpdate::pending);
}

void MList::regen_users() {
  m_users.clear();
  m_user_index.clear();
  for (MUpdate* u : m_updates.items()) {
    if (u == nullptr) continue;
    u->for_each_act([this](MAct* act) {
      if (act->get_type() == act_user) set_user_act(static_cast<MActUser*>(act));
    });
  }
}

// Describes an act by its kind and its places on the face: a row or column index in arg2, or for a
// value the row in arg2 and the column in arg3. Unused arguments stay 0.
Anno MList::act_anno(int32_t code, const MAct& act) const {
  Anno anno{code, act.get_type(), 0, 0};
  switch (act.get_type()) {
    case act_user:
      anno.arg2 = static_cast<const MActUser&>(act).role();
      break;
    case act_row:
      anno.arg2 = row_index(static_cast<const MActRow&>(act).id());
      break;
    case act_col:
      anno.arg2 = col_index(static_cast<const MActCol&>(act).id());
      break;
    case act_val: {
      const ValID& id = static_cast<const MActVal&>(act).id();
      anno.arg2 = row_index(id.row);
      anno.arg3 = col_index(id.column);
      break;
    }
    default:
      break;
  }
  return anno;
}

// ------------------------------------------------------------ flatten

void MList::flatten_data(const std::vector<int>& live_cols) {
  thread_log() << "flattening list " << id_text() << "\n";
  // This one update replaces the whole history. Its acts hold copies of the texts, because the
  // acts that the face points at are deleted further down.
  auto u = std::make_unique<MUpdate>(local_id(1), UTCtime(), std::string());
  if (!m_title.get_text().empty())
    u->add_act(std::make_unique<MActTitle>(m_title.get_text()));
  if (!m_description.get_text().empty())
    u->add_act(std::make_unique<MActDescription>(m_description.get_text()));
  if (!m_ref.get_text().empty())
    u->add_act(std::make_unique<MActRef>(m_ref.get_text()));
  for (const auto& user : m_users)
    u->add_act(std::make_unique<MActUser>(user->name, user->disp, user->role));
  int16_t read, edit, manage;
  get_visitor_access(read, edit, manage);
  u->add_act(std::make_unique<MActVisitor>(read, edit, manage));

  // Columns in position order; k is the column's place in the given list.
  struct Listed {
    int k;
    MCol* col;
  };
  std::vector<Listed> cols;
  for (size_t i = 0; i < live_cols.size(); ++i) {
    MCol* col = live_cols[i] >= 0 && live_cols[i] < m_cols.size()
                    ? m_cols.items().get(live_cols[i])
                    : nullptr;
    // Each entry must be the index of an existing column; a bad one stops the work before the
    // history is touched.
    DEMAND(col != nullptr);
    cols.push_back({static_cast<int>(i) + 1, col});
  }
  std::vector<Listed> by_pos = cols;
  std::stable_sort(by_pos.begin(), by_pos.end(),
                   [](const Listed& a, const Listed& b) {
                     // A column without a position above 0 sorts last. The stable sort keeps such
                     // columns in the order given.
                     int pa = a.col->m_pos > 0 ? a.col->m_pos : INT32_MAX;
                     int pb = b.col->m_pos > 0 ? b.col->m_pos : INT32_MAX;
                     return pa < pb;
                   });
  // Acts are written in position order, but ids follow the given list. If live_cols is {7, 2} and
  // those columns have positions 3 and 1, column 2 gets local id 2 and its act comes first.
  for (const Listed& l : by_pos) {
    auto act = std::make_unique<MActCol>(local_id(static_cast<uint32_t>(l.k)));
    act->set_name(l.col->m_name ? *l.col->m_name : std::string());
    const char* type = typename_from_typecode(l.col->m_type);
    if (type) act->set_type(std::string(type));
    if (l.col->m_viewer) act->set_viewer(*l.col->m_viewer);
    if (l.col->m_pos >= 0) act->set_pos(l.col->m_pos);
    act->set_lastpos(l.col->m_lastpos);
    u->add_act(std::move(act));
  }

  // Live rows in position order.
  std::vector<MRow*> rows;
  // Struck and deleted rows are left out, so flattening loses them for good.
  for (MRow* row : m_rows.items())
    if (row != nullptr && row->m_state == MRow::live) rows.push_back(row);
  std::stable_sort(rows.begin(), rows.end(), [](MRow* a, MRow* b) {
    return a->pos() < b->pos();
  });
  // The values in a store of their own, one after another, as a reader
  // makes them: a large list's flattened update keeps a few bytes per run
  // of them.
  auto store = std::make_shared<ActStore>();
  m_stores.push_back(store);
  u->set_store(store);
  uint32_t i = 0;
  for (MRow* row : rows) {
    // Rows are numbered 1 to n in position order. No row acts are written; the new row ids appear
    // in the values only.
    ID rid = local_id(++i);
    for (const Listed& l : cols) {
      int slot = l.col->m_slot;
      // A row's cells reach only as far as the highest slot it needed, so a slot past the end
      // means no value for this column.
      if (slot < 0 || static_cast<size_t>(slot) >= row->m_cells.size())
        continue;
      const MVal* cell = &row->m_cells[static_cast<size_t>(slot)];
      if (cell->act == nullptr) continue;
      u->add_act(MActVal::make_in(
          *store, ValID(rid, local_id(static_cast<uint32_t>(l.k))),
          cell->act->text()));
    }
  }

  // The face goes before the history, since its slots and cells point at acts that
  // m_updates.clear() deletes.
  reset_face();
  m_updates.clear();
  u->set_kind(MUpdate::working);
  // Although it is the working update, it begins as pending so that the refresh below puts its
  // acts on the empty face.
  u->set_state(MUpdate::pending);
  put_update(local_id(1), std::move(u));
  refresh_updates();
}

// ------------------------------------------------------------ fixup

bool MList::apply_fixup(FixupRecord fixup) {
  // Must come first: it turns a record with bad numbers into an unusable one, which is refused
  // next with the local updates kept.
  fixup.check();
  if (fixup.status == FixupRecord::unusable) {
    thread_log() << "ccore: had a problem with the fixup for list "
                 << id_text() << "\n";
    refresh_updates();
    return false;
  }
  const IndArray<MUpdate>& items = m_updates.items();
  if (fixup.status == FixupRecord::empty) {
    // Finds out whether any local act still has an effect. If so, an empty answer would lose the
    // user's work, and the locals stay; if all are superseded or undone, they can go.
    bool in_effect = false;
    for (int i = m_updates.permanent_count(); i < items.size() && !in_effect;
         ++i) {
      MUpdate* u = items.get(i);
      if (u == nullptr) continue;
      std::vector<int> plan = u->effective_plan();
      in_effect = std::any_of(plan.begin(), plan.end(),
                              [](int keep) { return keep >= 0; });
    }
    if (in_effect) {
      // The server took nothing of what was sent: keep it for another try.
      add_error(kErrServerTookNothing, id_text().c_str());
      refresh_updates();
      return false;
    }
    thread_log() << "ccore: server returned empty update; purging locals\n";
    drop_local_updates();
  } else {
    MUpdate* present = m_updates.find(fixup.seq);
    // The server's own version is used if that update is already held, and the local updates are
    // dropped. If it isn't held, the update is built from the local acts below.
    if (fixup.status == FixupRecord::server_history && present != nullptr) {
      thread_log() << "ccore: using server-provided fixup update\n";
      present->dump(true);
      drop_local_updates();
    } else {
      // What each local update keeps is read while its acts are on the
      // face, which points into the acts that are about to move or go.
      const int locals = m_updates.permanent_count();
      std::vector<std::vector<int>> plans;
      for (int i = locals; i < items.size(); ++i) {
        MUpdate* local = items.get(i);
        // An empty plan still takes its place, so that plans[i - locals] belongs to update i in
        // the second loop.
        plans.push_back(local == nullptr || local->is_empty() ? std::vector<int>()
                                                              : local->effective_plan());
      }
      // Must stand between reading the plans and taking the acts: the plans need the acts on the
      // face, and moving or deleting them needs them off it.
      rewind_face(locals);
      auto u = std::make_unique<MUpdate>(fixup.seq, fixup.time, get_username());
      u->set_state(MUpdate::fixup);
      for (int i = locals; i < items.size(); ++i) {
        MUpdate* local = items.get(i);
        if (local == nullptr || local->is_empty()) continue;
        const std::vector<int>& plan = plans[static_cast<size_t>(i - locals)];
        std::vector<std::unique_ptr<MAct>> acts = local->take_acts();
        for (size_t k = 0; k < acts.size(); ++k) {
          if (plan[k] < 0) continue;  // superseded: dropped
          // A kept batch act must cover only the acts that stay: a batch of 3 with one dropped
          // gets a count of 2.
          if (acts[k]->get_type() == act_batch)
            static_cast<MActBatch&>(*acts[k]).set_count(plan[k]);
          // Gives the act's local row and column ids their permanent numbers before it joins the
          // permanent update.
          acts[k]->fix_ids(fixup);
          u->add_act(std::move(acts[k]));
        }
      }
      thread_log() << "ccore: about to add this fixup update\n";
      u->dump(true);
      // add_update accepts pending updates only, and the refresh at the end then applies this one.
      u->set_state(MUpdate::pending);
      m_updates.clear_locals();
      add_update(std::move(u));
    }
  }
  if (MUpdate* at = m_updates.find(fixup.seq); at && !fixup.ref.empty()) {
    at->add_act(std::make_unique<MActRef>(fixup.ref));
    // A refresh doesn't look for acts added to an update already applied, so the face is reset and
    // replayed to bring the reference in. A pending update gets it in the normal refresh.
    if (at->state() == MUpdate::applied) {
      reset_face();
    }
  }
  if (!fixup.url.empty()) m_weburl = fixup.url;
  m_modified = true;
  refresh_updates();
  return true;
}
