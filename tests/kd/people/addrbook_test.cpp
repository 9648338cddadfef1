// The user list, choosing list users through the books and the picker, and
// mail through xdg-email.
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/kd/people/KDAddrBook.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/people/UserList.h"
#include "client/kd/res/string_ids.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"
#include "platform/SettingsStore.h"
#include "tests/kd/people/addrbook_fixture.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/engine_services.h"

namespace {

// Checks the remembered user list, the choice of list users through the books and the picker, and
// the sending of mail. The user list tests work on lists of their own, while the book tests go
// through the process-wide list that AddrBookTest resets. Picker tests script the prompter: the
// handler finds the open dialog, edits its wells, queues its end and then shows it, and the
// resulting role changes are read from FakeList. Mail tests put a recording script first in PATH
// and compare the arguments it received.
std::string addresses(const CUserList& list) {
  std::string out;
  for (const UserSpec& u : list.users()) out += (out.empty() ? "" : " ") + u.format();
  return out;
}

// ------------------------------------------------------------ user list

TEST(UserList, AddMovesOrDropsTheOldest) {
  ensure_thread_record();
  CUserList list;
  // Fills the list to its limit of 250. Each Add goes to the front, so u250 is now first and u1
  // last.
  for (int i = 1; i <= 250; ++i)
    list.Add(UserSpec("u" + std::to_string(i) + "@example.com", ""));
  EXPECT_EQ(list.size(), 250);
  EXPECT_TRUE(list.dirty());
  // The 251st user pushes out the one at the back, u1, which leaves u2 in the last place.
  list.Add(UserSpec("new@example.com", "New"));
  EXPECT_EQ(list.size(), 250);
  EXPECT_EQ(list.at(0).address(), "new@example.com");
  EXPECT_EQ(list.Find(UserSpec("u1@example.com", "")), -1);  // the oldest went
  EXPECT_EQ(list.at(249).address(), "u2@example.com");

  // Again, in another case: to the front, with its first display name.
  list.Add(UserSpec("U7@Example.COM", "Other"));
  // The entry that moves is the stored one, so the address keeps its first spelling as well.
  EXPECT_EQ(list.at(0).address(), "u7@example.com");
  EXPECT_EQ(list.size(), 250);
  list.Add(UserSpec("NEW@example.com", "Changed"));
  EXPECT_EQ(list.at(0).name(), "New");
  list.Add(UserSpec("", "Nobody"));  // no address: nothing
  // Had the nameless address been added, it would now stand in front of "New".
  EXPECT_EQ(list.at(0).name(), "New");
  EXPECT_EQ(list.Find(UserSpec("", "")), -1);
  // Removal ignores case just as Add and Find do.
  list.Remove(UserSpec("new@EXAMPLE.com", ""));
  EXPECT_EQ(list.Find(UserSpec("new@example.com", "")), -1);
}

TEST(UserList, LoadKeepsDuplicatesAndSkipsWhatCannotBeAUser) {
  ensure_thread_record();
  TestDir dir;
  // The lines try a plain address, a named one, a duplicate with a CRLF ending, an empty line,
  // text without an address, a line that is far too long, a Latin-1 byte, and a last line without
  // a newline.
  dir.write("users.txt", "x@example.com\n"
                         "Ann Lee <ann@example.com>\n"
                         "ann@example.com\r\n"
                         "\n"
                         "not an address\n" +
                             std::string(2000, 'x') + "@example.com\n" +
                             "Ren\xe9 <rene@example.com>\n"  // an old 8-bit line
                             "bob@example.com");
  CUserList list;
  // Must be gone after Load, which replaces the contents and does not add to them.
  list.Add(UserSpec("stale@example.com", ""));
  list.Load(dir / "users.txt");
  EXPECT_FALSE(list.dirty());
  // Both entries for Ann survive, and the single byte E9 has become the UTF-8 pair C3 A9.
  EXPECT_EQ(addresses(list),
            "x@example.com Ann Lee <ann@example.com> ann@example.com "
            "Ren\xc3\xa9 <rene@example.com> bob@example.com");
  list.Add(UserSpec("ANN@example.com", ""));  // the first of the two moves
  EXPECT_EQ(list.at(0).name(), "Ann Lee");
  // The order is now Ann Lee, x, ann: the nameless duplicate stays behind at index 2.
  EXPECT_EQ(list.at(2).format(), "ann@example.com");

  ASSERT_TRUE(list.Save(dir / "users.txt"));
  EXPECT_FALSE(list.dirty());
  // The file is written in list order as UTF-8, with plain newlines and one after the last user
  // too.
  EXPECT_EQ(dir.read("users.txt"),
            "Ann Lee <ann@example.com>\nx@example.com\nann@example.com\n"
            "Ren\xc3\xa9 <rene@example.com>\nbob@example.com\n");

  // A missing file counts as an empty list; the five users from before do not remain.
  list.Load(dir / "missing.txt");
  EXPECT_EQ(list.size(), 0);
}

TEST(UserList, AFailedSaveKeepsTheFileAndTheFlag) {
  ensure_thread_record();
  // Starts from no error, so the code checked below can only come from the failed save.
  clear_errors();
  TestDir dir;
  // A folder where the file should be: no rename can replace it.
  dir.write("users.txt/keep", "old");
  CUserList list;
  list.Add(UserSpec("new@example.com", ""));
  EXPECT_FALSE(list.Save(dir / "users.txt"));
  // The flag stays up because the change is not yet on disk.
  EXPECT_TRUE(list.dirty());
  EXPECT_NE(last_error_code(), 0);
  EXPECT_EQ(dir.read("users.txt/keep"), "old");
  clear_errors();
}

// ------------------------------------------------------------ selection

TEST(AddrBook, RolesAndClasses) {
  ensure_thread_record();
  // Roles 2, 3 and 4 pair with recipient classes 1, 2 and 3, and each pair is tried in both
  // directions.
  struct Case { int role, cls; } cases[] = {{2, 1}, {3, 2}, {4, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(CKDAddrBook::roleidToMapi(c.role), c.cls);
    EXPECT_EQ(CKDAddrBook::mapiToRoleid(c.cls), c.role);
  }
  // The two directions treat unknown values differently: an unknown class gives 0, which callers
  // must test for, while a role without a class throws.
  EXPECT_EQ(CKDAddrBook::mapiToRoleid(7), 0);
  EXPECT_THROW(CKDAddrBook::roleidToMapi(1), demand_error);
}

TEST(AddrBook, SelectionPlan) {
  // The users as they stand before the choice. Each one is the subject of one rule, named by its
  // address.
  const std::vector<AddrBookUser> current = {
      {UserSpec("kept@x.com", "Kept"), kRoleManager},
      {UserSpec("moved@x.com", ""), kRoleEditor},
      {UserSpec("dropped@x.com", ""), kRoleReader},
      {UserSpec("group@x.com", "Team"), kRoleManager},
      {UserSpec("named@x.com", "Bob Ray"), kRoleReader},
  };
  const std::vector<ChosenEntry> chosen = {
      {kRecipTo, "Kept", "SMTP", "KEPT@x.com"},   // same role: untouched
      {kRecipTo, "", "SMTP", "moved@x.com"},      // role changed
      {kRecipCc, "Neu", "SMTP", "new@x.com"},     // new
      {kRecipTo, "Team", "MAPIPDL", "group@x.com"},  // refused, keeps its role
      {kRecipBcc, "Bob Ray", "", ""},             // no address: refused, kept
      {kRecipCc, "Fax", "FAX", "123"},            // not an Internet address
      {9, "Odd", "SMTP", "odd@x.com"},            // no role for the class
  };
  // The plan is computed from the two vectors alone, with no dialog or list involved, so every
  // rule can be checked here.
  const SelectionPlan plan = PlanSelection(current, chosen);
  std::string set;
  for (const AddrBookUser& u : plan.set)
    set += u.user.address() + "=" + std::to_string(u.role) + " ";
  // Changes come first, in the order chosen, then the users no longer chosen, with role 1. The
  // kept user matches despite the capitals and needs no call. The group and Bob Ray were refused
  // but still count as present, so they are not dropped.
  EXPECT_EQ(set, "moved@x.com=2 new@x.com=3 dropped@x.com=1 ");
  std::string refused;
  for (const auto& r : plan.refused) refused += r.entry.name + ":" + std::to_string(r.message_id) + " ";
  // Refusals follow the order of the choice, each with the id of its message. An entry without an
  // address and one with an unknown class share 199.
  EXPECT_EQ(refused, "Team:192 Bob Ray:199 Fax:195 Odd:199 ");
}

class BookChain : public AddrBookTest {
 protected:
  void SetUp() override {
    AddrBookTest::SetUp();
    // No address-book service answers here (its own test runs one).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

TEST_F(BookChain, TheBaseBookSelectsNothingAndTakesAnyAddress) {
  FakeList list;
  // Selecting through the base book fails with an error code set, and the list is not touched.
  EXPECT_EQ(BaseAddrBook().SelectUsers(nullptr, list, kRoleManager), -1);
  EXPECT_EQ(last_error_code(), kErrNoAddressBook);
  UserSpec typed("not an address at all", "");
  // Any text in the address field will do here, without a look at its form; only an entry with no
  // address at all fails.
  EXPECT_EQ(BaseAddrBook().CheckAddress(nullptr, typed), 0);
  UserSpec empty("", "Just a name");
  EXPECT_EQ(BaseAddrBook().CheckAddress(nullptr, empty), -1);
  EXPECT_TRUE(list.set_calls.empty());
}

// One switch for the desktop's book; the two older ones read as it until
// it is written. Off, or with no service, the picker offers the user list.
TEST_F(BookChain, TheDesktopBookSwitchAndItsOlderSettings) {
  struct Case {
    const char* mapi;  // nullptr: not in the settings
    const char* wab;
    const char* now;
    bool on;
  } cases[] = {
      {nullptr, nullptr, nullptr, true}, {"false", nullptr, nullptr, true},
      {"false", "false", nullptr, false}, {"true", "false", nullptr, true},
      {"false", "false", "true", true},  {"true", "true", "false", false},
  };
  for (const Case& c : cases) {
    // All three keys are removed first, so a case never sees what the one before it wrote.
    for (const char* key : {"EnableMAPIBook", "EnableWABBook", "EnableDesktopBook"})
      store->remove("Settings", key);
    if (c.mapi) config->set_bool("Settings", "EnableMAPIBook", std::string(c.mapi) == "true");
    if (c.wab) config->set_bool("Settings", "EnableWABBook", std::string(c.wab) == "true");
    if (c.now) config->set_bool("Settings", "EnableDesktopBook", std::string(c.now) == "true");
    // With the new key absent, the book is off only when both older keys are false; one missing
    // counts as on. Once written, the new key wins in both directions.
    EXPECT_EQ(DesktopBookEnabled(), c.on) << c.mapi << c.wab << c.now;
  }
  // On, but no session bus: the picker, with nothing said.
  theUserList().Add(UserSpec("zed@example.com", "Zed"));
  ScriptedPrompter script;
  // Starts at -1 so that a picker never found differs from one that is empty.
  int people = -1;
  // The dialog already exists and is filled when the prompter is asked, so its rows can be counted
  // without showing it.
  script.handle([&](const PromptRequest& r, const std::function<int()>&) {
    EXPECT_EQ(r.id, IDS_SELECT_USERS) << r.text;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<CKDUserPickerDlg*>(w)) people = d->people()->count();
    return IDCANCEL;
  });
  FakeList list;
  // The last case above left the switch off, so it is turned on again here.
  SetDesktopBookEnabled(true);
  // Returns 1 because the picker was cancelled. One person and one prompt show that the picker
  // took over with the user list alone and without an error box.
  EXPECT_EQ(AddrBookSelectUsers(nullptr, list, kRoleManager), 1);
  EXPECT_EQ(CurrentAddrBook(), &PickerAddrBook());
  EXPECT_EQ(people, 1);
  EXPECT_EQ(script.asked().size(), 1u);
}

TEST_F(BookChain, PickerWellsAreAppliedToTheList) {
  theUserList().Add(UserSpec("zed@example.com", "Zed"));
  FakeList list;
  list.users = {{UserSpec("m@example.com", "Mia"), kRoleManager},
                {UserSpec("r@example.com", ""), kRoleReader}};
  ScriptedPrompter script;
  int refusals = 0;
  std::string focused;
  // Answers both kinds of prompt in this test: the picker itself and the message about a typed
  // name without an address.
  script.handle([&](const PromptRequest& r, const std::function<int()>& show) {
    if (r.id == IDM_NO_ADDRESS) {
      ++refusals;
      // The typed name takes the place of $dispname$ in the catalog text that the fixture loaded.
      EXPECT_NE(r.text.find("<b>just a name</b>"), std::string::npos) << r.text;
      return IDOK;
    }
    EXPECT_EQ(r.id, IDS_SELECT_USERS);
    CKDUserPickerDlg* dlg = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<CKDUserPickerDlg*>(w)) dlg = d;
    if (dlg == nullptr) {
      // ASSERT cannot be used in a lambda that returns a value, so the failure is recorded and the
      // box cancelled by hand.
      ADD_FAILURE() << "no picker";
      return IDCANCEL;
    }
    // Each well starts with the users who hold its role, one per line, with a newline after the
    // last as well.
    EXPECT_EQ(dlg->well(kRoleManager)->toPlainText(), "Mia <m@example.com>\n");
    EXPECT_EQ(dlg->well(kRoleReader)->toPlainText(), "r@example.com\n");
    EXPECT_EQ(dlg->people()->count(), 1);
    // The reader is taken out, Zed picked as an editor, a name typed.
    dlg->well(kRoleReader)->setPlainText("just a name");
    dlg->people()->item(0)->setSelected(true);
    dlg->AddPicked(kRoleEditor);
    // Waits for the box's event loop, since the focus is only of interest once the box is up, and
    // then ends it with OK.
    QTimer::singleShot(0, dlg, [&, dlg] {
      if (QWidget* f = dlg->focusWidget()) focused = f->objectName().toStdString();
      dlg->EndDialog(IDOK);
    });
    return show();
  });
  EXPECT_EQ(AddrBookSelectUsers(nullptr, list, kRoleEditor), 0);
  EXPECT_EQ(CurrentAddrBook(), &PickerAddrBook());
  EXPECT_EQ(refusals, 1);
  // Zed is new as an editor (3) and the reader taken out of the well gets 1. Mia is unchanged and
  // the bare name was refused, so neither causes a call.
  EXPECT_EQ(list.set_calls,
            (std::vector<std::string>{"Zed <zed@example.com>=3", "r@example.com=1"}));
  EXPECT_EQ(theUserList().at(0).address(), "zed@example.com");
  EXPECT_EQ(focused, "editors");

  // Cancel changes nothing.
  script.handle([](const PromptRequest&, const std::function<int()>&) { return IDCANCEL; });
  // Forgets the calls of the first round, so that the cancelled one is judged by itself.
  list.set_calls.clear();
  EXPECT_EQ(AddrBookSelectUsers(nullptr, list, kRoleManager), 1);
  EXPECT_TRUE(list.set_calls.empty());
}

// A quoted display name may hold the separators: the wells keep it whole,
// so OK on them as they stand changes nobody; ";" outside quotes still
// separates two users on one line.
TEST_F(BookChain, PickerKeepsAQuotedNameWithASeparatorWhole) {
  FakeList list;
  // The name holds a comma, a semicolon and typographic quotes. The editors' well is never edited,
  // so this user must come back from its text unchanged.
  list.users = {{UserSpec("b@example.com", "Борис “B”, Иванов; 李"), kRoleEditor}};
  ScriptedPrompter script;
  script.handle([&](const PromptRequest& r, const std::function<int()>& show) {
    EXPECT_EQ(r.id, IDS_SELECT_USERS) << r.text;
    // An unexpected message is answered at once, so the test fails and does not wait on a box.
    if (r.id != IDS_SELECT_USERS) return IDOK;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<CKDUserPickerDlg*>(w)) {
        // One line, two users: the first semicolon separates them, while the one inside the quotes
        // belongs to the name.
        d->well(kRoleReader)->setPlainText("x@example.com; \"Y; Z\" <y@example.com>");
        QTimer::singleShot(0, d, [d] { d->EndDialog(IDOK); });
      }
    }
    return show();
  });
  EXPECT_EQ(AddrBookSelectUsers(nullptr, list, kRoleEditor), 0);
  EXPECT_EQ(list.set_calls,
            (std::vector<std::string>{"x@example.com=4", "\"Y; Z\" <y@example.com>=4"}));
}

TEST_F(BookChain, PickerChecksAndCompletesAddresses) {
  theUserList().Add(UserSpec("anne@example.com", ""));
  theUserList().Add(UserSpec("anna@example.com", "Anna Berg"));
  ScriptedPrompter script;
  script.answer(IDM_NO_ADDRESS, IDOK);
  // A full name or a beginning that fits one entry is completed, without regard to case. For "ann"
  // the nameless entry counts by its address, so two fit and none is taken. A complete address not
  // on the list passes as typed.
  struct Case {
    UserSpec typed;
    int result;
    std::string after;
  } cases[] = {
      {UserSpec("", "anna berg"), 0, "Anna Berg <anna@example.com>"},  // a name
      {UserSpec("ANNE@example.com", ""), 0, "anne@example.com"},
      {UserSpec("", "anna b"), 0, "Anna Berg <anna@example.com>"},     // one begins so
      {UserSpec("", "ann"), -1, "ann"},                                 // two do
      {UserSpec("other@example.com", "O"), 0, "O <other@example.com>"},
      {UserSpec("", ""), -1, ""},
  };
  for (const Case& c : cases) {
    // A copy, because the check fills in the user it is given.
    UserSpec user = c.typed;
    EXPECT_EQ(AddrBookCheckAddress(nullptr, user), c.result) << c.after;
    EXPECT_EQ(user.address().empty() ? user.name() : user.format(), c.after);
  }
  EXPECT_EQ(script.asked().size(), 2u);  // each refusal said so
}

// ------------------------------------------------------------------ mail

class Mail : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    clear_errors();
    // A stand-in xdg-email that records its arguments, one per NUL.
    dir.write("bin/xdg-email",
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$MAIL_ARGS\"\n"
              "exit ${MAIL_EXIT:-0}\n");
    ::chmod((dir / "bin/xdg-email").c_str(), 0700);
    // Copied into a string at once, since the pointer from getenv need not survive the setenv that
    // follows.
    old_path = ::getenv("PATH");
    ::setenv("PATH", (dir / "bin:" + old_path).c_str(), 1);
    ::setenv("MAIL_ARGS", (dir / "args").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path.c_str(), 1);
    ::unsetenv("MAIL_EXIT");
    clear_errors();
  }
  // Splits the recording at its NUL bytes. The script ends every argument with one, so "a", NUL,
  // "b", NUL gives two entries, and an argument holding spaces or newlines stays in one piece.
  std::vector<std::string> args() {
    std::vector<std::string> out;
    const std::string all = dir.read("args");
    std::size_t pos = 0;
    for (std::size_t end; (end = all.find('\0', pos)) != std::string::npos; pos = end + 1)
      out.push_back(all.substr(pos, end - pos));
    return out;
  }
  TestDir dir;
  std::string old_path;
};

TEST_F(Mail, TextsReachTheMailProgramUnchanged) {
  CMapiMail mail;
  mail.to = {"a@example.com", "b@example.com"};
  mail.cc = {"c@example.com"};
  mail.bcc = {"d@example.com"};
  // Quotes, a semicolon, a command substitution and backticks: a shell between the session and the
  // mail program would alter or run them.
  mail.subject = "Log \"today\"; $(rm -rf ~) `id`";
  mail.text = "line one\nline 'two' & $HOME; done";
  mail.attachments = {dir / "a log.txt"};
  CMapiSession session;
  ASSERT_TRUE(session.SendMail(mail));
  EXPECT_EQ(session.GetLastError(), 0);
  // Options come first and the To addresses last, without an option of their own. The file name
  // with a space arrives as one argument.
  EXPECT_EQ(args(), (std::vector<std::string>{
                        "--utf8", "--cc", "c@example.com", "--bcc", "d@example.com",
                        "--subject", mail.subject, "--body", mail.text, "--attach",
                        dir / "a log.txt", "a@example.com", "b@example.com"}));
}

TEST_F(Mail, FailuresAndRefusedAddresses) {
  CMapiMail mail;
  mail.to = {"a@example.com"};
  // The script's exit status and the error code expected for it. The session itself reports the
  // raw status, the error record the translated code.
  struct Case { const char* exit; int error; } cases[] = {{"3", 1601}, {"4", 1602}};
  for (const Case& c : cases) {
    // Clears the code of the previous round, so each case must set its own.
    clear_errors();
    ::setenv("MAIL_EXIT", c.exit, 1);
    CMapiSession session;
    EXPECT_FALSE(session.SendMail(mail));
    EXPECT_EQ(last_error_code(), c.error);
    EXPECT_EQ(session.GetLastError(), std::stoi(c.exit));
  }
  ::unsetenv("MAIL_EXIT");
  // What would become an option or a header of the mailto: link never runs.
  for (const char* bad : {"--help", "a@example.com?attach=/etc/passwd", "x"}) {
    clear_errors();
    // Removes the recording of earlier runs; if the file exists afterwards, the mail program was
    // started.
    std::remove((dir / "args").c_str());
    CMapiMail m;
    m.to = {bad};
    CMapiSession session;
    EXPECT_FALSE(session.SendMail(m)) << bad;
    // The same code as for exit status 4, though here it is set without running anything.
    EXPECT_EQ(last_error_code(), 1602);
    EXPECT_FALSE(std::ifstream(dir / "args").good()) << bad;
  }
}

}  // namespace
