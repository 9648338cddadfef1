// What the directory and list pages decide, on real documents without
// windows: the Updates report, address splitting and how typed addresses
// change the users, the visitor levels, the publishing texts and the
// invitation; and the message-text and web-name dialogs worked with QTest
// events. Boxes are answered through the prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/DTSet.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/MList.h"
#include "core/ElementTree.h"
#include "client/kd/people/KDAddrBook.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/people/UserList.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDPageDialogs.h"
#include "client/kd/docs/PageRules.h"
#include "client/kd/res/string_ids.h"
#include "client/kd/res/string_ids_pages.h"
#include "client/kd/res/strings.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/SettingsStore.h"
#include "tests/kd/docs/page_fixture.h"
#include "tests/kd/thread_support.h"

namespace {

using engine_test::slurp;
using engine_test::spit;
using listpages::Levels;

// Adds two shorthands to the page fixture. The tests call the decision functions of listpages and
// dirpages directly on a document and then look at three things: what the call returned, what the
// document now holds, and which boxes the prompter was asked to show. A box a test expects is
// answered before the call that raises it.
class PageRules : public qtest::PageFixture {
 protected:
  std::unique_ptr<CKDListDoc> new_doc(const std::string& title) { return make_new_doc(title); }
  // The number goes into both the file name and the list id (11 gives posted11.qns and L11), so
  // two posted documents of one test need different numbers. No extra acts are passed, so the
  // account's user is the only user in the history.
  std::unique_ptr<CKDListDoc> posted_doc(int n, const std::string& role) {
    return make_posted_doc(n, role);
  }
};

// ------------------------------------------------------------ users

TEST(NextEntry, SplitsAtUnquotedSeparatorsAndTrims) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  };
  // Each separator ends an entry, even a blank one, so "  ;  ," gives two empty entries, while
  // nothing after the last separator means no further entry: "a@x;" gives one. The comma in "Doe,
  // J" stands inside double quotes and does not split. Quotes stay part of the entry.
  const Case cases[] = {
      {"a@x; b@y", {"a@x", "b@y"}},
      {"\"Doe, J\" <j@x>, k@x", {"\"Doe, J\" <j@x>", "k@x"}},
      {"  ;  ,", {"", ""}},
      {"'x@y'", {"'x@y'"}},
      {"a@x;", {"a@x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text;
    std::vector<std::string> got;
    // NextEntry moves pos past the entry and its separator. The loop ends only because each call
    // does so.
    for (std::size_t pos = 0; pos < text.size();) got.push_back(listpages::NextEntry(text, pos));
    EXPECT_EQ(got, c.entries);
    // Called with the position already at the end, it must give an empty entry and not read on.
    std::size_t end = text.size();
    EXPECT_EQ(listpages::NextEntry(text, end), "");
  }
}

// The typed text stands for the whole set of users with that role: an address that is new in it
// gains the role, and one missing from it loses the role. The steps build on each other, so the
// document left by one call is the starting point of the next. Commas and semicolons both
// separate, and single quotes around an entry are ignored.
TEST_F(PageRules, TypedAddressesSetAndRemoveUsersOfTheRole) {
  auto doc = new_doc("Shared");
  EXPECT_TRUE(listpages::ApplyAddresses(*doc, nullptr, "ann@example.com; \"Doe, Bob\" <bob@example.com>",
                                        role_reader));
  // The text read back has the form that was typed, so an unchanged field can be applied again
  // without making a change.
  EXPECT_EQ(listpages::RoleText(*doc, role_reader), "ann@example.com; \"Doe, Bob\" <bob@example.com>");
  // Applying addresses also enters them in the shared user list, which the fixture has emptied;
  // that is why the count is exactly two.
  EXPECT_EQ(theUserList().size(), 2);
  EXPECT_EQ(theUserList().at(0).address(), "bob@example.com");  // most recent first

  // The same text again changes nothing; one dropped loses its role.
  EXPECT_FALSE(listpages::ApplyAddresses(*doc, nullptr, "ann@example.com, '\"Doe, Bob\" <bob@example.com>'",
                                         role_reader));
  EXPECT_TRUE(listpages::ApplyAddresses(*doc, nullptr, "ann@example.com", role_reader));
  EXPECT_EQ(role_of(*doc, "ann@example.com"), role_reader);
  // Only the role is checked, not whether the user is still in the list: role_of gives 0 for an
  // address it cannot find.
  EXPECT_NE(role_of(*doc, "bob@example.com"), role_reader);
  EXPECT_EQ(listpages::RoleText(*doc, role_reader), "ann@example.com");

  // A case-only change keeps the user as they are.
  const int acts = doc->list()->count_acts();
  // The result and the number of acts are checked apart, since a false result alone would not show
  // that nothing was written to the list.
  EXPECT_FALSE(listpages::ApplyAddresses(*doc, nullptr, "ANN@Example.com", role_reader));
  EXPECT_EQ(doc->list()->count_acts(), acts);
  EXPECT_EQ(listpages::RoleText(*doc, role_reader), "ann@example.com");

  // An entry that is no address gets one box; the others still apply.
  prompter.answer(kBoxNoParseAddress, IDOK);
  EXPECT_TRUE(listpages::ApplyAddresses(*doc, nullptr, "ann@example.com; <b>bad@; carl@example.com",
                                        role_reader));
  // The prompter was not cleared in this test, so a single id also shows that none of the earlier
  // calls asked anything.
  EXPECT_EQ(asked_ids(), std::vector<int>{kBoxNoParseAddress});
  // The box text holds the typed entry escaped, so <b> appears in it as &lt;b&gt; and is not taken
  // as markup.
  EXPECT_NE(prompter.asked()[0].text.find("&lt;b&gt;bad@"), std::string::npos) << prompter.asked()[0].text;
  EXPECT_EQ(listpages::RoleText(*doc, role_reader), "ann@example.com; carl@example.com");
}

TEST_F(PageRules, ANameAloneIsCompletedThroughTheAddressBook) {
  CloseAddrBook();
  // The name must be in the user list before it is typed, because the typed text carries no
  // address and the completion has to find one.
  theUserList().Add(UserSpec("zed@example.com", "Zed Zimmer"));
  auto doc = new_doc("Names");
  EXPECT_TRUE(listpages::ApplyAddresses(*doc, nullptr, "Zed Zimmer", role_editor));
  // The name is written without quotes here, unlike "Doe, Bob" in the test above, which contains a
  // comma.
  EXPECT_EQ(listpages::RoleText(*doc, role_editor), "Zed Zimmer <zed@example.com>");

  // A name the book cannot complete: its refusal, then ours; nothing set.
  prompter.answer(IDM_NO_ADDRESS, IDOK).answer(kBoxCantResolveAddress, IDOK);
  // The result is true although the role text below stays the same, so true does not prove that a
  // user was added.
  EXPECT_TRUE(listpages::ApplyAddresses(*doc, nullptr, "Zed Zimmer; Nobody \"Known\"", role_editor));
  // One entry that cannot be completed raises two boxes, and their order is part of the check.
  EXPECT_EQ(asked_ids(), (std::vector<int>{IDM_NO_ADDRESS, kBoxCantResolveAddress}));
  // The entry was typed as Nobody "Known"; the box names it without the double quotes.
  EXPECT_NE(prompter.asked()[1].text.find("Nobody Known"), std::string::npos) << prompter.asked()[1].text;
  EXPECT_EQ(listpages::RoleText(*doc, role_editor), "Zed Zimmer <zed@example.com>");
}

TEST_F(PageRules, RemovingYourselfAsksAndNoKeepsYouAManager) {
  auto doc = posted_doc(5, "manager");
  // The rest makes sense only if the account's user starts as the sole manager, so both conditions
  // stop the test when they fail.
  ASSERT_EQ(doc->GetMyRole(), role_manager);
  ASSERT_EQ(listpages::RoleText(*doc, role_manager), "me@example.com");
  // No comes first, because after it the user is still a manager and can be made the sole one
  // again for the second round.
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    // Drops the box recorded in the round before, so that asked_ids() below holds this round's box
    // alone.
    prompter.clear();
    prompter.answer(IDW_REMOVE_SELF, answer);
    EXPECT_TRUE(listpages::ApplyAddresses(*doc, nullptr, "boss@example.com", role_manager));
    EXPECT_EQ(asked_ids(), std::vector<int>{IDW_REMOVE_SELF});
    // The title placeholder must have been filled in before the box was shown.
    EXPECT_EQ(prompter.asked()[0].text.find("$title$"), std::string::npos);
    // Both sides are booleans: the user is still a manager exactly when the answer was No.
    EXPECT_EQ(role_of(*doc, "me@example.com") == role_manager, answer == IDNO);
    EXPECT_EQ(role_of(*doc, "boss@example.com"), role_manager);
    if (answer == IDNO) listpages::ApplyAddresses(*doc, nullptr, "me@example.com", role_manager);
  }
}

TEST_F(PageRules, OnlyAManagerEditsUsersAndOnlyAManagerOrDebugModePublishing) {
  auto manager = posted_doc(6, "manager");
  auto editor = posted_doc(7, "editor");
  auto reader = posted_doc(8, "reader");
  EXPECT_TRUE(listpages::CanEditUsers(*manager));
  EXPECT_TRUE(listpages::CanEditPublishing(*manager));
  for (CKDListDoc* doc : {editor.get(), reader.get()}) {
    EXPECT_FALSE(listpages::CanEditUsers(*doc));
    EXPECT_FALSE(listpages::CanEditPublishing(*doc));
  }
  // Debug mode opens the publishing page even to a reader, but it does not touch the right to edit
  // users.
  config_ptr->set_bool("Settings", "DebugMode", true);
  EXPECT_TRUE(listpages::CanEditPublishing(*reader));
  EXPECT_FALSE(listpages::CanEditUsers(*reader));
  // A list not posted yet is the user's own.
  EXPECT_TRUE(listpages::CanEditUsers(*new_doc("Mine")));
}

TEST_F(PageRules, CandidatesBeginWithTheTypedTextIgnoringCase) {
  // A list of its own, so the order of the candidates depends only on the three additions below.
  CUserList users;
  users.Load(root + "/none.txt");
  users.Add(UserSpec("ann@example.com", "Ann Arbor"));
  users.Add(UserSpec("bob@example.com", ""));
  users.Add(UserSpec("andy@example.com", "Andy"));
  // Andy comes before Ann because the entry added last is listed first. The last argument is the
  // largest number of candidates wanted.
  EXPECT_EQ(listpages::UserCandidates(users, "AN", 5),
            (std::vector<std::string>{"Andy <andy@example.com>", "Ann Arbor <ann@example.com>"}));
  // The typed text may run over the blank into the surname: "ann a" still begins "Ann Arbor".
  EXPECT_EQ(listpages::UserCandidates(users, "ann a", 5),
            (std::vector<std::string>{"Ann Arbor <ann@example.com>"}));
  // Empty text matches all three users, and the limit cuts the result to two.
  EXPECT_EQ(listpages::UserCandidates(users, "", 2).size(), 2u);
  EXPECT_TRUE(listpages::UserCandidates(users, "x", 5).empty());
}

// ------------------------------------------------------------ visitors

TEST(Levels, StayOrderedWithTheChangedOneStanding) {
  // The level being changed is named by right; before already holds its new value, and after is
  // what the other two must become around it.
  struct Case {
    Levels before;
    int right;
    Levels after;
  };
  // The rule kept is read >= edit >= manage, with the changed level fixed and the others moved
  // just far enough. In the last case read stands at 2, so edit and manage come down from 3 to 2.
  // In the fourth, manage stands at 1, so read and edit rise from 0 to 1.
  const Case cases[] = {
      {{0, 3, 0}, listpages::kEdit, {3, 3, 0}},    // EDIT allow raises READ
      {{0, 3, 1}, listpages::kRead, {0, 0, 0}},    // READ back to no lowers both
      {{1, 1, 0}, listpages::kManage, {1, 1, 0}},
      {{0, 0, 1}, listpages::kManage, {1, 1, 1}},  // MANAGE raises both
      {{3, 3, 1}, listpages::kEdit, {3, 3, 1}},
      {{3, 0, 1}, listpages::kEdit, {3, 0, 0}},    // EDIT lowers MANAGE
      {{2, 3, 3}, listpages::kRead, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    Levels got = listpages::OrderLevels(c.before, c.right);
    EXPECT_EQ(got, c.after) << c.before.read << c.before.edit << c.before.manage << " " << c.right;
  }
  // Taking read back to 0 pulls the other levels to 0 as well, and a list with all three at 0 does
  // not count as published.
  EXPECT_FALSE(listpages::IsPublished(listpages::OrderLevels({0, 3, 1}, listpages::kRead)));
  // A manage level alone is enough to count as published, even with read at 0.
  EXPECT_TRUE(listpages::IsPublished({0, 0, 1}));
  EXPECT_EQ(listpages::PublishLevels(true), (Levels{3, 1, 0}));
  EXPECT_EQ(listpages::PublishLevels(false), (Levels{0, 0, 0}));
  // Numbers outside 0 to 3 fall back to DENY on either side instead of reaching past the names.
  EXPECT_STREQ(listpages::LevelName(-1), "DENY");
  EXPECT_STREQ(listpages::LevelName(4), "DENY");
  EXPECT_STREQ(listpages::LevelName(2), "IDENTIFY");
}

TEST_F(PageRules, CommitPermissionsWritesOnlyTheChangedLevelsAsOneChange) {
  auto doc = new_doc("Visitors");
  // A new list already has all three levels at 0, so committing zeros writes no act and reports no
  // change.
  EXPECT_FALSE(listpages::CommitPermissions(*doc, {0, 0, 0}));
  const int before = doc->list()->count_acts();
  EXPECT_TRUE(listpages::CommitPermissions(*doc, listpages::PublishLevels(true)));
  // Read goes from 0 to 3 and edit from 0 to 1, yet both go into a single act.
  EXPECT_EQ(doc->list()->count_acts(), before + 1);
  EXPECT_EQ(listpages::DocLevels(*doc), (Levels{3, 1, 0}));
  EXPECT_TRUE(listpages::CommitPermissions(*doc, {3, 2, 0}));
  // The last act holds -1 for the levels it left.
  const MUpdate* working = doc->list()->get_working_update();
  ASSERT_NE(working, nullptr);
  // Acts are appended, so the latest commit is the last one of the working update.
  const MAct* act = working->act(working->count_acts() - 1);
  // The type has to be certain here, because the static_cast below checks nothing.
  ASSERT_EQ(act->get_type(), act_visitor);
  auto* v = static_cast<const MActVisitor*>(act);
  EXPECT_EQ(v->read(), -1);
  // Only edit differs from the levels committed before, {3, 1, 0} against {3, 2, 0}, so it is the
  // only level with a value.
  EXPECT_EQ(v->edit(), 2);
  EXPECT_EQ(v->manage(), -1);
  EXPECT_FALSE(listpages::CommitPermissions(*doc, {3, 2, 0}));
}

TEST_F(PageRules, PermissionTextExplainsTheLevelOrNothing) {
  // Short texts replace the shipped ones so that the results can be written out in full. set_entry
  // ends each text with a newline, which is why the expected strings have one inside the brackets
  // and one after them.
  set_entry("VPERM_FRAME", "[$perm$]");
  set_entry("VPERM_EMPTY", "(none)");
  set_entry("VPERM_ALLOW_EDIT", "anyone edits");
  set_entry("VPERM_DENY_READ", "nobody reads");
  // The level and the right together choose the entry: level 3 of edit leads to VPERM_ALLOW_EDIT,
  // which is then placed in the frame.
  EXPECT_EQ(listpages::PermissionText(listpages::kEdit, 3, true), "[anyone edits\n]\n");
  // A level below or above the range uses the DENY entry of the same right.
  EXPECT_EQ(listpages::PermissionText(listpages::kRead, -1, true), "[nobody reads\n]\n");
  EXPECT_EQ(listpages::PermissionText(listpages::kRead, 9, true), "[nobody reads\n]\n");
  // With the last argument false the level no longer matters; even a valid 3 gives the empty text.
  EXPECT_EQ(listpages::PermissionText(listpages::kEdit, 3, false), "(none)\n");
  // A right that does not exist gives the empty text as well, with no lookup of a level entry
  // showing through.
  EXPECT_EQ(listpages::PermissionText(-1, 0, true), "(none)\n");
}

TEST_F(PageRules, WebLinksShowTheAddressItsStateAndTheManagersLink) {
  // The angle brackets and the bar mark where the address part and the link part begin and end, so
  // a piece in the wrong place shows in the comparison.
  set_entry("WEB_ADDRESS_MSG", "<$weblink$|$fnlinks$>");
  set_entry("WEB_REF_LINK", "<a href=\"$href$\">$weburl$</a>");
  set_entry("WEBURL_CHANGED", "+changed");
  set_entry("WEBURL_PRIVATE", "+private");
  set_entry("WEB_FN_LINKS", "fn");
  set_entry("WEB_CN_LINK", "cn");
  set_entry("WEB_WAITING_POST", "waiting $ref$");
  set_entry("WEB_NO_LINK", "nolink");
  // Takes out the newline that set_entry puts after every text, so that the expected strings can
  // stay on one line.
  auto strip = [](std::string s) {
    std::erase(s, '\n');
    return s;
  };

  auto manager = posted_doc(11, "manager");
  // No visitor level has been set yet, hence the private mark. A manager gets both links, fn and
  // cn.
  EXPECT_EQ(strip(listpages::WebLinksText(*manager)),
            "<<a href=\"https://lists.example.com/l/Groceries\">https://lists.example.com/l/Groceries</a>"
            "+private|fn&nbsp;|&nbsp;cn>");
  // With a read level above 0 the private mark must disappear from the next text.
  manager->SetVisitorAccess(3, 0, 0);
  // A web name with a blank is refused; the next line sets an accepted one.
  EXPECT_FALSE(manager->SetReference("New Name"));
  ASSERT_TRUE(manager->SetReference("NewName"));
  // The new name replaces the last part of this address, Groceries, and brings the changed mark.
  // The odd characters test two escapings: in the href < becomes %3C and & becomes &amp;, while
  // the visible text has &lt; and &amp;.
  manager->list()->set_weburl("https://lists.example.com/a<&>b/Groceries");
  EXPECT_EQ(strip(listpages::WebLinksText(*manager)),
            "<<a href=\"https://lists.example.com/a%3C&amp;%3Eb/NewName\">"
            "https://lists.example.com/a&lt;&amp;&gt;b/NewName</a>+changed|fn&nbsp;|&nbsp;cn>");

  auto editor = posted_doc(12, "editor");
  // Read level 1 is enough to lose the private mark. An editor is offered only the fn link.
  editor->SetVisitorAccess(1, 0, 0);
  EXPECT_EQ(strip(listpages::WebLinksText(*editor)),
            "<<a href=\"https://lists.example.com/l/Groceries\">https://lists.example.com/l/Groceries</a>|fn>");
  // An address that is not a web address is shown as plain text, without an anchor.
  editor->list()->set_weburl("ftp://files.example.com/l/Groceries");
  EXPECT_EQ(strip(listpages::WebLinksText(*editor)), "<ftp://files.example.com/l/Groceries|fn>");

  auto local = new_doc("Local");
  // Without a web address or a web name there is nothing to show but the no-link text. The cn link
  // is there because an unposted list is the user's own.
  EXPECT_EQ(strip(listpages::WebLinksText(*local)), "<nolink|cn>");
  // Once a web name is chosen, the waiting text takes the place of the no-link text and shows that
  // name.
  ASSERT_TRUE(local->SetReference("Mine-Yours"));
  set_entry("WEB_WAITING_POST", "waiting <b>$ref$</b>");
  EXPECT_EQ(strip(listpages::WebLinksText(*local)), "<waiting <b>Mine-Yours</b>|cn>");
}

TEST_F(PageRules, TheInvitationFillsTheTemplateOrReportsItMissing) {
  auto doc = posted_doc(13, "manager");
  // The %s in the setting is replaced by a language code, 0409 here, which the box text below must
  // name.
  config_ptr->set_string("Settings", "InviteMsgFile", root + "/invite-%s.txt");
  prompter.answer(kErrNoInviteTemplate, IDOK);
  // The template has not been written yet, so the invitation is empty and the user is told which
  // file was sought.
  EXPECT_EQ(listpages::ComposeInvitation(*doc, {3, 1, 0}, nullptr), "");
  ASSERT_EQ(asked_ids(), std::vector<int>{kErrNoInviteTemplate});
  EXPECT_NE(prompter.asked()[0].text.find("invite-0409.txt"), std::string::npos);
  // The failure was reported by the box and must not also remain among the thread's errors.
  EXPECT_TRUE(thread_errors().empty());

  // A line starting with a dot opens a section. $permissions$ in MAIN is filled from the section
  // named after the read and edit levels: 3 and 1 choose READ_ALLOW_EDIT_APPLY.
  spit(root + "/invite-0409.txt",
       ".MAIN\nDear friend, the list \"$title$\" at $weburl$ is open.\n\n$permissions$\n"
       "From $yourname$\n.READ_ALLOW_EDIT_APPLY\nRead it; ask to edit.\n.READ_DENY_EDIT_DENY\nPrivate.\n");
  // The first line breaks after 21 characters, since "Groceries" with its quotes would bring it to
  // 33. The address has 37 and cannot be broken, so it stands alone. A single line break in the
  // template counts as a blank, which joins the last two sentences to 29 characters; the empty
  // line stays.
  config_ptr->set_int("Settings", "MsgWrapWidth", 30);
  EXPECT_EQ(listpages::ComposeInvitation(*doc, {3, 1, 0}, nullptr),
            "Dear friend, the list\n\"Groceries\" at\nhttps://lists.example.com/l/Groceries\nis open.\n\n"
            "Read it; ask to edit. From Me");
  // A level outside 0..3 reads as DENY.
  EXPECT_NE(listpages::ComposeInvitation(*doc, {-1, 7, 0}, nullptr).find("Private."), std::string::npos);
}

TEST_F(PageRules, TheShippedTemplateHasEveryLevelPair) {
  CTextCatalog invite;
  // Loaded from the source data directory and not from the test's own folder, so that the
  // delivered file itself is checked.
  ASSERT_TRUE(invite.Load(std::string(QUARNEL_SOURCE_DATA_DIR) + "/userstart/invitemsg-%s.txt"));
  EXPECT_TRUE(invite.Has("MAIN"));
  // The key is built from two levels, so all 16 pairs need a section; a gap would show only when a
  // list with that pair is announced.
  for (int r = 0; r < 4; ++r)
    for (int e = 0; e < 4; ++e)
      EXPECT_TRUE(invite.Has(std::string("READ_") + listpages::LevelName(r) + "_EDIT_" +
                             listpages::LevelName(e)))
          << r << e;
  // Keys used by name in the page code are listed by hand, so a page that uses a new one needs it
  // added here.
  for (const char* key : {"DPMYLISTS", "UPDATES_REPORT", "UPDATES_ERRORS", "UPDATES_ERROR_ROW",
                          "UPDATES_LIST_ROW", "UPDATES_NOUPDATES_ROW", "USERS_MSG", "USERS_MSG_NO",
                          "VISITORS_MSG", "VISITORS_MSG_NO", "VPERM_FRAME", "VPERM_EMPTY",
                          "WEB_ADDRESS_MSG", "WEB_REF_LINK", "WEBURL_CHANGED", "WEBURL_PRIVATE",
                          "WEB_FN_LINKS", "WEB_CN_LINK", "WEB_WAITING_POST", "WEB_NO_LINK",
                          "WEBURL_COPIED", "WEBMSG_COPIED", "NOPARSEADDRESS", "CANTRESADDRESS",
                          "REMOVESELF_QUESTION", "REFCHANGE_EXPL"})
    EXPECT_TRUE(theSysCatalog().Has(key)) << key;
  // Four levels by three rights make 12 entries.
  for (int r = 0; r < 4; ++r)
    for (int right = 0; right < 3; ++right)
      EXPECT_TRUE(theSysCatalog().Has(std::string("VPERM_") + listpages::LevelName(r) + "_" +
                                      listpages::RightName(right)));
}

// ------------------------------------------------------------ updates

class UpdatesReport : public PageRules {
 protected:
  // The base set-up must run first, because it starts the desktop that the catalog entries and the
  // document rely on. The short texts give each part of the report a letter and brackets, so the
  // tests can compare it whole.
  void SetUp() override {
    PageRules::SetUp();
    set_entry("UPDATES_REPORT", "E[$errors$] C[$checked$] A[$account$] N[$currows$] O[$oldrows$]");
    set_entry("UPDATES_LIST_ROW", "{$status$ $updater$: $title$ $openct$}");
    set_entry("UPDATES_NOUPDATES_ROW", "none");
    set_entry("UPDATES_ERRORS", "$errnoun$:$errrows$");
    set_entry("UPDATES_ERROR_ROW", "<$errmsg$/$expl$>");
    set_entry("ERROR_EXPL", "($expl$)");
    dirdoc = std::make_unique<CKDDirDoc>(docs_app());
  }
  // The document has to go before the base tear-down, which destroys the application it was made
  // with. The check covers a set-up that ended before the document was made.
  void TearDown() override {
    if (dirdoc) dirdoc->DeleteContents();
    dirdoc.reset();
    PageRules::TearDown();
  }
  // The number is the list's id and also makes its update n seconds older than its check. Among
  // lists of the same check, a lower number is therefore the more recent update and comes first.
  void add(int n, const std::string& title, bool is_new, int64_t checked, int openct,
           const std::string& updater = "ann@example.com") {
    auto s = std::make_unique<ListSummary>();
    s->server_id = ID(1);
    s->list_id = ID(static_cast<uint32_t>(n));
    s->account_id = 1;
    s->title = title;
    s->is_new = is_new;
    s->checked = UTCtime(checked);
    s->open_count = openct;
    s->updater = updater;
    s->updated = UTCtime(checked - n);
    dir().add_summary(std::move(s));
  }
  std::string report() {
    std::string text = dirpages::UpdatesReport(*dirdoc);
    std::erase(text, '\n');
    return text;
  }
  // Works only while account 1 exists; the result of the lookup is not checked.
  Account& work() { return *accounts->find_account(1); }

  std::unique_ptr<CKDDirDoc> dirdoc;
};

TEST_F(UpdatesReport, NeverCheckedShowsOnlyTheHint) {
  ASSERT_TRUE(dirdoc->OnNewDocument());
  // A new list is present on purpose: as long as the account has no check time, its row must not
  // appear.
  add(1, "A", true, 1000, 0);
  EXPECT_EQ(report(), LoadString(IDS_UPDATES_NEVER_CHECKED));
  // With no account left there is no check time to report either, and the hint stays.
  accounts->drop_account(1);
  EXPECT_EQ(report(), LoadString(IDS_UPDATES_NEVER_CHECKED));
}

TEST_F(UpdatesReport, SplitsCurrentAndOlderRowsAndNamesTheAccountOfSeveral) {
  const int64_t now = 1'200'000'000;
  // The account's check time decides the split: lists checked at that very time are current, and
  // earlier ones are older.
  work().checked = UTCtime(now);
  // An open count of 0 gives "New from"; a list opened before, like the next one with 3, gives
  // "Updated by".
  add(1, "New <b>one</b>", true, now, 0);
  add(2, "Opened", true, now, 3, "bob@example.com");
  add(3, "Older", true, now - 100, 1);
  // Not marked as new, so it must appear in neither group although it was checked at the same
  // time.
  add(4, "Seen", false, now, 1);
  ASSERT_TRUE(dirdoc->OnNewDocument());
  // Made by the same maker as the report's text, so the comparison does not depend on the time
  // zone or the date format.
  std::string checked = maker_from_typecode(tc_timepoint)->make_str(TValTimepoint(now));
  // Newest check first, then the newest update.
  EXPECT_EQ(report(), "E[] C[" + checked + "] A[] N[{New from ann@example.com: New &lt;b&gt;one&lt;/b&gt; 0}"
                      "{Updated by bob@example.com: Opened 3}] "
                      "O[{Updated by ann@example.com: Older 1}]");

  auto second = std::make_unique<Account>();
  second->name = "Home & <garden>";
  // This check is 50 seconds later and becomes the newest. The lists found before no longer belong
  // to it, so they all move to the older rows, and the account is named because there are now two.
  second->checked = UTCtime(now + 50);
  accounts->add_new_account(std::move(second));
  // The newest check found nothing of its own.
  EXPECT_NE(report().find("A[(Home &amp; &lt;garden&gt;)] N[none] O[{New from ann"), std::string::npos)
      << report();
}

TEST_F(UpdatesReport, TheSentenceOfTheLastCheckHasNoStrayBlank) {
  set_entry("UPDATES_REPORT", "<P>The last check for updates was <b>$checked$</b> $account$.</P>");
  work().checked = UTCtime(1'200'000'000);
  ASSERT_TRUE(dirdoc->OnNewDocument());
  std::string one = report();
  // With one account the name is left empty, and the blank before it in the template must go too.
  // The expected ending "</b>.</P>" is 9 characters long.
  EXPECT_EQ(one.substr(one.size() - 9), "</b>.</P>") << one;
  auto second = std::make_unique<Account>();
  second->name = "Home";
  second->checked = UTCtime(1'200'000'050);
  accounts->add_new_account(std::move(second));
  std::string two = report();
  // With two accounts the blank belongs there again, before the name in brackets; this ending has
  // 16 characters.
  EXPECT_EQ(two.substr(two.size() - 16), "</b> (Home).</P>") << two;
}

TEST_F(UpdatesReport, FetchErrorsAreCountedEscapedAndCleared) {
  work().checked = UTCtime(1000);
  ASSERT_TRUE(dirdoc->OnNewDocument());
  // Three errors share one code, so the plural below shows that they are counted singly and not
  // merged by code.
  dirdoc->update_errors().add(1213, "one");
  // A server's error with markup in its explanation.
  auto tree = std::make_unique<ElementTree>("error");
  // Attributes are passed as names and values in turn, ended by a null pointer.
  const char* pairs[] = {"code", "1213", nullptr};
  tree->setAttributes(pairs);
  auto param = std::make_unique<ElementTree>("param");
  const char* pos[] = {"pos", "1", nullptr};
  param->setAttributes(pos);
  param->setText("<two>");
  tree->addChild(std::move(param));
  auto expl = std::make_unique<ElementTree>("explanation");
  expl->setText("<script>x</script>");
  tree->addChild(std::move(expl));
  dirdoc->update_errors().insert(std::make_unique<ErrorContext>(*tree));
  dirdoc->update_errors().add(1213, "three");
  std::string text = report();
  // Searching backwards from position 0 can match only at the start, so this checks how the report
  // begins.
  EXPECT_EQ(text.rfind("E[errors:<", 0), 0u) << text;
  // Both the parameter and the explanation arrive with markup and must be escaped before they are
  // placed in the row.
  EXPECT_NE(text.find("<B>&lt;two&gt;</B>)/(&lt;script&gt;x&lt;/script&gt;)>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<script>"), std::string::npos);
  // After clearing, one new error must bring the singular noun; anything left over would keep the
  // plural.
  dirdoc->update_errors().clear();
  dirdoc->update_errors().add(1213, "only");
  EXPECT_EQ(report().rfind("E[error:<", 0), 0u) << report();
}

// ------------------------------------------------------------ dialogs

TEST_F(PageRules, TheWebNameEditRefusesOtherCharactersAndKeepsAnIdentifier) {
  CKDRefchangeDlg dlg;
  // The members are filled in before Prepare(), because the pane and the edit take their contents
  // from them.
  dlg.m_baseurl = "https://lists.example.com/l/<x>";
  dlg.m_webname = "Groceries";
  ASSERT_FALSE(dlg.Prepare());
  auto* pane = IsHtmlControl(dlg.GetDlgItem(kIdPageDlgPane));
  ASSERT_NE(pane, nullptr);
  EXPECT_NE(pane->htmlText().find("<a href=\"https://lists.example.com/l/%3Cx%3E\">"
                                  "https://lists.example.com/l/&lt;x&gt;</a>"),
            std::string::npos)
      << pane->htmlText();
  CKDRefEdit* edit = dlg.edit();
  EXPECT_EQ(edit->text(), "Groceries");
  // Moves the cursor to the end without selecting, so the typed keys are appended to the name.
  edit->end(false);
  // Of the five keys the blank and the @ are refused, which leaves _2x and a count of 2.
  QTest::keyClicks(edit, "_2 @x");
  EXPECT_EQ(edit->text(), "Groceries_2x");
  EXPECT_EQ(edit->refused(), 2);

  edit->clear();
  QApplication::clipboard()->setText("two words");
  // Pasting is treated more kindly than typing: the blank is dropped and the letter after it
  // becomes a capital, so the words stay readable as one name.
  edit->paste();
  EXPECT_EQ(edit->text(), "twoWords");
  // The cursor must follow the shortened text: 8 characters, not the 9 that were on the clipboard.
  EXPECT_EQ(edit->cursorPosition(), 8);
  QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(kIdOk)), Qt::LeftButton);
  EXPECT_EQ(dlg.end_code(), IDOK);
  EXPECT_EQ(dlg.m_webname, "twoWords");

  // Neither base may become a link. The empty one is replaced by the not-yet-known text, and the
  // other is shown as plain text.
  for (const char* base : {"", "javascript:alert(1)"}) {
    CKDRefchangeDlg other;
    other.m_baseurl = base;
    ASSERT_FALSE(other.Prepare());
    const std::string& html = IsHtmlControl(other.GetDlgItem(kIdPageDlgPane))->htmlText();
    EXPECT_EQ(html.find("<a "), std::string::npos) << html;
    EXPECT_NE(html.find(*base ? std::string(base) : LoadString(IDS_NOT_YET_KNOWN)), std::string::npos)
        << html;
  }
}

TEST_F(PageRules, TheMessageTextDialogShowsAndReturnsTheText) {
  CKDMsgtextDlg dlg(nullptr, LoadString(IDS_MESSAGE_READY));
  dlg.m_text = "Hello\nthere";
  // Two unbroken runs of 400 characters make an explanation that needs more room than the dialog
  // starts with.
  dlg.m_explanation = "<p>" + std::string(400, 'x') + " " + std::string(400, 'y') + "</p>";
  // Taken before Prepare(), which is where the dialog grows.
  const int height = dlg.height();
  ASSERT_FALSE(dlg.Prepare());
  EXPECT_EQ(dlg.windowTitle(), "Message ready to paste");
  EXPECT_GT(dlg.height(), height);  // grown to the explanation
  EXPECT_EQ(dlg.edit()->toPlainText(), "Hello\nthere");
  // Without this move the new line and the word would not be sure to land after "there".
  dlg.edit()->moveCursor(QTextCursor::End);
  QTest::keyClick(dlg.edit(), Qt::Key_Return);
  QTest::keyClicks(dlg.edit(), "Bye");
  QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(kIdOk)), Qt::LeftButton);
  EXPECT_EQ(dlg.end_code(), IDOK);
  // The text comes back through the member when OK is pressed, with the Return key as a plain line
  // break.
  EXPECT_EQ(dlg.m_text, "Hello\nthere\nBye");
}

}  // namespace
