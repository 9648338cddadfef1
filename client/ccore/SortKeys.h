// SortKeys.h: the keys a sort takes out of each row once per run, inside
// the list engine's table sets (TSet.cpp writes the byte keys it sorts by
// from them, TCluster.cpp groups by the primary one). Not for use outside
// them.
//
// A key refers to the value it was taken from (a cell's value or the sort
// field's default) and, for a text, to a copy of its bytes held by the
// SortedKeys it belongs to; it is valid while the set and that record are
// unchanged, which is the length of one TSet::run_query.
//
// Threads: the user-interface thread only, like the sets.

#ifndef QUARNEL_CLIENT_CCORE_SORTKEYS_H_
#define QUARNEL_CLIENT_CCORE_SORTKEYS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "client/ccore/TQuery.h"
#include "client/ccore/TVal.h"

// One sort field's value of one row, so that comparisons call nothing
// virtual and measure no text.
struct SortKey {
  const TVal* raw = nullptr;  // the cell's own value, NULL when missing
  const TVal* val = nullptr;  // raw, else the field's default
  int16_t type = tc_void;
  // 0 integer in `i`, 1 text, 2 compared by TVal, 3 number in `num`.
  int16_t kind = 2;
  union {
    uint32_t len = 0;     // a text's length in bytes
    uint32_t year_month;  // a date's year << 16 | month, as the date holds them
  };
  union {
    int64_t i = 0;
    double num;
    const char* text;  // NULL for a string value without text
  };
};

// The key of a cell's value (NULL when the cell has none) for field f; a
// text refers to the value's own bytes.
SortKey make_sort_key(const TVal* raw, const TSortField& f);

// Negative, zero or positive as the sort compares two values of one field
// (missing values first in either direction), for direction dir.
int compare_sort_keys(const SortKey& a, const SortKey& b, int dir);

// A sorted run's row states and (when asked for) primary keys, by position
// in the query's row list: side by side rather than in records, so that a
// run that needs only the states holds a byte a row.
struct SortedKeys {
  // Set by the caller: the primary keys are wanted too.
  bool with_primary = true;
  // Set by the caller: which rows' primary keys equal the key before them
  // are wanted too (with the primary keys).
  bool with_equal = false;
  // Set by the caller: every primary key is read more than once by
  // position, so they are put in the sorted order (order stays empty).
  bool in_order = false;
  std::vector<int8_t> states;
  // Empty unless with_primary. When `order` is not empty the keys lie in
  // the order the sort read them, and order[i] is where position i's is:
  // read through primary_at.
  std::vector<SortKey> primary;
  std::vector<uint32_t> order;
  const SortKey& primary_at(size_t i) const {
    return order.empty() ? primary[i] : primary[order[i]];
  }
  // By position: 1 where the primary key compares equal (compare_sort_keys
  // gives 0) to the one at the position before, else 0. Empty when the
  // sort could not tell (then the keys are compared).
  std::vector<uint8_t> equal_before;
  // False when the sort found every primary key a text or a value
  // compared by its object (none a number, a date or missing).
  bool any_ordinal = true;
  // The bytes the text keys refer to.
  std::unique_ptr<char[]> texts;
  size_t size() const { return states.size(); }
};

#endif  // QUARNEL_CLIENT_CCORE_SORTKEYS_H_
