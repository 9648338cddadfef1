// The list document's rules without a window: command reasons, the close
// question, undo, default names, the export beside a saved list, the
// account chain and the report of unknown elements.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/docs/ListDocRules.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "core/IniConfig.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/support/list_files.h"

namespace {

using engine_test::slurp;
using engine_test::spit;
namespace fs = std::filesystem;

// Adds posted lists and further accounts to the lists, accounts and directory that the engine
// fixture sets up for each test.
class ListDocRules : public engine_test::EngineTest {
 protected:
  // A posted list M<server>L<list> "Shop" whose first update gives
  // me@example.com the role and adds one row per later update of another
  // user, loaded.
  KListClaim posted(int server, int list, const std::string& role, int updates = 1,
                    int ackseq = 0, const std::string& extra = "") {
    // The file is named after the list number alone, 7 giving p7.qns, so lists of one test need
    // different numbers even when their servers differ.
    std::string path = listdir + "p" + std::to_string(list) + ".qns";
    spit(path,
         test_support::posted_list_xml(server, list, "Shop", role, updates, ackseq, extra));
    KListClaim claim = open(path);
    // An ASSERT cannot be used in a function that returns a value, so a failed load is reported
    // here and the empty claim still goes back. The error text is added only when there is one.
    EXPECT_TRUE(claim) << (thread_errors().size() ? thread_errors().get(-1)->get_text() : "");
    return claim;
  }
  Account* add_account(const std::string& name, const std::string& url,
                       const std::string& serverid) {
    auto a = std::make_unique<Account>();
    a->name = name;
    a->serverurl = url;
    a->serverid = serverid;
    // The same user that posted() gives the role to.
    a->username = "me@example.com";
    // The account set takes ownership; the pointer returned is for looking at and changing the
    // stored account.
    return accounts->add_new_account(std::move(a));
  }
};

// A reason of 0 means the command is available; anything else is the id of the text saying why
// not.
TEST_F(ListDocRules, CommandReasonsFollowTheListAndTheRequest) {
  KListClaim local = new_list("Shop");
  // A request under way comes before other reasons: the same list without one may be posted, as
  // the next line shows.
  EXPECT_EQ(listdoc::PostReason(*local, true, true), IDS_ALREADY_UNDERWAY);
  EXPECT_EQ(listdoc::PostReason(*local, false, true), 0);
  EXPECT_EQ(listdoc::RetrieveReason(*local, false), IDS_REASON_NOT_POSTED);
  // Here too the running request wins, over the "not posted" of the line above.
  EXPECT_EQ(listdoc::RetrieveReason(*local, true), IDS_ALREADY_UNDERWAY);
  EXPECT_EQ(listdoc::ResignReason(*local), IDS_REASON_NOT_POSTED);
  EXPECT_EQ(listdoc::SaveReason(false), IDS_REASON_ALL_SAVED);
  EXPECT_EQ(listdoc::SaveReason(true), 0);
  // A list that was never posted has its user as manager.
  EXPECT_EQ(listdoc::MyRole(*local), role_manager);
  // Only the stock flag changes, and the answer for the same arguments goes from 0 to the template
  // reason.
  local->set_stock(true);
  EXPECT_EQ(listdoc::PostReason(*local, false, true), IDS_REASON_STOCK_TEMPLATE);

  KListClaim editor = posted(1, 7, "editor");
  // The last argument tells whether there is something to post. False gives "all posted" here,
  // true gives 0.
  EXPECT_EQ(listdoc::PostReason(*editor, false, false), IDS_REASON_ALL_POSTED);
  EXPECT_EQ(listdoc::PostReason(*editor, false, true), 0);
  EXPECT_EQ(listdoc::RetrieveReason(*editor, false), 0);
  EXPECT_EQ(listdoc::ResignReason(*editor), 0);
  KListClaim reader = posted(1, 8, "reader");
  EXPECT_EQ(listdoc::MyRole(*reader), role_reader);
  // There is something to post, but the reader's role forbids it all the same.
  EXPECT_EQ(listdoc::PostReason(*reader, false, true), IDS_REASON_READER);
}

TEST_F(ListDocRules, AcknowledgementMovesTheAcknowledgedSeq) {
  // The acknowledged seq starts at 0 and S1 is my own update, so S2 and S3 are the unread ones.
  KListClaim list = posted(1, 9, "editor", 3);  // S2, S3 by another user
  EXPECT_EQ(listdoc::AcknowledgeReason(*list), 0);
  EXPECT_FALSE(listdoc::CanUnacknowledge(*list));
  listdoc::AcknowledgeOne(*list);
  // One step goes from 0 to 2 and not to 1: my own S1 needs no acknowledgement and is passed over.
  EXPECT_EQ(list->get_ackseq(), 2);
  EXPECT_TRUE(listdoc::CanUnacknowledge(*list));
  listdoc::AcknowledgeAll(*list);
  EXPECT_EQ(listdoc::AcknowledgeReason(*list), IDS_REASON_ALL_ACKNOWLEDGED);
  int before = list->get_ackseq();
  listdoc::AcknowledgeOne(*list);  // nothing unread: nothing changes
  EXPECT_EQ(list->get_ackseq(), before);
  // A single call goes back to 1, not to the 2 where the first AcknowledgeOne had stopped, so S2
  // and S3 are both unread again.
  listdoc::UnacknowledgeOne(*list);
  EXPECT_EQ(list->get_ackseq(), 1);  // back to my own update
}

TEST_F(ListDocRules, UndoVerdictByUndoState) {
  // The states below zero each have an error of their own and ask nothing. Of the others only 1
  // asks; 0 and 2 go ahead silently.
  struct Case {
    int state, error;
    bool ask;
  } cases[] = {{-2, 2111, false}, {-1, 2110, false}, {-3, 2109, false},
               {1, 0, true},      {0, 0, false},     {2, 0, false}};
  for (const Case& c : cases) {
    // Starts as true, so the rows that expect false prove that UndoVerdict writes the flag and
    // does not just leave it alone.
    bool ask = true;
    EXPECT_EQ(listdoc::UndoVerdict(c.state, ask), c.error) << c.state;
    EXPECT_EQ(ask, c.ask) << c.state;
  }
}

// A result of 0 means the list closes without a question, otherwise it is the id of the warning to
// show.
TEST_F(ListDocRules, CloseQuestionByPostedStateUsersAndVisitors) {
  KListClaim plain = new_list("Plain");
  EXPECT_EQ(listdoc::CloseQuestion(*plain), 0);
  KListClaim users = new_list("Users");
  users->add_user("ann@example.com", "Ann", role_editor);
  EXPECT_EQ(listdoc::CloseQuestion(*users), IDW_LOCAL_WITH_USERS);
  // Ann is still on the list, so this also shows that visitors outrank users in the choice of the
  // question.
  users->set_visitor_access(1, 0, 0);
  EXPECT_EQ(listdoc::CloseQuestion(*users), IDW_LOCAL_WITH_VISITORS);
  KListClaim perm = posted(1, 10, "editor");
  EXPECT_EQ(listdoc::CloseQuestion(*perm), 0);
  // The one changed cell is what turns the 0 above into the question about posting.
  perm->set_cell_text(0, 0, "changed");
  EXPECT_EQ(listdoc::CloseQuestion(*perm), IDW_NEEDS_POST);
  // A reader cannot post: closing keeps the changes unasked.
  KListClaim read = posted(2, 11, "reader");
  read->set_cell_text(0, 0, "changed");
  EXPECT_EQ(listdoc::CloseQuestion(*read), 0);
}

TEST_F(ListDocRules, DefaultNameTakesTheDateAndANumberWhenTheTitleIsTaken) {
  CompiledFormat fmt{};
  ASSERT_TRUE(compile_datetime_format(fmt, "mm/dd/yyyy"));
  CalendarDate date;
  // Months count from 0 here, so 11 comes out as 12 in the title.
  date.set(2026, 11, 18);  // 18 December
  TimeOfDay time;
  time.set(9, 30, 0);
  // The word "Template" is dropped and the formatted date takes its place.
  EXPECT_EQ(listdoc::MakeDefaultName("Untitled List Template", fmt, date, time, &dir()),
            "Untitled List 12/18/2026");
  KListClaim taken = new_list("Untitled List 12/18/2026");
  // Hands the title to the list's summary before the directory is asked again; the same call then
  // finds the name taken and adds "(#2)".
  taken->push_to_summary();
  EXPECT_EQ(listdoc::MakeDefaultName("Untitled List Template", fmt, date, time, &dir()),
            "Untitled List 12/18/2026 (#2)");
  // Without the word "Template" the title comes back as it is, with no date, and a null directory
  // is accepted.
  EXPECT_EQ(listdoc::MakeDefaultName("No word", fmt, date, time, nullptr), "No word");
}

TEST_F(ListDocRules, ExportWritesTheCsvBesideTheListAndReportsAFolderInItsWay) {
  KListClaim list = new_list("Shop", {{"milk", "2, cold"}, {"bread", ""}});
  // The export takes its path from the list's file name, so the list is saved first.
  ASSERT_TRUE(list->save());
  std::string csv = listdoc::CsvPathFor(list->get_filename());
  EXPECT_EQ(fs::path(csv).filename(), "Shop.csv");
  ASSERT_TRUE(listdoc::ExportBeside(*list));
  // The note "2, cold" is quoted because of its comma, and the empty note of "bread" leaves just
  // the comma before the line end.
  EXPECT_EQ(slurp(csv), "Name,Note\nmilk,\"2, cold\"\nbread,\n");

  fs::remove(csv);
  // A folder of the same name makes the export fail without depending on file permissions.
  fs::create_directory(csv);
  // Kept to show below that a failed export leaves the list's own file as it was.
  std::string saved = slurp(list->get_filename());
  // Errors left from earlier steps would satisfy the checks below, so the export starts with none.
  clear_errors();
  EXPECT_FALSE(listdoc::ExportBeside(*list));
  ASSERT_GE(thread_errors().size(), 1);
  EXPECT_EQ(thread_errors().get(-1)->code(), kErrCantCreateListFile);
  EXPECT_NE(std::string(thread_errors().get(-1)->get_text()).find("Shop.csv"), std::string::npos);
  EXPECT_EQ(slurp(list->get_filename()), saved);
  EXPECT_TRUE(fs::is_directory(csv));
  clear_errors();

  // The dot in the folder name is not taken for an extension, so ".csv" is appended; in the next
  // case ".qns" is replaced.
  EXPECT_EQ(listdoc::CsvPathFor("/a.b/list"), "/a.b/list.csv");
  EXPECT_EQ(listdoc::CsvPathFor("/x/a.qns"), "/x/a.csv");
}

TEST_F(ListDocRules, AccountChainPassesOverAccountsOfAnotherServer) {
  // Account 1 "Work" is on M1 (the fixture's).
  Account* other = add_account("Other", "https://other.example.com/q", "M2");
  std::vector<std::string> asked;
  listdoc::AccountChoosers choose;
  // The choosers capture these by reference, so assigning a new value later changes their answer
  // without installing them again.
  int32_t app_answer = 0, replacement_answer = 0;
  // Each call is written down with what the chooser was told, so the tests can check both whether
  // and in what order they were asked.
  choose.app = [&](ID server) {
    asked.push_back("app " + (server.is_valid() ? server.str('M') : std::string("-")));
    return app_answer;
  };
  choose.replacement = [&](const std::string& url) {
    asked.push_back("replacement " + url);
    return replacement_answer;
  };

  // Stored and good.
  KListClaim list = posted(1, 11, "editor");
  // The result is the id of the account to use, and an empty record proves that nobody was asked
  // for it.
  EXPECT_EQ(listdoc::ResolveAccount(*list, *accounts, &dir(), choose), 1);
  EXPECT_TRUE(asked.empty());

  // A stored id of an account on another server is passed over; the
  // account of the list's server is found instead and stored.
  list->set_account(other->id);
  EXPECT_EQ(listdoc::ResolveAccount(*list, *accounts, &dir(), choose), 1);
  EXPECT_EQ(list->get_accountid(), 1);
  EXPECT_TRUE(asked.empty());

  // No account of its server: the application is asked, told the server.
  KListClaim foreign = posted(5, 12, "editor");
  foreign->set_account(0);
  // The account id is held by the list and by its summary, if it has one; both are cleared so that
  // neither can supply an account.
  if (ListSummary* s = foreign->get_summary()) s->account_id = 0;
  app_answer = 0;
  // An answer of 0 from the application ends the search: the replacement chooser is not asked.
  EXPECT_EQ(listdoc::ResolveAccount(*foreign, *accounts, &dir(), choose), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"app M5"});

  // The application names an account that is gone: the replacement
  // chooser is told the list's address until it gives a real one.
  asked.clear();
  // No stored account has the id 99, which sends the search on to the replacement chooser.
  app_answer = 99;
  replacement_answer = other->id;
  // The replacement is on M2 and the list on M5, yet it is accepted: a deliberate choice is not
  // held against the list's server.
  EXPECT_EQ(listdoc::ResolveAccount(*foreign, *accounts, &dir(), choose), other->id);
  EXPECT_EQ(asked, (std::vector<std::string>{"app M5",
                                             "replacement https://lists.example.com/q"}));
  EXPECT_EQ(foreign->get_accountid(), other->id);
  // The list also takes over the address of the chosen account, where the chooser had been told
  // the old one.
  EXPECT_EQ(foreign->get_serverurl(), "https://other.example.com/q");

  // A local list takes any stored account.
  KListClaim local = new_list("Local");
  // This account was passed over for a list on M1; a local list has no server to compare it with.
  local->set_account(other->id);
  asked.clear();
  EXPECT_EQ(listdoc::ResolveAccount(*local, *accounts, &dir(), choose), other->id);
  EXPECT_TRUE(asked.empty());
}

TEST_F(ListDocRules, AnAccountFoundWithoutItsPasswordAsksForItFirst) {
  // Account 1 (the list's) keeps no password.
  Account* work = accounts->find_account(1);
  ASSERT_NE(work, nullptr);
  work->password.clear();
  // The flag is cleared along with the text, since the account keeps the two separately.
  work->has_password = false;
  KListClaim list = posted(1, 15, "editor");
  std::vector<std::string> asked;
  // False plays a user who gives no password. The chooser stores one in the account only when this
  // is true.
  bool give = false;
  listdoc::AccountChoosers choose;
  choose.password = [&](Account& a) {
    asked.push_back(a.name);
    if (give) {
      a.password = "pw";
      a.has_password = true;
    }
    return give;
  };
  // The account fits the list, but without a password it is not used and the result is 0.
  EXPECT_EQ(listdoc::ResolveAccount(*list, *accounts, &dir(), choose), 0);
  EXPECT_EQ(asked, std::vector<std::string>{work->name});
  give = true;
  // The chooser fills in the password and returns true, so the same account now goes through.
  EXPECT_EQ(listdoc::ResolveAccount(*list, *accounts, &dir(), choose), 1);
  // Kept now: not asked again.
  asked.clear();
  EXPECT_EQ(listdoc::ResolveAccount(*list, *accounts, &dir(), choose), 1);
  EXPECT_TRUE(asked.empty());

  // An account the application's chooser gave has been asked for there.
  Account* other = add_account("Other", "https://other.example.com/q", "M5");
  KListClaim foreign = posted(5, 16, "editor");
  foreign->set_account(0);
  if (ListSummary* s = foreign->get_summary()) s->account_id = 0;
  work->serverid = "M1";
  // With its server id gone and an address that is not the list's, this account no longer matches
  // by itself; only the chooser below can bring it in. It was added without a password, and still
  // the password chooser stays unasked.
  other->serverid.clear();
  other->serverurl = "https://nowhere.example.com/q";
  choose.app = [&](ID) { return other->id; };
  EXPECT_EQ(listdoc::ResolveAccount(*foreign, *accounts, &dir(), choose), other->id);
  EXPECT_TRUE(asked.empty());
}

TEST_F(ListDocRules, AnAccountWithoutServerIdQualifiesByAddress) {
  // With an empty server id only the address is left to compare with the list's.
  Account* fresh = add_account("Fresh", "https://new.example.com/q", "");
  KListClaim list = posted(3, 13, "editor");
  list->set_serverurl("https://new.example.com/q");
  list->set_account(fresh->id);
  // No chooser is set, so a search that finds nothing has to end in 0 by itself.
  listdoc::AccountChoosers none;
  EXPECT_EQ(listdoc::ResolveAccount(*list, *accounts, &dir(), none), fresh->id);
  // The account id stored in the list is unchanged; the different address alone disqualifies the
  // account.
  list->set_serverurl("https://elsewhere.example.com/q");
  EXPECT_EQ(listdoc::ResolveAccount(*list, *accounts, &dir(), none), 0);
}

TEST_F(ListDocRules, UnknownElementsBecomeEscapedItemsWithEncodedLinks) {
  // The extra element is read from the list's file and is reported by its tag name, without the
  // attribute.
  KListClaim list = posted(1, 14, "editor", 2, 0, "<glow a=\"1\"/>\n");
  list->add_unknown_element("x<y & z");
  std::vector<std::string> entries = listdoc::ElementMessages(*list, 0);
  ASSERT_EQ(entries.size(), 2u);
  // The element added by hand after loading comes before the one from the file, and its text is
  // still unescaped at this stage.
  EXPECT_EQ(entries[0], "x<y & z");
  EXPECT_EQ(entries[1], "glow");
  EXPECT_TRUE(listdoc::ElementMessages(*list, 1).size() == 1);  // S1 is not after seq 1

  // Linked only to a page that is set up; without one, plain text.
  const struct {
    const char* url;
    // The text is encoded twice over: "x<y & z" becomes x%3Cy%20%26%20z inside the link's query
    // and x&lt;y &amp; z as visible text. Each & of the finished address is written as &amp;
    // because it stands in an attribute.
    const char* item;
  } cases[] = {
      {"", "<LI>x&lt;y &amp; z</LI>"},
      {"https://www.example.org/new?a&b",
       "<LI><a href=\"https://www.example.org/new?a&amp;b?code=x%3Cy%20%26%20z&amp;"
       "ver=kd-linux-release-1.0%20beta\">x&lt;y &amp; z</a> <img src=\"RES:weblink\"></LI>"},
  };
  IniConfig settings;
  // The services are global, so the old set is kept and put back after the loop.
  const EngineServices saved = engine_services();
  EngineServices with_settings = saved;
  // The hook returns a reference to the local settings, so it must be uninstalled before they go
  // out of scope. The checks in between are EXPECTs, which do not leave the test early.
  with_settings.config = [&settings]() -> Config& { return settings; };
  install_engine_services(with_settings);
  for (const auto& c : cases) {
    settings.set_string("Web", "NewFeatureURL", c.url);
    // The space in the version is encoded as well, giving "1.0%20beta" in the link.
    EXPECT_EQ(listdoc::ElementItems({"x<y & z"}, "kd-linux-release-1.0 beta"), c.item) << c.url;
  }
  install_engine_services(saved);

  // Clearing empties the list of elements but not the memory of those already seen, so adding the
  // same text again has no effect.
  list->clear_unknown_elements();
  list->add_unknown_element("x<y & z");  // seen once: not again
  EXPECT_TRUE(list->unknown_elements().empty());
}

TEST_F(ListDocRules, WebAddressJoinsTheServerBaseAndTheReference) {
  // The base runs up to and including the last slash; without a slash there is none.
  EXPECT_EQ(listdoc::ServerBase("https://w.example.com/lists/17"), "https://w.example.com/lists/");
  EXPECT_EQ(listdoc::ServerBase("no-slash"), "");
  // "17" is cut off after the last slash and the reference takes its place.
  EXPECT_EQ(listdoc::WebAddress("https://w.example.com/lists/17", "shop"),
            "https://w.example.com/lists/shop");
  // If either part is missing the result is empty, not half an address.
  EXPECT_EQ(listdoc::WebAddress("https://w.example.com/lists/17", ""), "");
  EXPECT_EQ(listdoc::WebAddress("", "shop"), "");
}

}  // namespace
