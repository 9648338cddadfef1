// The string table: the program's texts by resource id.
//
// The texts live in client/kd/res/strings.txt ("id<TAB>text" lines) and are
// compiled into the program at build time; code names ids by the constants
// of client/kd/res/string_ids.h, and the build fails when one of them has no
// text. A text that begins with "@" names an entry of the system text
// catalog instead (see CTextCatalog).
//
// Threads: any thread; the table is constant.

#ifndef QUARNEL_CLIENT_KD_RES_STRINGS_H_
#define QUARNEL_CLIENT_KD_RES_STRINGS_H_

#include <cstddef>

#include "client/kd/res/string_ids.h"

// The text of string id (UTF-8, static storage); NULL when there is none.
const char* LoadString(int id);

namespace kd_strings {
struct StringEntry {
  int id;
  const char* text;
};
struct NamedId {
  const char* name;
  int id;
};
// Sorted by id.
extern const StringEntry kStrings[];
extern const size_t kStringCount;
// Every constant of string_ids.h, ended by {nullptr, 0}.
extern const NamedId kNamedIds[];
extern const size_t kNamedIdCount;
}  // namespace kd_strings

#endif  // QUARNEL_CLIENT_KD_RES_STRINGS_H_
