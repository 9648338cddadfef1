// The shared set-up of the journeys that share a list between two users:
// an account on the fixture's server given through the program's own
// account dialogs, a new list made, shared and posted by one user, and the
// same list got by another, so that a journey starts from "both have it".
//
// Each step works the program as a user would (the menus, the tool bar's
// New, the head's tabs; clipboard account section, Summary and Users
// pages, Post, Get List by Reference) and checks what it
// must through the state and the server; a step that fails records a test
// failure and answers false (or an empty result), so the caller returns.
//
// Threads: the test's thread only.
#ifndef QUARNEL_TESTS_E2E_SHARING_H_
#define QUARNEL_TESTS_E2E_SHARING_H_

#include <string>
#include <vector>

#include <QJsonObject>

#include "tests/e2e/driver.h"
#include "tests/e2e/server_fixture.h"

namespace e2e {

// The roles as the list's users carry them.
inline constexpr int kRoleNone = 1;
inline constexpr int kRoleManager = 2;
inline constexpr int kRoleEditor = 3;
inline constexpr int kRoleReader = 4;

// A list as the sharing user posted it.
struct SharedList {
  std::string title;
  std::string pair;     // "M<n>L<n>", as the program and "#" references write it
  std::string list_id;  // "L<n>", as the server names it (ListServerFixture::list_as)
  std::string path;     // the sharing user's list file
  std::string weburl;   // the address the server gave it; empty when unpublished
};

// Gives the program in app an account for user on server, with display as
// the user's display name, through Manage accounts and New from a clipboard
// account section (as a sign-up page leaves it), then Check, so that the
// account knows its server; the account's name is display.
// REQUIRES: app started and idle, no other account for user.
// After it: the account is in the state and app is idle.
// url: the address the account names (the server's when empty; a
// RequestLog's to count what the program sends).
bool AddAccount(App& app, const ListServerFixture& server, const std::string& user,
                const std::string& display, const std::string& url = {});

// The program started in profile past the account wizard (declined for
// good), idle, with an account for user on server (AddAccount). ok() is
// false, with a test failure, when a step did not work.
class StartedApp : public App {
 public:
  StartedApp(Profile& profile, const ListServerFixture& server, const std::string& user,
             const std::string& display, const std::string& url = {});
  bool ok() const { return m_ok; }

 private:
  bool m_ok = false;
};

struct ShareOptions {
  std::string title;           // typed on the Summary page
  // Typed on the Users page for the user given the role: an address, or a
  // display name and the address in angle brackets.
  std::string member;
  int role = kRoleEditor;      // kRoleEditor or kRoleReader
  bool publish = false;        // "Publish this list on the Web" checked first
  QRect place{};               // when not null, the list window goes there before the post
  std::string cell{};          // when not empty, typed into the first line's first column
};

// In app, whose only account is the sharing user's: a new blank list, the
// title typed, the member typed into the editors' or readers' edit, the
// publish box when asked, then Post; waits until the post is done and
// reported (a pop-up notice). After it: the list window is open and shown,
// the list is posted (the state's doc has the pair), and the server lists
// the member with the role. Answers the list; its pair is empty when a step
// failed.
SharedList MakeSharedList(App& app, const ListServerFixture& server, const ShareOptions& options);

// In app (the member's program, with an account on the same server): Get
// List by Reference with "#" and the pair, which fetches the list and opens
// its window. After it: the list's document is open with the pair and app
// is idle. False when it did not come.
bool GetSharedList(App& app, const SharedList& list);

// A list A posted straight to the server.
struct Posted {
  std::string title;
  std::string item;  // the one cell
  std::string ref;   // its reference name, may be empty
  std::string pair;  // "M…L…"
};
// A posts a list with B as an editor, one "Artikel" cell, and the
// reference name when not empty. Its pair is empty when the server took
// none.
Posted PostAsA(const ListServerFixture& server, const std::string& server_id,
               const std::string& title, const std::string& item, const std::string& ref);
// The owner's program (an account for ListServerFixture::kUserA) makes a
// list with the title, item in its first cell and B as an editor, and posts
// it (MakeSharedList); published, the list's reference name is the one the
// server gave its web address.
Posted OwnerPosts(App& owner, const ListServerFixture& server, const std::string& title,
                  const std::string& item, bool publish = false);
// The number of list windows in a state.
int ListFrames(const QJsonObject& state);

// The address in a member text ("Name <address>" or the address alone).
std::string AddressOf(const std::string& member);
// The open document of that pair in a state (empty when none).
QJsonObject FindDocByPair(const QJsonObject& state, const std::string& pair);
// The role the document's users give address (0 when not among them).
int RoleIn(const QJsonObject& doc, const std::string& address);
// The user element for address in the server's "list" element, the last
// one as the history's acts stand (nullptr when not there).
const qtest::XmlNode* ServerUser(const qtest::XmlNode& list, const std::string& address);
// Its role ("" when not there).
std::string ServerRole(const qtest::XmlNode& list, const std::string& address);

// The directory row of a title in a state, an empty object when none.
QJsonObject DirRow(const QJsonObject& state, const std::string& title);
// The HTML of the directory's Updates pane.
std::string UpdatesHtml(App& app);
// A click (twice: a double click, which opens the list) on the line of
// My Lists' grid that shows title; none fails the test.
void ClickDirRow(App& app, const std::string& title, bool twice = false);
// A field of the newest list window retyped: the window activated by the
// click as a window manager does, the field clicked, all of it chosen, the
// text typed (nothing: deleted). A field that does not take the keys fails
// the test.
void Retype(App& app, int control, const std::string& text);
// The texts of a document's rows, joined by tabs, one a row.
std::vector<std::string> RowTexts(const QJsonObject& doc);
// Types text into the Item cell of a new row below the newest list window's
// rows: a click there opens the cell editor, Return writes it; app idle
// after. A missing column or editor fails the test.
void TypeNewRow(App& app, const std::string& text);
// The tool bar's Post in the newest list window, waited on until its
// report (a pop-up notice or a box answered) and app is idle. False when
// it did not end.
bool PostByTool(App& app);

}  // namespace e2e

#endif  // QUARNEL_TESTS_E2E_SHARING_H_
