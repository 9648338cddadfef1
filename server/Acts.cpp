/*
 * Decides who may do what in a list and replays update acts onto the list's record in memory.
 * Local row and column numbers must first pass through map_identifiers, which either turns them
 * into permanent ones or refuses the whole set. ListFace then applies the acts in turn, reading
 * old row and column states through the transaction only when the counts need them. It remembers
 * which entries changed, and save writes those and the record. Rights combine a member's role with
 * what visitors are granted.
 */
#include "server/Acts.h"

#include <algorithm>

#include "server/Names.h"

namespace qserver {

namespace {

// The position in each table is the stored code, so the order must not change.
const char* const kRoleNames[] = {"?", "none", "manager", "editor", "reader"};
const char* const kAccessNames[] = {"deny", "apply", "identify", "allow"};

// "apply" grants nothing by itself.
bool grants(int access) { return access == kIdentify || access == kAllow; }

}  // namespace

const char* role_name(int role) {
  return role >= 0 && role <= 4 ? kRoleNames[role] : kRoleNames[0];
}

// The name is folded by name_key before comparing, so the table entries must be in folded form.
// "?" is found too and gives 0.
std::optional<int> role_from_name(const std::string& name) {
  std::string k = name_key(name);
  for (int i = 0; i <= 4; ++i)
    if (k == kRoleNames[i]) return i;
  return std::nullopt;
}

// Unlike role_name, a code out of range, such as kAccessNotGiven, gives a null pointer that the
// caller must check for.
const char* access_name(int code) { return code >= 0 && code <= 3 ? kAccessNames[code] : nullptr; }

std::optional<int> access_from_name(const std::string& name) {
  for (int i = 0; i <= 3; ++i)
    if (name == kAccessNames[i]) return i;
  return std::nullopt;
}

unsigned role_rights(int role) {
  switch (role) {
    case kRoleManager: return kRead | kEdit | kManage;
    case kRoleEditor: return kRead | kEdit;
    case kRoleReader: return kRead;
    default: return 0;
  }
}

// Rights are only ever added: a reader (1) in a list whose vis_edit is kAllow gets 1 | 3 = 3. A
// key that is not a member starts from 0.
unsigned rights_of(const ListRecord& list, const std::map<std::string, MemberRecord>& members,
                   const std::string& key) {
  unsigned r = 0;
  if (auto it = members.find(key); it != members.end()) r = role_rights(it->second.role);
  if (grants(list.vis_manage)) r |= kRead | kEdit | kManage;
  if (grants(list.vis_edit)) r |= kRead | kEdit;
  if (grants(list.vis_read)) r |= kRead;
  return r;
}

std::optional<std::string> map_identifiers(std::vector<Act>& acts, const ListRecord& list,
                                           const Numbering& n, uint32_t* top_row,
                                           uint32_t* top_col) {
  uint32_t rows = list.maxrow, cols = list.maxcol;
  // Check every identifier first, so that a refusal leaves the acts as they were.
  auto check = [&](uint32_t id, uint32_t base, uint32_t assigned, uint32_t* top,
                   char letter) -> std::optional<std::string> {
    uint32_t num = id & kNumberMask;
    if (num == 0) return std::string("invalid identifier");
    if (id & kLocalBit) {
      // Added in 64 bits, since a 32-bit sum could wrap and pass the limit. With base_row 10,
      // local number 3 becomes 13, which also raises the top to 13.
      if (uint64_t(base) + num > n.max_id)
        return std::string(1, letter) + " number beyond the server's limit";
      *top = std::max(*top, base + num);
    } else if (num > assigned) {
      return std::string(1, letter) + std::to_string(num) + " was never assigned";
    }
    return std::nullopt;
  };
  for (const Act& a : acts) {
    std::optional<std::string> bad;
    if (a.kind == ActKind::row || a.kind == ActKind::val)
      bad = check(a.row, n.base_row, list.maxrow, &rows, 'R');
    if (!bad && (a.kind == ActKind::col || a.kind == ActKind::val))
      bad = check(a.col, n.base_col, list.maxcol, &cols, 'C');
    if (bad) return bad;
  }
  // Nothing can fail from here on. The sum no longer carries the local bit, and permanent ids are
  // left alone.
  for (Act& a : acts) {
    if (a.kind == ActKind::row || a.kind == ActKind::val)
      if (a.row & kLocalBit) a.row = n.base_row + (a.row & kNumberMask);
    if (a.kind == ActKind::col || a.kind == ActKind::val)
      if (a.col & kLocalBit) a.col = n.base_col + (a.col & kNumberMask);
  }
  *top_row = rows;
  *top_col = cols;
  return std::nullopt;
}

ListFace::ListFace(ListRecord rec, std::vector<MemberRecord> members) : rec_(std::move(rec)) {
  for (auto& m : members) {
    // Copied because the record holding the key is moved in the same call. If two members share a
    // key, the first one stays.
    std::string k = m.key;
    members_.emplace(std::move(k), std::move(m));
  }
}

// Asks the store at most once for a row and keeps the answer. Without a transaction, or while the
// record's id is 0, an unknown row counts as state 0. Reading does not mark the row as changed, so
// save leaves it out.
int ListFace::row_state(uint32_t row, Txn* lookup) {
  auto it = rows_.find(row);
  if (it != rows_.end()) return it->second;
  int s = lookup && rec_.id ? lookup->row_state(rec_.id, row) : 0;
  rows_[row] = s;
  return s;
}

int ListFace::col_state(uint32_t col, Txn* lookup) {
  auto it = cols_.find(col);
  if (it != cols_.end()) return it->second;
  int s = lookup && rec_.id ? lookup->col_state(rec_.id, col) : 0;
  cols_[col] = s;
  return s;
}

// Mapped numbers matter here because the maxima are taken directly from them; a remaining local
// bit would make maxrow or maxcol huge.
void ListFace::apply(const Act& a, int64_t now, Txn* lookup) {
  switch (a.kind) {
    case ActKind::title:
      rec_.title = a.text;
      break;
    case ActKind::ref:
      rec_.ref = a.text;
      ref_set_ = true;
      break;
    case ActKind::owner:
      rec_.owner = a.name;
      break;
    case ActKind::user: {
      std::string k = name_key(a.name);
      auto it = members_.find(k);
      if (a.role == kRoleNone) {
        // Removal keeps the member's record with the role none and a new change time. Removing
        // someone unknown or already removed changes nothing.
        if (it != members_.end() && it->second.role != kRoleNone) {
          it->second.role = kRoleNone;
          it->second.changed = now;
          member_changed_[k] = true;
        }
      } else {
        members_[k] = MemberRecord{k, a.name, a.disp, a.role, now};
        member_changed_[k] = true;
      }
      break;
    }
    case ActKind::visitor:
      if (a.access[0] != kAccessNotGiven) rec_.vis_read = a.access[0];
      if (a.access[1] != kAccessNotGiven) rec_.vis_edit = a.access[1];
      if (a.access[2] != kAccessNotGiven) rec_.vis_manage = a.access[2];
      break;
    case ActKind::row:
      rec_.maxrow = std::max(rec_.maxrow, a.row);
      // State 4 means not given: the row still raises maxrow, but its state and the count stay as
      // they are.
      if (a.state != 4) {
        int old = row_state(a.row, lookup);
        // Only state 2 counts as dead, and only a crossing moves the count: 0 to 2 adds one, 2 to
        // 2 nothing, 2 to 1 takes one off.
        if (old == 2 && a.state != 2) --rec_.deadrows;
        if (old != 2 && a.state == 2) ++rec_.deadrows;
        rows_[a.row] = a.state;
        row_changed_[a.row] = true;
      }
      break;
    case ActKind::col:
      rec_.maxcol = std::max(rec_.maxcol, a.col);
      if (a.state != 4) {
        int old = col_state(a.col, lookup);
        // For columns every state but 0 counts, so a change from 1 to 2 leaves deadcols alone.
        if (old != 0 && a.state == 0) --rec_.deadcols;
        if (old == 0 && a.state != 0) ++rec_.deadcols;
        cols_[a.col] = a.state;
        col_changed_[a.col] = true;
      }
      break;
    case ActKind::val:
      rec_.maxrow = std::max(rec_.maxrow, a.row);
      rec_.maxcol = std::max(rec_.maxcol, a.col);
      break;
    // These acts change nothing that this class keeps.
    case ActKind::description:
    case ActKind::batch:
    case ActKind::mystery:
      break;
  }
}

bool ListFace::has_manager() const {
  return std::any_of(members_.begin(), members_.end(),
                     [](auto& m) { return m.second.role == kRoleManager; });
}

// Removed members stay in the map with the role none, so an empty map is not the test.
bool ListFace::has_users() const {
  return std::any_of(members_.begin(), members_.end(),
                     [](auto& m) { return m.second.role != kRoleNone; });
}

// at() finds each entry because apply stores the value whenever it sets the changed mark. The
// marks are not cleared, so a second save writes the same entries again.
void ListFace::save(Txn& t) const {
  for (auto& [k, changed] : member_changed_) t.put_member(rec_.id, members_.at(k));
  for (auto& [row, changed] : row_changed_) t.put_row_state(rec_.id, row, rows_.at(row));
  for (auto& [col, changed] : col_changed_) t.put_col_state(rec_.id, col, cols_.at(col));
  t.save_list(rec_);
}

}  // namespace qserver
