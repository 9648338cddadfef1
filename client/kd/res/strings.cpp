/*
 * Finds a text by binary search, so kStrings must stay sorted by id.
 */
#include "client/kd/res/strings.h"

#include <algorithm>

const char* LoadString(int id) {
  using kd_strings::kStringCount;
  using kd_strings::kStrings;
  const kd_strings::StringEntry* end = kStrings + kStringCount;
  const kd_strings::StringEntry* it = std::lower_bound(
      kStrings, end, id,
      [](const kd_strings::StringEntry& e, int v) { return e.id < v; });
  // For an absent id, the search stops at the next larger one or the end.
  return it != end && it->id == id ? it->text : nullptr;
}
