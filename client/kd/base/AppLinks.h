// What the application does for the links of HTML panes, and the three
// name tables of pane links: the link schemes, the named application
// commands of "app:" links and the answers of "resp:" links.
//
// CKDAppLinks is the small interface through which dialogs reach the
// application (CKDApp implements it; tests install a fake). Its static
// ParseLink is CKDApp::ParseLink.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_BASE_APPLINKS_H_
#define QUARNEL_CLIENT_KD_BASE_APPLINKS_H_

#include <string>
#include <string_view>

#include "client/kd/base/command_ids.h"

class NameTable;
class QWidget;

// Pane link schemes.
enum PaneLinkScheme : int {
  kLinkVoid = 0,
  kLinkAcct = 1,
  kLinkClear = 2,
  kLinkHelp = 3,
  kLinkApp = 4,
  kLinkList = 5,
  kLinkResp = 6,
  kLinkErr = 7,
};

// void 0, acct 1, clear 2, help 3, app 4, list 5, resp 6, err 7.
const NameTable& LinkSchemes();
// accounts 32787, print 57607, resetsort 32838, copytext 57634, newlist
// 57600, checkupdates 32771, copyweburl 32800, gensample 32801, changeref
// 32802.
const NameTable& AppCommandNames();
// ok 1, cancel 2, abort 3, retry 4, ignore 5, yes 6, no 7, close 8, help 9,
// tryagain 10, continue 11.
const NameTable& ResponseNames();

// A number as the links write it: leading decimal digits (after blanks
// and a sign), 0 when there are none.
int LinkNumber(std::string_view text);

class CKDAppLinks {
 public:
  CKDAppLinks() = default;
  virtual ~CKDAppLinks();
  CKDAppLinks(const CKDAppLinks&) = delete;
  CKDAppLinks& operator=(const CKDAppLinks&) = delete;

  // Splits a link at its first ':' into the scheme's code and the
  // argument. No ':' looks the whole link up as a scheme and leaves the
  // argument as given; an unknown scheme gives 0 and an empty argument.
  static void ParseLink(std::string_view link, int& code,
                        std::string& argument);

  // Edits the account with that id over parent (an "acct:" link).
  virtual bool EditAccount(int account_id, QWidget* parent) = 0;
  // Keeps the pair text of the last "list:" link for cmd::kOpenLinkedList.
  virtual void SetLinkedList(std::string_view pair) = 0;
  // The application's end of command routing; true when handled.
  virtual bool OnAppCommand(int command) = 0;
  // Shows a help topic; false when it cannot.
  virtual bool ShowHelpTopic(std::string_view topic) = 0;
};

// The installed application; NULL before start-up (links that need it do
// nothing then).
CKDAppLinks* theAppLinks();
// Not owned. NULL removes it.
void SetAppLinks(CKDAppLinks* app);

#endif  // QUARNEL_CLIENT_KD_BASE_APPLINKS_H_
