// Menu editing on plain models, and their mirror in a QMenu.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/kd/ui/MenuOps.h"
#include "platform/MenuRealize.h"
#include "tests/kd/ui/menu_describe.h"

namespace {

// Each id becomes a command whose text is "c" plus the id, so {10} gives 10:c10 and the expected
// strings below can be worked out from the ids alone.
MenuModel popup_of(std::vector<int> ids) {
  MenuModel sub;
  for (int id : ids) sub.Append(MenuItem::Command(id, "c" + std::to_string(id)));
  return sub;
}

// 1:a [P 10:c10 [Q 20:c20]] - [E] 2:b [R 30:c30]
MenuModel sample() {
  MenuModel menu;
  menu.Append(MenuItem::Command(1, "a"));
  // P is filled completely before it is moved into the menu. Q sits inside it to put command 20
  // two levels down, which the lookup and greying tests need.
  MenuModel p = popup_of({10});
  p.Append(MenuItem::Popup("Q", popup_of({20})));
  menu.Append(MenuItem::Popup("P", std::move(p)));
  menu.Append(MenuItem::Separator());
  menu.Append(MenuItem::Popup("E", MenuModel()));
  menu.Append(MenuItem::Command(2, "b"));
  menu.Append(MenuItem::Popup("R", popup_of({30})));
  return menu;
}

TEST(MenuOps, Lookups) {
  // The columns give an id, its position among the top-level entries, and the position of the
  // top-level pop-up that holds it at some depth. -1 means not found, so a top-level command has
  // no containing pop-up.
  const MenuModel menu = sample();
  struct Case { int id; int item; int popup; } cases[] = {
      {1, 0, -1},    // top-level command
      {2, 4, -1},
      {10, -1, 1},   // only in a sub-menu
      {20, -1, 1},   // two levels down
      {30, -1, 5},
      {99, -1, -1},  // nowhere
      {0, -1, -1},   // separators have no id to find
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindMenuItem(menu, c.id), c.item) << c.id;
    EXPECT_EQ(FindPopupContaining(menu, c.id), c.popup) << c.id;
  }
  // Pairs of n and expected position. n counts pop-ups only, from 1: P is at 1, E at 3, R at 5. A
  // miss (4 or 0) gives 0, which is also the position of a real entry, so the result alone does
  // not tell a miss.
  const int nth[][2] = {{1, 1}, {2, 3}, {3, 5}, {4, 0}, {0, 0}};
  for (const auto& c : nth) EXPECT_EQ(FindNthPopup(menu, c[0]), c[1]) << c[0];
}

TEST(MenuOps, GrayMenuItems) {
  struct Case { std::vector<int> list; std::string want; } cases[] = {
      {{2, 0}, "1:a [P 10:c10 [Q 20:c20]] - [E] ~2:b [R 30:c30]"},
      // By command at any depth; -n is the n-th pop-up, not position n.
      {{20, -3, 0}, "1:a [P 10:c10 [Q ~20:c20]] - [E] 2:b ~[R 30:c30]"},
      // A missing pop-up or command greys nothing (not position 0).
      {{-9, 99, 0}, "1:a [P 10:c10 [Q 20:c20]] - [E] 2:b [R 30:c30]"},
      // The list ends at its first 0.
      {{1, 0, 2}, "~1:a [P 10:c10 [Q 20:c20]] - [E] 2:b [R 30:c30]"},
  };
  for (const auto& c : cases) {
    // Greying changes the model in place, so each case starts from a fresh sample. For -3 the
    // pop-ups count P, E, R and the mark lands on R; position 3 would have been E.
    MenuModel menu = sample();
    GrayMenuItems(menu, c.list);
    EXPECT_EQ(describe(menu), c.want);
  }
}

TEST(MenuOps, EmptyPopupsAndTrailingSeparator) {
  MenuModel menu = sample();
  GrayEmptyPopups(menu);
  EXPECT_EQ(describe(menu), "1:a [P 10:c10 [Q 20:c20]] - ~[E] 2:b [R 30:c30]");

  MenuModel list;
  RemoveTrailingMenuSeparator(list);  // empty: nothing to do
  list.Append(MenuItem::Command(1, "a"));
  list.Append(MenuItem::Separator());
  list.Append(MenuItem::Separator());
  // One call takes off one separator at most: "1:a - -" becomes "1:a -".
  RemoveTrailingMenuSeparator(list);
  EXPECT_EQ(describe(list), "1:a -");
  RemoveTrailingMenuSeparator(list);
  // By now the list ends in a command, so this call must leave it alone.
  RemoveTrailingMenuSeparator(list);
  EXPECT_EQ(describe(list), "1:a");

  DeleteAllMenuItems(menu);
  EXPECT_TRUE(menu.empty());
}

TEST(MenuOps, CopyMenuItemsMovesSubMenusAndKeepsOrder) {
  for (bool clear_first : {false, true}) {
    // The copy takes the pop-ups out of the source, so both rounds need a new one.
    MenuModel source = sample();
    source.at(0).checked = true;
    source.at(0).data = 42;
    source.at(4).grayed = true;
    // The address is noted before the copy, since the source gives the sub-menu up; it is only
    // compared, never followed.
    const MenuModel* moved = source.at(1).sub.get();
    MenuModel target;
    target.Append(MenuItem::Command(7, "old"));
    CopyMenuItems(target, source, clear_first);
    // The copied entries go in front of what the target already held, so 7:old ends up last, or is
    // gone when the target is cleared first.
    EXPECT_EQ(describe(target),
              std::string("*1:a [P 10:c10 [Q 20:c20]] - [E] ~2:b [R 30:c30]") +
                  (clear_first ? "" : " 7:old"));
    EXPECT_EQ(target.at(0).data, 42);
    // The sub-menu itself moved; the plain entries were copied.
    EXPECT_EQ(target.at(1).sub.get(), moved);
    // P, E and R have left the source, while the separator and both commands stay with their
    // marks.
    EXPECT_EQ(describe(source), "*1:a - ~2:b");
  }
}

TEST(MenuOps, FillMenuItemText) {
  struct Case { std::string text, fill, want; } cases[] = {
      {"Sort ascending $", "Price", "Sort ascending Price"},
      {"$ and $", "x", "x and x"},
      {"Sort by $", "R&D", "Sort by R&&D"},  // a title's & is not a mnemonic
      {"Filter $", "$5", "Filter $5"},      // filled text is not filled again
      {"No dollar", "x", "No dollar"},
  };
  for (const auto& c : cases) {
    MenuModel menu;
    MenuModel sub;
    sub.Append(MenuItem::Command(5, c.text));
    menu.Append(MenuItem::Popup("P", std::move(sub)));
    FillMenuItemText(menu, 5, c.fill);
    // No command has id 6, so this call must change nothing, least of all the entry filled just
    // before.
    FillMenuItemText(menu, 6, "missing");
    EXPECT_EQ(menu.at(0).sub->at(0).text, c.want) << c.text;
  }
}

TEST(MenuRealize, MirrorsTheModelAndReplacesEarlierItems) {
  QMenu menu;
  MenuModel model = sample();
  model.at(0).checked = true;
  model.at(4).grayed = true;
  model.at(4).data = 150;
  model.at(4).text = "Check \"Work\"\tCtrl-K";
  realize(model, &menu);

  const auto actions = menu.actions();
  // An assertion that ends the test, because the lines below index all six entries.
  ASSERT_EQ(actions.size(), 6);
  EXPECT_EQ(menu_action_id(actions[0]), 1);
  EXPECT_TRUE(actions[0]->isChecked());
  ASSERT_NE(actions[1]->menu(), nullptr);
  EXPECT_EQ(actions[1]->text(), "P");
  EXPECT_EQ(menu_action_id(actions[1]->menu()->actions().at(0)), 10);
  EXPECT_EQ(menu_action_id(
                actions[1]->menu()->actions().at(1)->menu()->actions().at(0)),
            20);
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_TRUE(actions[3]->menu()->actions().isEmpty());
  EXPECT_FALSE(actions[4]->isEnabled());
  // The model's data travels on the action as the dynamic property "itemData".
  EXPECT_EQ(actions[4]->property("itemData").toLongLong(), 150);
  EXPECT_EQ(actions[4]->text().toStdString(), "Check \"Work\"\tCtrl-K");
  EXPECT_EQ(menu_action_id(nullptr), 0);

  // A QPointer turns null when its object is destroyed, so the last check shows that the second
  // realize() deletes the old sub-menu and does not merely detach it.
  QPointer<QMenu> old_sub = actions[1]->menu();
  MenuModel second;
  second.Append(MenuItem::Command(3, "\xE2\x82\xAC uro"));
  realize(second, &menu);
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), QString::fromUtf8("\xE2\x82\xAC uro"));
  EXPECT_TRUE(old_sub.isNull());
}

TEST(MenuRealize, RebuildsOnShow) {
  QMenu menu;
  int builds = 0;
  realize_on_show(&menu, [&builds](MenuModel& model) {
    ++builds;
    model.Append(MenuItem::Command(100 + builds, "n"));
  });
  for (int round = 1; round <= 2; ++round) {
    // Emitting the signal by hand runs the rebuild without opening a window. The ids 101 and then
    // 102 prove a new build each time, and the single action proves that the earlier entry was
    // replaced.
    Q_EMIT menu.aboutToShow();
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu_action_id(menu.actions()[0]), 100 + round);
  }
}

}  // namespace
