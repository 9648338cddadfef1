// What "quarnel:" links and the crash-recovery report mean, without
// windows: the link's target (a file, or a list on a server), and the
// report's HTML items.
//
// Threads: the user-interface thread (errors go to its stack).

#ifndef QUARNEL_CLIENT_KD_APP_SHELLLINKS_H_
#define QUARNEL_CLIENT_KD_APP_SHELLLINKS_H_

#include <string>
#include <string_view>

#include "client/kd/base/ErrorCodes.h"
#include "core/ids.h"

class AccountSet;

struct LinkTarget {
  enum Kind { kPath, kList, kError };
  Kind kind = kError;
  std::string path;  // kPath: the text itself
  DestID dest;       // kList: both parts valid
};

// "quarnel:" (any case) then either "//", a server address (which may hold
// slashes), "/" and a list id, or a pair text ("M1L2"); anything else is a
// path. A bad link leaves 1005 on the error stack, a server address that no
// account has (or whose account has no server id yet) 1006; an empty
// address is a bad link. accounts may be NULL (no accounts).
LinkTarget ResolveLink(std::string_view text, const AccountSet* accounts);

// The recovery report's lines ("flag,list id,title") as HTML items: string
// 101 for flag "1", else 102; an empty or "-" title is "Untitled list";
// titles are escaped. Empty when there is no line.
std::string MakeRecoveryItems(std::string_view report);

// A command's tip: the prompt's first line; a disabled command with a
// reason gets string 10 with the reason's text.
std::string MakeCommandTip(std::string_view prompt, bool enabled,
                           std::string_view reason);

#endif  // QUARNEL_CLIENT_KD_APP_SHELLLINKS_H_
