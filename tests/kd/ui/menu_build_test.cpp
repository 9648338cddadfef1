// The dynamic menus over a test directory, the "Check" entries, and the
// tray menu on its model.
#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/TSet.h"
#include "client/kd/app/KDTrayIcon.h"
#include "client/kd/ui/MenuBuild.h"
#include "client/kd/ui/MenuOps.h"
#include "platform/MenuRealize.h"
#include "tests/kd/ui/menu_describe.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/support/engine_services.h"

namespace {

// Fills a ListDir with made-up lists and keeps what the menu builders register, so a test can
// compare an entry's id with the list it stands for.
class MenuBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    // Keeps the pair under its command id; a later menu that uses the same id replaces it.
    lists.register_ref = [this](unsigned id, std::string pair) { refs[id] = pair; };
  }
  // A list n opened at time `opened` and `opens` times.
  void add(uint32_t n, const std::string& title, int64_t opened, int opens) {
    auto s = std::make_unique<ListSummary>();
    // All lists share one server, so their pairs differ in the list id alone.
    s->server_id = ID(7);
    s->list_id = ID(n);
    s->title = title;
    s->opened = UTCtime(opened);
    s->open_count = opens;
    dir.add_summary(std::move(s));
  }
  // Makes the DTSet on the first call and points the menu lists at it on every call. Tests also
  // call it just for this, since the builders read lists.dir.
  DTSet& set() {
    if (!dtset) dtset = std::make_unique<DTSet>(dir);
    lists.dir = dtset.get();
    return *dtset;
  }
  // Gives a menu with nothing but the placeholder entry that a builder looks for by its id.
  static MenuModel with_anchor(int anchor) {
    MenuModel m;
    m.Append(MenuItem::Command(anchor, ""));
    return m;
  }

  test_support::ScopedEngineServices services;
  ListDir dir;
  // Built on `dir` and declared after it, so it is destroyed first.
  std::unique_ptr<DTSet> dtset;
  MenuLists lists;
  std::map<unsigned, std::string> refs;
};

TEST_F(MenuBuildTest, OpenDropDownHasTenRecentAndTenFrequentNoneTwice) {
  // Opened order runs 1..25 (25 the latest). The five latest are also the
  // most opened, then 1, 2, ...: the frequent part skips those five.
  for (uint32_t n = 1; n <= 25; ++n) {
    const int k = static_cast<int>(n);
    // Lists 21 to 25 get 221 to 225 opens, 1 to 15 get 99 down to 85, and 16 to 20 get 1. The
    // frequent part therefore runs from list 1 to list 10.
    add(n, "L" + std::to_string(n), 1000000 + n, k >= 21 ? 200 + k : k <= 15 ? 100 - k : 1);
  }
  set();
  MenuModel menu = with_anchor(cmd::kOpenAnchor);
  BuildOpenListMenu(menu, lists);

  // Ten recent entries, the separator and ten frequent ones; the anchor itself is gone.
  ASSERT_EQ(menu.size(), 21u);
  std::set<std::string> pairs;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const MenuItem& item = menu.at(i);
    if (i == 10) {
      EXPECT_TRUE(item.separator);
      continue;
    }
    // The separator uses up no id: position 9 has the anchor plus 10 and position 11 the anchor
    // plus 11.
    const int id = cmd::kOpenAnchor + 1 + static_cast<int>(i < 10 ? i : i - 1);
    EXPECT_EQ(item.id, id);
    ASSERT_EQ(refs.count(id), 1u) << id;
    // insert() reports false in `second` when the pair is already there, that is, when a list is
    // offered twice.
    EXPECT_TRUE(pairs.insert(refs[id]).second) << "twice: " << refs[id];
  }
  EXPECT_EQ(menu.at(0).text, "L25");   // most recently opened first
  EXPECT_EQ(menu.at(9).text, "L16");
  EXPECT_EQ(menu.at(11).text, "L1");   // most opened first
  EXPECT_EQ(refs[cmd::kOpenAnchor + 1], DestID(ID(7), ID(25)).str());
  EXPECT_EQ(refs[cmd::kOpenAnchor + 11], DestID(ID(7), ID(1)).str());
}

TEST_F(MenuBuildTest, EmptyOrMissing) {
  set();
  MenuModel open = with_anchor(cmd::kOpenAnchor);
  BuildOpenListMenu(open, lists);
  EXPECT_EQ(describe(open), "");  // no entries, no separator

  // Without the anchor nothing changes.
  MenuModel other = with_anchor(1);
  BuildOpenListMenu(other, lists);
  BuildNewListMenu(other, lists);
  TQuery q;
  MakeRecentQuery(q);
  FillListMenu(other, cmd::kRecentAnchor, q, lists);
  // Still the one entry with id 1 and an empty text, after all three builders.
  EXPECT_EQ(describe(other), "1:");

  // Only recent entries (every list is also a frequent one): the trailing
  // separator goes.
  add(1, "Only", 5, 1);
  MenuModel one = with_anchor(cmd::kOpenAnchor);
  BuildOpenListMenu(one, lists);
  EXPECT_EQ(describe(one), "36601:Only");
}

TEST_F(MenuBuildTest, NewListMenu) {
  set();
  MenuModel none = with_anchor(cmd::kNewListAnchor);
  BuildNewListMenu(none, lists);
  // With no templates the two fixed entries remain, with a separator between them.
  EXPECT_EQ(describe(none),
            "36500:Blank list\tCtrl+N - 36599:Find out about list templates");

  // The opened times differ from the order of adding, so the result shows the sort, latest first:
  // 60, 30, 10. Lists 2 and 5 have later times but must stay out, one for its title and one for
  // being struck.
  add(1, "Party Template", 30, 0);
  add(2, "Templates of old", 90, 0);  // not the word alone
  add(3, "template: chores", 60, 0);  // any case
  add(4, "R&D TEMPLATE", 10, 0);
  add(5, "Struck Template", 99, 0);
  set().set_row_state(4, STATE_STRUCK);
  MenuModel menu;
  menu.Append(MenuItem::Command(9, "x"));
  menu.Append(MenuItem::Command(cmd::kNewListAnchor, ""));
  menu.Append(MenuItem::Command(8, "y"));
  BuildNewListMenu(menu, lists);
  // Only the blank entry takes the anchor's place; the templates and the closing entry go to the
  // end, after "8:y". An "&" in a title is doubled so that the menu shows it instead of marking a
  // shortcut.
  EXPECT_EQ(describe(menu),
            "9:x 36500:Blank list\tCtrl+N 8:y 36502:template: chores "
            "36503:Party Template 36504:R&&D TEMPLATE - "
            "36599:Find out about list templates");
  EXPECT_EQ(refs[36502], DestID(ID(7), ID(3)).str());
}

TEST_F(MenuBuildTest, TrayMenuFilledAndEmptyPopupsGreyed) {
  // A was opened last and B more often, so the two pop-ups must list them in opposite order.
  add(1, "A", 20, 3);
  add(2, "B", 10, 5);
  set();
  MenuModel tray = TrayMenuModel();
  CustomizeFileMenu(tray, lists);
  EXPECT_EQ(describe(tray),
            "32774:&My Lists [&New List 36500:Blank list\tCtrl+N - "
            "36599:Find out about list templates] 57601:&Open List... "
            "[Recently Opened 36401:A 36402:B] [Frequently Opened 36451:B 36452:A] - "
            "57664:&About Quarnel... 57665:E&xit");
  // Refilled from scratch each time; an empty directory greys the lists.
  dtset.reset();
  ListDir empty;
  DTSet empty_set(empty);
  // Points at a local set, which has to live until the menu has been rebuilt.
  lists.dir = &empty_set;
  // Works on the menu already filled above, so entries left from the first run would show up. The
  // "~" in the result marks a greyed pop-up.
  CustomizeFileMenu(tray, lists);
  EXPECT_EQ(describe(tray),
            "32774:&My Lists [&New List 36500:Blank list\tCtrl+N - "
            "36599:Find out about list templates] 57601:&Open List... "
            "~[Recently Opened] ~[Frequently Opened] - "
            "57664:&About Quarnel... 57665:E&xit");
}

TEST_F(MenuBuildTest, TrayIconRunsCommandsOfItsSubMenus) {
  add(1, "A", 20, 3);
  set();
  std::vector<int> ran;
  CKDTrayIcon tray([&](int id) { ran.push_back(id); }, [] {});
  // The customizer has to be set before RebuildMenu, since the lists come into the menu through
  // it.
  tray.SetCustomizer([this](MenuModel& m) { CustomizeFileMenu(m, lists); });
  tray.RebuildMenu();
  QAction* recent = nullptr;
  for (QAction* a : tray.menu()->actions())
    if (a->menu() != nullptr && a->text() == "Recently Opened") recent = a;
  // Must stop the test here, as the next lines use the pointer.
  ASSERT_NE(recent, nullptr);
  ASSERT_EQ(recent->menu()->actions().size(), 1);
  recent->menu()->actions().at(0)->trigger();
  tray.menu()->actions().at(0)->trigger();
  // An entry of a sub-menu and one of the top level both arrive at the same callback with their
  // own ids.
  EXPECT_EQ(ran, (std::vector<int>{36401, 32774}));
}

// A single click brings the windows forward as a double click does (some
// tray hosts send nothing else); the tip says what the program is doing.
TEST_F(MenuBuildTest, TrayClicksBringTheWindowsForwardAndTheTipTellsTheState) {
  int forward = 0;
  CKDTrayIcon tray([](int) {}, [&] { ++forward; });
  tray.OnActivated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(forward, 1);
  tray.OnActivated(QSystemTrayIcon::DoubleClick);
  tray.OnActivated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(forward, 3);
  tray.OnActivated(QSystemTrayIcon::Context);
  // The context click leaves the count alone; it must not bring the windows forward.
  EXPECT_EQ(forward, 3);
  // The tip has a text before SetTip is first called.
  EXPECT_EQ(tray.tip(), "Quarnel: no list open");
  tray.SetTip(TrayTipText(2, true));
  EXPECT_EQ(tray.tip(), "Quarnel: 2 lists open, working with the server");
  // One list takes the singular, and without work under way the second part is left off.
  EXPECT_EQ(TrayTipText(1, false), "Quarnel: 1 list open");
}

TEST(MenuCheckAccounts, OnePerAccountInOrderWithItsId) {
  ensure_thread_record();
  TestDir tmp;
  // Names go into the XML as they are, so the caller has to escape them: "R&amp;D %s" is read back
  // as "R&D %s".
  auto accounts_xml = [](const std::vector<std::pair<int, std::string>>& accounts) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<accounts>\n";
    for (const auto& [id, name] : accounts)
      xml += "<account id=\"" + std::to_string(id) + "\" name=\"" + name +
             "\" serverurl=\"http://127.0.0.1:9/\" username=\"u@example.com\"/>\n";
    return xml + "</accounts>\n";
  };
  std::vector<std::pair<int, std::string>> many;
  // One account more than the range of ids can hold.
  for (int id = 1; id <= 101; ++id) many.emplace_back(id, "a" + std::to_string(id));
  struct Case {
    std::vector<std::pair<int, std::string>> accounts;
    std::string want;
  } cases[] = {
      {{}, "1:a"},
      {{{4, "Home"}}, "1:a"},  // one account: nothing, not even a separator
      {{{150, "R&amp;D %s"}, {3, "Home"}},
       "1:a - 36700:Check \"R&&D %s\" 36701:Check \"Home\""},
  };
  // Each case overwrites the same file and loads it into a new set, so no accounts carry over.
  for (const auto& c : cases) {
    tmp.write("accounts.xml", accounts_xml(c.accounts));
    AccountSet set;
    ASSERT_TRUE(set.load(tmp / "accounts.xml"));
    MenuModel menu;
    menu.Append(MenuItem::Command(1, "a"));
    AppendCheckAccountItems(menu, set);
    // The order is that of the file, not of the ids: 150 comes before 3. The "%s" has to come
    // through unchanged, so the name must not be used as a format.
    EXPECT_EQ(describe(menu), c.want);
    // Entries start at 2, after "a" and the separator. Each carries its account's id as data, as
    // the command id tells only the position: 36700 belongs to account 150.
    for (std::size_t i = 2; i < menu.size(); ++i)
      EXPECT_EQ(menu.at(i).data, c.accounts[i - 2].first);
  }
  // Ids stop at the end of their range.
  tmp.write("accounts.xml", accounts_xml(many));
  AccountSet set;
  ASSERT_TRUE(set.load(tmp / "accounts.xml"));
  MenuModel menu;
  AppendCheckAccountItems(menu, set);
  // A separator and 100 accounts, with ids from 36700 to 36799; account 101 gets no entry.
  ASSERT_EQ(menu.size(), 101u);
  EXPECT_EQ(menu.at(100).id, kCheckAccountLastId);
  EXPECT_EQ(menu.at(100).data, 100);
}

}  // namespace
