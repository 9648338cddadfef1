// The account set: ids, the account file, and where passwords live.
#include <gtest/gtest.h>

#include "listdir_fixture.h"

namespace engine_test {
namespace {

// The tests lean on the state the base fixture sets up: its accounts set holds a single account
// with id 1, server M1 and a password, and saves to file(). Sets built inside a test share the
// fixture's store but start empty.
class AccountsTest : public EngineTest {
 protected:
  std::string file() const { return userdir + "accounts.xml"; }

  // Every byte under the test's folder, for looking for secrets.
  std::string all_files() const {
    // Contents are joined without separators and with no filter on file name, so backups and
    // renamed copies are searched too. A joint between two files could add a match but not hide
    // one, which suits checks that a text is absent.
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) all += slurp(e.path().string());
    return all;
  }
};

TEST_F(AccountsTest, NewIdsSkipPastIdsThatSummariesStillName) {
  AccountSet set(&store);
  // No account 3 is in the set; only this summary names it. Reusing that id would tie the leftover
  // list to an unrelated new account.
  auto s = std::make_unique<ListSummary>();
  s->list_id = ID(7);
  s->server_id = ID(1);
  s->account_id = 3;
  dir().add_summary(std::move(s));
  const int32_t listed = dir().top_account_id();
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(set.add_new_account(std::make_unique<Account>(), listed)->id, 4);
  // The same floor of 3 is passed again, yet the result is 5, because the set now holds id 4
  // itself and the higher of the two counts.
  EXPECT_EQ(set.add_new_account(std::make_unique<Account>(), listed)->id, 5);
  // The copy carries the id its source was already given, and the set refuses such an account as
  // new.
  EXPECT_THROW(set.add_new_account(std::make_unique<Account>(*set.account_at(0)), listed),
               demand_error);
}

TEST_F(AccountsTest, SavedFileHoldsNoPasswordAndLoadTakesItFromTheStore) {
  Account* a = accounts->find_account(1);
  a->name = "Büro – Ärger “quoted”";
  a->checked = UTCtime(1150000000);
  a->preferred = true;
  ASSERT_TRUE(accounts->save());
  std::string text = slurp(file());
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(store.lookup(AccountSet::password_key(1)), "s3cret");

  // The second set shares the store, and the saved text was just shown to lack the password, so
  // the password it loads can come from nowhere but the store.
  AccountSet again(&store);
  ASSERT_TRUE(again.load(file()));
  ASSERT_EQ(again.count(), 1);
  const Account& b = *again.account_at(0);
  EXPECT_EQ(b.name, a->name);
  EXPECT_EQ(b.password, "s3cret");
  EXPECT_TRUE(b.has_password);
  EXPECT_TRUE(b.preferred);
  EXPECT_EQ(b.checked, UTCtime(1150000000));
  EXPECT_EQ(b.serverid, "M1");
  EXPECT_TRUE(b.is_usable());
}

TEST_F(AccountsTest, LegacyPasswordMovesToTheStoreAndLeavesEveryFile) {
  const std::string legacy =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<accounts>\n"
      "<account id=\"2\" name=\"Old\" serverurl=\"http://127.0.0.1:9/\" "
      "username=\"old@example.com\" password=\"hunter2-legacy\" "
      "preferred=\"no\"/>\n</accounts>\n";
  spit(file(), legacy);
  spit(file() + ".bak", legacy);  // an old program's backup holds it too
  AccountSet set(&store);
  ASSERT_TRUE(set.load(file()));
  ASSERT_NE(set.find_account(2), nullptr);
  EXPECT_EQ(set.find_account(2)->password, "hunter2-legacy");
  EXPECT_TRUE(set.find_account(2)->preferred);  // "no" does not begin with 0
  EXPECT_EQ(store.lookup(AccountSet::password_key(2)), "hunter2-legacy");
  // No save() is called here: load() itself has to rewrite both the account file and its backup
  // once the store holds the password.
  EXPECT_EQ(all_files().find("hunter2-legacy"), std::string::npos);
  // The rewrite drops just the password; the rest of the entry must survive.
  EXPECT_NE(slurp(file()).find("old@example.com"), std::string::npos);
}

TEST_F(AccountsTest, TemporaryAccountsAndForgottenPasswordsAreNeverSaved) {
  auto temp = std::make_unique<Account>();
  temp->name = "Transient";
  temp->password = "temp-secret";
  temp->temporary = true;
  int32_t temp_id = accounts->add_new_account(std::move(temp))->id;
  Account* mine = accounts->find_account(1);
  ASSERT_TRUE(accounts->save());
  // The id was noted when the account was added, so this checks the very key a saved password
  // would have used.
  EXPECT_EQ(store.lookup(AccountSet::password_key(temp_id)), std::nullopt);
  EXPECT_EQ(slurp(file()).find("Transient"), std::string::npos);

  mine->has_password = false;  // the user unticked "remember"
  ASSERT_TRUE(accounts->save());
  // Saving with has_password off deletes the entry that the earlier save stored; it does not
  // merely skip writing it.
  EXPECT_EQ(store.lookup(AccountSet::password_key(1)), std::nullopt);
  EXPECT_EQ(mine->password, "s3cret");  // still usable this session
  AccountSet again(&store);
  ASSERT_TRUE(again.load(file()));
  EXPECT_FALSE(again.find_account(1)->has_password);
  EXPECT_EQ(all_files().find("s3cret"), std::string::npos);
}

TEST_F(AccountsTest, DamagedEntriesAreSkippedAndBrokenFilesKept) {
  // Of five entries one survives: an id that is no number, a missing id and a negative id are
  // dropped, and the second id 5 loses to the first.
  spit(file(),
       "<?xml version=\"1.0\"?>\n<accounts>\n"
       "<account id=\"x\" name=\"bad id\"/>\n"
       "<account name=\"no id\"/>\n"
       "<account id=\"5\" name=\"good\" preferred=\"0\"/>\n"
       "<account id=\"5\" name=\"twice\"/>\n"
       "<account id=\"-3\" name=\"negative\"/>\n</accounts>\n");
  AccountSet set(&store);
  ASSERT_TRUE(set.load(file()));
  ASSERT_EQ(set.count(), 1);
  EXPECT_EQ(set.account_at(0)->name, "good");
  EXPECT_FALSE(set.account_at(0)->preferred);
  EXPECT_TRUE(no_errors());

  // The text ends inside a start tag, so the document as a whole cannot be read, unlike the single
  // bad entries above. The load then fails, logs an error and leaves the bytes under a .broken
  // name.
  const std::string broken = "<accounts><account id=\"1\" name=\"a\"";
  spit(file(), broken);
  AccountSet other(&store);
  EXPECT_FALSE(other.load(file()));
  EXPECT_EQ(other.count(), 0);
  EXPECT_TRUE(any_errors());
  EXPECT_EQ(slurp(file() + ".broken"), broken);

  AccountSet none(&store);
  // The broken load above left errors behind; without clearing them the last check could not show
  // that a missing file logs nothing.
  clear_errors();
  EXPECT_FALSE(none.load(userdir + "missing.xml"));
  EXPECT_TRUE(no_errors());
}

TEST_F(AccountsTest, LookupsByServer) {
  AccountSet set(&store);
  auto add = [&](std::string url, std::string sid) {
    auto a = std::make_unique<Account>();
    a->serverurl = std::move(url);
    a->serverid = std::move(sid);
    return set.add_new_account(std::move(a))->id;
  };
  int32_t a1 = add("https://a.example/", "M4");
  add("https://b.example/", "");
  add("https://b.example/", "");
  // A matching server id wins even though the URL differs.
  EXPECT_EQ(set.find_account_id(ID(4), "https://elsewhere/"), a1);
  // No account has server 9, so the URL decides, although the account found is recorded under
  // server 4.
  EXPECT_EQ(set.find_account_id(ID(9), "https://a.example/"), a1);
  EXPECT_EQ(set.find_account_id(ID(9), "https://b.example/"), 0);  // two
  // An invalid server id finds nothing, even where the URL alone would match.
  EXPECT_EQ(set.find_account_id(ID(), "https://a.example/"), 0);
  EXPECT_EQ(set.find_account_id(ID(9), "https://A.example/"), 0);  // exact
  EXPECT_EQ(set.serverid_for_url("https://a.example/"), ID(4));
  EXPECT_FALSE(set.serverid_for_url("https://b.example/").is_valid());

  // Equal times make a tie, which goes to the account added first.
  set.account_at(1)->checked = UTCtime(200);
  set.account_at(2)->checked = UTCtime(200);
  EXPECT_EQ(set.most_recent_account(), set.account_at(1));
}

TEST_F(AccountsTest, ServerIdIsLearnedOnceAndAMismatchIsRefused) {
  Account* a = accounts->find_account(1);
  a->serverid.clear();
  EXPECT_TRUE(accounts->update_serverid_for(1, "M7"));
  EXPECT_EQ(a->serverid, "M7");
  // Loading the file afresh shows that update_serverid_for() saved the learned id by itself.
  AccountSet again(&store);
  ASSERT_TRUE(again.load(file()));
  EXPECT_EQ(again.find_account(1)->serverid, "M7");

  EXPECT_FALSE(accounts->update_serverid_for(1, "M8"));
  EXPECT_EQ(last_error_code(), kErrAccountServer);
  EXPECT_EQ(a->serverid, "M7");
  EXPECT_TRUE(accounts->update_serverid_for(99, "M8"));  // no such account

  // A set that has no file yet takes server answers without saving.
  AccountSet unnamed(&store);
  Account* u = unnamed.add_new_account(std::make_unique<Account>());
  EXPECT_NO_THROW(EXPECT_TRUE(unnamed.update_serverid_for(u->id, "M9")));
  EXPECT_NO_THROW(unnamed.set_checked(u->id, UTCtime(300)));
  EXPECT_EQ(u->serverid, "M9");
  EXPECT_EQ(u->checked, UTCtime(300));
}

TEST_F(AccountsTest, DroppingRemovesThePasswordAndAnUnknownIdOnlyLogs) {
  // Saving first makes sure the store has an entry, so its absence at the end is the work of
  // drop_account().
  ASSERT_TRUE(accounts->save());
  ASSERT_TRUE(store.lookup(AccountSet::password_key(1)).has_value());
  accounts->drop_account(42);
  EXPECT_EQ(accounts->count(), 1);
  accounts->drop_account(1);
  EXPECT_EQ(accounts->count(), 0);
  EXPECT_EQ(store.lookup(AccountSet::password_key(1)), std::nullopt);
}

TEST_F(AccountsTest, CountListsCountsSummariesPerAccount) {
  for (int i = 1; i <= 3; ++i) {
    auto s = std::make_unique<ListSummary>();
    s->list_id = ID(i);
    s->server_id = ID(1);
    // Lists 1 and 2 belong to account 1 and list 3 to account 0, so the expected count is 2, not
    // 3.
    s->account_id = i == 3 ? 0 : 1;
    dir().add_summary(std::move(s));
  }
  accounts->count_lists(dir().account_ids());
  EXPECT_EQ(accounts->find_account(1)->list_count, 2);
}

}  // namespace
}  // namespace engine_test
