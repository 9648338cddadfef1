// Acts.h: the acts of a list update as the server sees them, and the part of
// a list's state that the server keeps to decide rights and summaries.
//
// An Act is one element of an update (title, row, val, user, ...), checked
// for form when the request is read. Identifiers are held as their 32-bit
// values: bit 31 marks a local (client-made) row or column, TR(k)/TC(k).
//
// ListFace replays acts onto a list's record: members and their roles, owner,
// reference, title, visitor access, the highest row and column numbers and the
// counts of deleted rows and non-live columns. It works in memory; save()
// writes what changed through a transaction.
//
// Values; one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/Store.h"

namespace qserver {

constexpr uint32_t kLocalBit = 0x80000000u;
constexpr uint32_t kNumberMask = 0x3FFFFFFFu;

enum class ActKind {
  title,
  description,
  ref,
  owner,
  user,
  row,
  col,
  val,
  batch,
  visitor,
  mystery,
};

// Visitor access codes: 0 "deny", 1 "apply", 2 "identify", 3 "allow".
enum Access : int { kAccessNotGiven = -1, kDeny = 0, kApply = 1, kIdentify = 2, kAllow = 3 };

struct Act {
  ActKind kind = ActKind::title;
  std::string text;      // title, description, ref, val text, col name
  bool has_text = false; // col: a name is given
  std::string name;      // owner, user; mystery key
  std::string disp;      // user
  int role = kRoleUnknown;
  uint32_t row = 0;      // row, val
  uint32_t col = 0;      // col, val
  int state = 4;         // row, col: 4 = not given
  int pos = -1;          // -1 = not given
  int lastpos = -1;
  std::optional<std::string> type, viewer;  // col
  int count = 0;         // batch
  int access[3] = {kAccessNotGiven, kAccessNotGiven, kAccessNotGiven};  // read, edit, manage

  // Whether the act changes who may do what (needs the manage right).
  bool needs_manage() const {
    return kind == ActKind::user || kind == ActKind::visitor || kind == ActKind::owner ||
           kind == ActKind::ref;
  }
};

// Role names, "?", "none", "manager", "editor", "reader"; lookup ignores case.
const char* role_name(int role);
std::optional<int> role_from_name(const std::string& name);
// Access names, compared exactly.
const char* access_name(int code);
std::optional<int> access_from_name(const std::string& name);

// Rights bits.
enum Rights : unsigned { kRead = 1, kEdit = 2, kManage = 4 };
unsigned role_rights(int role);

// The rights of a folded user name in a list: those of its role, joined by
// what the visitor access grants any authenticated account ("identify" and
// "allow"). A level implies the levels below it.
unsigned rights_of(const ListRecord& list, const std::map<std::string, MemberRecord>& members,
                   const std::string& key);

// Identifier limits of one update: how local numbers map to permanent ones.
struct Numbering {
  uint32_t base_row = 0;  // TR(k) becomes R(base_row + k)
  uint32_t base_col = 0;
  uint32_t max_id = 0;    // highest number allowed after mapping
};

// Checks the identifiers of the acts against a list's numbering and maps
// local ones. Local ids are allowed only for rows and columns; a permanent id
// above the highest number assigned so far, or a mapped number above max_id,
// is refused. On success the acts hold permanent ids only and *top_row /
// *top_col are the highest numbers now assigned. On failure returns a short
// reason and changes nothing.
std::optional<std::string> map_identifiers(std::vector<Act>& acts, const ListRecord& list,
                                           const Numbering& n, uint32_t* top_row,
                                           uint32_t* top_col);

class ListFace {
 public:
  // Starts from a list's record and its members (none for a new list).
  ListFace(ListRecord rec, std::vector<MemberRecord> members);

  // REQUIRES: identifiers already mapped (map_identifiers).
  void apply(const Act& act, int64_t now, Txn* lookup);

  const ListRecord& record() const { return rec_; }
  ListRecord& record() { return rec_; }
  const std::map<std::string, MemberRecord>& members() const { return members_; }

  // Whether the members include a manager; whether any current member is left.
  bool has_manager() const;
  bool has_users() const;
  // Whether the acts applied so far touched the reference.
  bool ref_set() const { return ref_set_; }

  // Writes changed members, row and column states and the record.
  // REQUIRES: the record has its id.
  void save(Txn& t) const;

 private:
  int row_state(uint32_t row, Txn* lookup);
  int col_state(uint32_t col, Txn* lookup);

  ListRecord rec_;
  std::map<std::string, MemberRecord> members_;
  std::map<std::string, bool> member_changed_;
  std::map<uint32_t, int> rows_, cols_;  // states read or set
  std::map<uint32_t, bool> row_changed_, col_changed_;
  bool ref_set_ = false;
};

}  // namespace qserver
