// ListKinds.h: the small vocabulary of a list that views share: user roles
// and rights, visitor access codes, row states, act kinds and this client's
// version. The desktop includes this instead of the whole model (MList.h).
//
// Threads: constants, and functions of their arguments alone; any thread.

#ifndef QUARNEL_CLIENT_CCORE_LISTKINDS_H_
#define QUARNEL_CLIENT_CCORE_LISTKINDS_H_

#include <cstdint>
#include <string_view>

#include "core/utils.h"

// This client's version, stamped on updates that held unknown content.
inline constexpr const char* kClientVersion = "1.0.15.1";

// Versions "a.b.c.d" as four 8-bit numbers in 32 bits; 0 for a text that is
// not such a version.
uint32_t pack_version(std::string_view text);

// Roles of list users: 0 "?", 1 "none" (an act with it removes the user),
// 2 "manager", 3 "editor", 4 "reader".
enum Role : int16_t {
  role_unknown = 0,
  role_none = 1,
  role_manager = 2,
  role_editor = 3,
  role_reader = 4,
};
enum Rights : uint32_t { right_read = 1, right_edit = 2, right_manage = 4 };

// Case-insensitive; an unknown or absent name gives role_unknown.
int role_from_name(NullableText name);
// The name of a role; a code outside 0..4 reads as "?".
const char* role_name(int role);
// The rights of a role; none for a code outside 2..4.
uint32_t role_rights(int role);

// Visitor access codes: 0 "deny", 1 "apply", 2 "identify", 3 "allow";
// -1 not given.
// Case-sensitive; an empty, absent or unknown text gives -1.
int access_from_name(NullableText name);
// NULL for -1 or an unknown code.
const char* access_name(int code);

// Row states as a table (TSet) answers them. STATE_NONE is answered for an
// index that holds no row. A row of the face (MRow::State) has the first
// three.
enum RowState : int32_t {
  STATE_LIVE = 0,
  STATE_STRUCK = 1,
  STATE_DELETED = 2,
  STATE_NONE = 3,
};

// Act kinds (MAct::get_type).
enum ActType : int {
  act_none = 0,
  act_title = 1,
  act_description = 2,
  act_ref = 3,
  act_owner = 4,
  act_user = 5,
  act_row = 6,
  act_col = 7,
  act_val = 8,
  act_batch = 9,
  act_mystery = 10,
  act_visitor = 11,
};

#endif  // QUARNEL_CLIENT_CCORE_LISTKINDS_H_
