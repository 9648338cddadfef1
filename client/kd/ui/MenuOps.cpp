/*
 * Edits menu models in place while the program runs: finds entries, greys them, copies or moves
 * them between menus and fills in their texts. Commands are addressed by id, pop-ups by their
 * ordinal or by a command they hold. A position is valid only until the next insertion or removal,
 * so it has to be looked up again after an edit.
 */
#include "client/kd/ui/MenuOps.h"

#include <algorithm>

#include "client/ccore/Accounts.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/string_ids.h"
#include "client/kd/res/strings.h"

namespace {

// Position of the n-th pop-up (n from 1), -1 when there is none.
int nth_popup(const MenuModel& menu, int n) {
  if (n < 1) return -1;
  int seen = 0;
  for (std::size_t i = 0; i < menu.size(); ++i)
    if (menu.at(i).is_popup() && ++seen == n) return static_cast<int>(i);
  return -1;
}

}  // namespace

void RemoveTrailingMenuSeparator(MenuModel& menu) {
  if (!menu.empty() && menu.at(menu.size() - 1).separator)
    menu.Remove(menu.size() - 1);
}

void GrayEmptyPopups(MenuModel& menu) {
  for (std::size_t i = 0; i < menu.size(); ++i) {
    MenuItem& item = menu.at(i);
    if (item.is_popup() && item.sub->empty()) item.grayed = true;
  }
}

// Absence comes back as 0, the same as a pop-up standing first; code that must tell the two apart
// uses nth_popup and its -1.
int FindNthPopup(const MenuModel& menu, int n) {
  const int pos = nth_popup(menu, n);
  return pos < 0 ? 0 : pos;
}

int FindPopupContaining(const MenuModel& menu, int command_id) {
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const MenuItem& item = menu.at(i);
    if (item.is_popup() && item.sub->FindCommand(command_id) != nullptr)
      return static_cast<int>(i);
  }
  return -1;
}

int FindMenuItem(const MenuModel& menu, int command_id) {
  return menu.PositionOf(command_id);
}

void GrayMenuItems(MenuModel& menu, const std::vector<int>& list) {
  // For example, {36501, -2, 0, 36600} greys command 36501 and the second pop-up, then stops at
  // the 0 and leaves 36600 alone.
  for (int entry : list) {
    if (entry == 0) break;
    if (entry > 0) {
      if (MenuItem* item = menu.FindCommand(entry)) item->grayed = true;
    } else {
      // A pop-up that is not there greys nothing, rather than position 0.
      const int pos = nth_popup(menu, -entry);
      if (pos >= 0) menu.at(static_cast<std::size_t>(pos)).grayed = true;
    }
  }
}

void CopyMenuItems(MenuModel& target, MenuModel& source, bool clear_first) {
  if (clear_first) DeleteAllMenuItems(target);
  // Going backwards while inserting at the front keeps the order, and Take(i) shifts only entries
  // already handled, so i stays valid.
  for (std::size_t i = source.size(); i-- > 0;) {
    if (source.at(i).is_popup())
      target.Insert(0, source.Take(i));
    else
      target.Insert(0, source.at(i));
  }
}

void DeleteAllMenuItems(MenuModel& menu) {
  while (!menu.empty()) menu.Remove(0);
}

void FillMenuItemText(MenuModel& menu, int command_id, const std::string& text) {
  MenuItem* item = menu.FindCommand(command_id);
  if (item == nullptr) return;
  std::string shown = text;
  ReplaceAll(shown, "&", "&&");
  ReplaceAll(item->text, "$", shown);
}

void AppendCheckAccountItems(MenuModel& menu, const AccountSet& accounts) {
  if (accounts.count() <= 1) return;
  menu.Append(MenuItem::Separator());
  // The id range 36700 to 36799 caps this at 100 entries.
  const int entries =
      std::min(accounts.count(), kCheckAccountLastId - kCheckAccountFirstId + 1);
  for (int i = 0; i < entries; ++i) {
    const Account& account = *accounts.account_at(i);
    // The name is escaped before it goes into the loaded text, so a mnemonic in that text
    // survives.
    std::string name = account.name;
    ReplaceAll(name, "&", "&&");
    std::string text = LoadString(IDS_CHECK_ACCOUNT_ITEM);
    ReplaceAll(text, "%s", name);
    menu.Append(MenuItem::Command(kCheckAccountFirstId + i, std::move(text))).data =
        account.id;
  }
}
