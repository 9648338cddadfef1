/*
 * Translates the words used in the program's own links into numbers and splits such a link into a
 * scheme code and an argument. The name tables are built at their first use and then shared. One
 * CKDAppLinks object can be installed for the whole program with SetAppLinks; theAppLinks answers
 * NULL until then.
 */
#include "client/kd/base/AppLinks.h"

#include <charconv>

#include "core/utils.h"

const NameTable& LinkSchemes() {
  static const NameTable table{{"void", kLinkVoid}, {"acct", kLinkAcct},
                               {"clear", kLinkClear}, {"help", kLinkHelp},
                               {"app", kLinkApp},   {"list", kLinkList},
                               {"resp", kLinkResp}, {"err", kLinkErr}};
  return table;
}

const NameTable& AppCommandNames() {
  static const NameTable table{
      {"accounts", cmd::kAccounts},       {"print", cmd::kFilePrint},
      {"resetsort", cmd::kResetSort},     {"copytext", cmd::kEditCopy},
      {"newlist", cmd::kFileNew},         {"checkupdates", cmd::kCheckUpdates},
      {"copyweburl", cmd::kCopyWebUrl},   {"gensample", cmd::kGenSample},
      {"changeref", cmd::kChangeRef}};
  return table;
}

const NameTable& ResponseNames() {
  static const NameTable table{
      {"ok", 1},     {"cancel", 2}, {"abort", 3},     {"retry", 4},
      {"ignore", 5}, {"yes", 6},    {"no", 7},        {"close", 8},
      {"help", 9},   {"tryagain", 10}, {"continue", 11}};
  return table;
}

int LinkNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_white(text[i])) ++i;
  // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand. "
  // +12px" gives 12 and "-5" gives -5; text without a number, or a number too big for an int,
  // leaves 0.
  if (i < text.size() && text[i] == '+') ++i;
  int value = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), value);
  return value;
}

CKDAppLinks::~CKDAppLinks() = default;

void CKDAppLinks::ParseLink(std::string_view link, int& code,
                            std::string& argument) {
  std::string_view scheme = link;
  size_t colon = link.find(':');
  if (colon != std::string_view::npos) {
    // Only the first colon separates, so "help:a:b" has the argument "a:b".
    scheme = link.substr(0, colon);
    argument = std::string(link.substr(colon + 1));
  }
  if (!LinkSchemes().find(std::string(scheme), code)) {
    // An unknown scheme is treated as a void link, and its argument is dropped with it.
    code = kLinkVoid;
    argument.clear();
  }
}

namespace {
CKDAppLinks*& installed() {
  static CKDAppLinks* app = nullptr;
  return app;
}
}  // namespace

CKDAppLinks* theAppLinks() { return installed(); }
// Only the pointer is kept, so the caller still owns the object and should set NULL before
// destroying it.
void SetAppLinks(CKDAppLinks* app) { installed() = app; }
