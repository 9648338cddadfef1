// The grid's menus as MenuModel: the column menu's texts and greying, its
// generated submenus, the rebuild rule and the cell context menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/VSpec.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/tls.h"
#include "platform/MenuModel.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

using grid_test::FakeGridDoc;
using grid_test::SpyHost;

// Columns Name (text), Count (int), When (date); two rows.
class MenusTest : public ::testing::Test,
                  protected test_support::GridOverList<SpyHost, FakeGridDoc, KList> {
 protected:
  void SetUp() override {
    // The thread's Tls is made once and kept for later tests, so it is only begun when there is
    // none.
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    ASSERT_TRUE(grid_test::LoadViewers());
    host.strings[3] = "Add &new column";
    host.strings[97] = "Enter name...";
    host.strings[230] = "(old, then new)\n(new, then old)";
    host.strings[231] = "\"New\" flag";
    host.strings[237] = "Item number (#)";
    // One string holds the direction words for several column kinds, a line for each. The blank
    // lines keep the places of kinds without words, and the descending string below has the same
    // layout, so a line must not be dropped from either.
    host.strings[238] = "\n(A to Z)\n\n\n(early to late)\n(old to new)\n(old to new)\n(A to Z)\n(A to Z)\n(A to Z)";
    host.strings[239] = "\n(Z to A)\n\n\n(late to early)\n(new to old)\n(new to old)\n(Z to A)\n(Z to A)\n(Z to A)";
    host.strings[240] = "Don't group\nValues\nFirst word\nAge\nYear\nQuarter\nMonth\nWeek";
    NewList();
    list.add_col(tc_string, nullptr, "Name", -1);
    list.add_col(tc_int, nullptr, "Count", -1);
    list.add_col(tc_date, nullptr, "When", -1);
    list.add_row_with_values({0, 1}, {"A rather long example text", "3"});
    // The second row has no Count, and neither row has a date.
    list.add_row_with_values({0}, {"short"});
    MakeDoc();
    doc->can_add_columns = true;
    doc->can_delete_columns = true;
    OpenGrid(600);
  }
  void TearDown() override { Reset(); }

  // Replaces the whole selection, then builds the column menu from it. The result is a snapshot: a
  // later call changes the grid's selection but not a menu already returned. An empty list gives
  // the menu for no selected column.
  MenuModel Menu(std::vector<int> vields) {
    grid->selection().ClearSelections();
    for (int v : vields) grid->selection().columns().set(v);
    return grid->BuildVieldMenu();
  }
  // Finds the first top level popup that holds a command, for popups whose own text is not the
  // point. The pointer leads into m, so m must be a named menu that outlives its use, not a
  // temporary.
  static const MenuItem* Popup(const MenuModel& m, int holding) {
    for (const MenuItem& item : m.items())
      if (item.is_popup() && item.sub->FindCommand(holding)) return &item;
    return nullptr;
  }
  // Compares the raw text, ampersand included, and looks at one level only; for a nested popup,
  // pass the sub menu of its parent.
  static const MenuItem* PopupNamed(const MenuModel& m, const std::string& text) {
    for (const MenuItem& item : m.items())
      if (item.is_popup() && item.text == text) return &item;
    return nullptr;
  }

  test_support::ScopedEngineServices services;
};

TEST_F(MenusTest, SortTextsAndGreyingFollowTheSelection) {
  grid->InsertVield(grid->MakeVield(kColNewmark), 1);  // -4 -5 0 1 2
  struct Case {
    const char* name;
    std::vector<int> vields;
    const char* up;
    bool rename_grey;
    bool show_as_grey;
    bool group_grey;
  };
  // Vields here are 0 sequence, 1 flag, 2 Name, 3 Count and 4 When. A selection without common
  // direction words keeps the bare text with its trailing blank. Two columns of different types
  // can still be sorted, but not renamed, shown as another format or grouped.
  const Case cases[] = {
      {"nothing", {}, "Sort ascending ", true, true, true},
      {"seq", {0}, "Sort ascending ", true, true, true},
      {"flag", {1}, "Sort ascending (old, then new)", true, true, false},
      {"text", {2}, "Sort ascending (A to Z)", false, false, false},
      {"date", {4}, "Sort ascending (old to new)", false, false, false},
      {"mixed", {2, 3}, "Sort ascending ", true, true, true},
  };
  for (const Case& c : cases) {
    const MenuModel m = Menu(c.vields);
    const MenuItem* up = m.FindCommand(gcmd::kSortAscending);
    ASSERT_NE(up, nullptr) << c.name;
    EXPECT_EQ(up->text, c.up) << c.name;
    EXPECT_EQ(up->grayed, c.vields.empty()) << c.name;
    EXPECT_EQ(m.FindCommand(gcmd::kRename)->grayed, c.rename_grey) << c.name;
    // Both lookups must succeed: some popup holds the alignment commands, and one is named "Show
    // as...". Otherwise the pointer is null and the assertion stops the test.
    const MenuItem* show_as = Popup(m, gcmd::kAlignLeft) ? PopupNamed(m, "Show as...") : nullptr;
    ASSERT_NE(show_as, nullptr) << c.name;
    EXPECT_EQ(show_as->grayed, c.show_as_grey) << c.name;
    const MenuItem* group = PopupNamed(m, "Group by...");
    ASSERT_NE(group, nullptr) << c.name;
    EXPECT_EQ(group->grayed, c.group_grey) << c.name;
  }
  // One text column: its modes, the current one checked; its formats.
  const MenuModel m = Menu({2});
  const MenuItem* group = PopupNamed(m, "Group by...");
  ASSERT_EQ(group->sub->size(), 3u);
  EXPECT_EQ(group->sub->at(0).text, "First word");
  EXPECT_TRUE(group->sub->at(2).checked);  // "Don't group"
  const MenuItem* show_as = PopupNamed(m, "Show as...");
  EXPECT_NE(show_as->sub->FindCommand(gcmd::kOriginallyEntered), nullptr);
  ASSERT_NE(show_as->sub->FindCommand(gcmd::kShowAsFirst), nullptr);
  EXPECT_TRUE(show_as->sub->FindCommand(gcmd::kShowAsFirst)->checked);
  // No alignment in common: nothing checked under Align.
  const MenuModel mixed = Menu({2, 3});
  EXPECT_FALSE(mixed.FindCommand(gcmd::kAlignLeft)->checked);
  EXPECT_FALSE(mixed.FindCommand(gcmd::kAlignRight)->checked);
  // Count alone is right aligned, which is why Name and Count together had no alignment to check.
  // The pointer into the temporary menu is used before the statement ends.
  EXPECT_TRUE(Menu({3}).FindCommand(gcmd::kAlignRight)->checked);
}

TEST_F(MenusTest, ExamplesAreCutAtTheExampleWidth) {
  // Set after the grid was opened, so the width has to be read when the menu is built.
  host.settings.set_int("Settings", "ExampleWidth", 10);
  const MenuModel m = Menu({1});
  const MenuItem* show_as = PopupNamed(m, "Show as...");
  ASSERT_NE(show_as, nullptr);
  const MenuItem* first = show_as->sub->FindCommand(gcmd::kShowAsFirst);
  ASSERT_NE(first, nullptr);
  // The ten characters include the dots but not the quotes: "A rathe" is seven and "..." three. A
  // tab parts the format's name from its example.
  EXPECT_EQ(first->text, "Text\t\"A rathe...\"");
  const MenuItem* upper = show_as->sub->FindCommand(gcmd::kShowAsFirst + 1);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->text, "Upper case\t\"A RATHE...\"");
}

TEST_F(MenusTest, HiddenColumnsAreNamed) {
  list.add_col(tc_string, nullptr, nullptr, -1);
  // The grid must take in the new untitled column, field 3, before it can be looked up below.
  grid->FullRebuild();
  grid->InsertVield(grid->MakeVield(kColNewmark), 1);
  grid->HideVield(0);  // seq
  // Again 0, because hiding the sequence column moved the flag column into its place.
  grid->HideVield(0);  // flag
  grid->HideVield(grid->FieldToVield(3));
  const MenuModel m = Menu({});
  const MenuItem* hidden = Popup(m, gcmd::kShowHiddenFirst);
  ASSERT_NE(hidden, nullptr);
  ASSERT_EQ(hidden->sub->size(), 3u);
  // The entries stand in the order in which the columns were hidden. An untitled column is named
  // by its field number counted from one, so field 3 reads "Column 4", and the ids run on from
  // kShowHiddenFirst.
  EXPECT_EQ(hidden->sub->at(0).text, "Item number (#)");
  EXPECT_EQ(hidden->sub->at(1).text, "\"New\" flag");
  EXPECT_EQ(hidden->sub->at(2).text, "Unnamed (Column 4)");
  EXPECT_EQ(hidden->sub->at(2).id, gcmd::kShowHiddenFirst + 2);
}

TEST_F(MenusTest, InsertColumnMenuOffersKindsAndNames) {
  // Offers three names for text columns and none for other types, so the size of the Text popup
  // depends only on the limit under test.
  struct NamingDoc : FakeGridDoc {
    using FakeGridDoc::FakeGridDoc;
    void GetNameSuggestions(int type, const std::string&,
                            std::vector<std::string>& list) const override {
      list.clear();
      if (type == tc_string) list = {"Notes", "Owner", "Place"};
    }
  };
  NamingDoc naming(*set);
  naming.can_add_columns = true;
  // A second grid over the fixture's set, because the fixture's own grid is tied to a document
  // without these suggestions.
  CKDGrid g(naming, host, measurer, style);
  g.BuildDefaultVields();
  g.RefreshLines(0);
  for (int limit : {12, 2, 0}) {
    host.settings.set_int("Settings", "MaxLabelsPerMenu", limit);
    const MenuModel m = g.BuildVieldMenu();
    const MenuItem* insert = PopupNamed(m, "Add &new column");
    ASSERT_NE(insert, nullptr) << limit;
    const MenuItem* text = PopupNamed(*insert->sub, "Text");
    ASSERT_NE(text, nullptr);
    // The name prompt and the separator are there whatever the limit. With three suggestions,
    // limits of 12, 2 and 0 give 5, 4 and 2 entries.
    ASSERT_EQ(text->sub->size(), 2u + std::min(limit, 3)) << limit;
    EXPECT_EQ(text->sub->at(0).text, "Enter name...");
    EXPECT_TRUE(text->sub->at(1).separator);
    if (limit > 0) {
      EXPECT_EQ(text->sub->at(2).text, "\"Notes\"");
    }
    // "-" definitions are not offered.
    EXPECT_EQ(PopupNamed(*insert->sub, "-"), nullptr);
  }
  // A list that cannot add columns has no such popup.
  naming.can_add_columns = false;
  const MenuModel m = g.BuildVieldMenu();
  EXPECT_EQ(PopupNamed(m, "Add &new column"), nullptr);
}

TEST_F(MenusTest, TheColumnPopupIsRebuiltOnlyWhenDirty) {
  MenuModel popup;
  // The popup is recognised by the commands it already holds: this one is taken and refilled,
  // while the one below with only Copy is refused with a negative result.
  popup.Append(MenuItem::Command(gcmd::kSortAscending, "placeholder"));
  grid->selection().columns().set(1);
  EXPECT_EQ(grid->UpdateColumnPopup(popup), 0);
  EXPECT_EQ(popup.at(0).text, "Sort ascending (A to Z)");
  // A marker that survives only as long as the popup is not rebuilt.
  popup.at(0).text = "kept";
  EXPECT_EQ(grid->UpdateColumnPopup(popup), 0);
  EXPECT_EQ(popup.at(0).text, "kept");
  grid->HideVield(2);  // a vield change
  grid->UpdateColumnPopup(popup);
  EXPECT_NE(popup.at(0).text, "kept");
  MenuModel other;
  other.Append(MenuItem::Command(gcmd::kEditCopy, "Copy"));
  EXPECT_LT(grid->UpdateColumnPopup(other), 0);
}

TEST_F(MenusTest, CellContextMenuGreysWhatCannotRun) {
  MenuModel m;
  grid->BuildCellContextMenu(m);
  for (int id : {gcmd::kEditCut, gcmd::kEditCopy, gcmd::kEditPaste,
                 gcmd::kEditDelete, gcmd::kEditUndelete})
    EXPECT_TRUE(m.FindCommand(id)->grayed) << id;
  EXPECT_FALSE(m.FindCommand(gcmd::kEditSelectAll)->grayed);
  doc->can_edit_values = true;
  // Undelete needs a struck row in the selection. The lines are then refreshed and the row looked
  // up again, since striking it may change its line.
  set->set_row_state(1, STATE_STRUCK);
  grid->RefreshLines(0);
  grid->selection().rows().set(grid->RowToLine(1));
  grid->BuildCellContextMenu(m);
  for (int id : {gcmd::kEditCut, gcmd::kEditCopy, gcmd::kEditPaste,
                 gcmd::kEditDelete, gcmd::kEditUndelete})
    EXPECT_FALSE(m.FindCommand(id)->grayed) << id;
  doc->can_edit_values = false;
  grid->BuildCellContextMenu(m);
  EXPECT_TRUE(m.FindCommand(gcmd::kEditCopy)->grayed);
  // Without value editing the selected row can still be deleted, though no longer copied.
  EXPECT_FALSE(m.FindCommand(gcmd::kEditDelete)->grayed);
}

}  // namespace
