// The dynamic parts of the File menu, the tray menu and the Open drop-down:
// new list from a template, recently and frequently opened lists, all taken
// from the list directory as a table (DTSet) as the menu is about to show.
//
// Each list entry is registered through MenuLists::register_ref (command id
// to the list's identifier pair text), so that choosing it opens the list
// and its tip describes it.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_MENUBUILD_H_
#define QUARNEL_CLIENT_KD_UI_MENUBUILD_H_

#include <functional>
#include <string>

#include "client/kd/base/command_ids.h"
#include "platform/MenuModel.h"

class TQuery;
class DTSet;

// Entries a list pop-up takes at most (recent and frequent each, in the
// Open drop-down too).
inline constexpr int kMenuListEntries = 10;

// Where the list entries come from and where they are registered.
struct MenuLists {
  // The directory as a table; nullptr leaves the list pop-ups empty.
  const DTSet* dir = nullptr;
  std::function<void(unsigned command, std::string pair)> register_ref;
};

// The three queries, each without struck rows.
void MakeRecentQuery(TQuery& query);
void MakeFrequentQuery(TQuery& query);
// Titles that hold the word "Template" (string 78).
void MakeTemplateQuery(TQuery& query);

// Deletes the anchor command, then appends the query's first 10 rows with
// the ids after the anchor's and registers them. A missing anchor: nothing.
void FillListMenu(MenuModel& menu, int anchor, TQuery& query, const MenuLists& lists);
// At the anchor 36501: "Blank list" in front of it, the templates in its
// place, then a separator and "Find out about list templates".
void BuildNewListMenu(MenuModel& menu, const MenuLists& lists);
// Refills the first three pop-ups (New List, Recently Opened, Frequently
// Opened) that are present, then greys the empty pop-ups.
void CustomizeFileMenu(MenuModel& file_menu, const MenuLists& lists);
// At the anchor 36600: up to 10 recent lists, a separator, then up to 10
// frequent lists not already listed; no separator without frequent ones.
void BuildOpenListMenu(MenuModel& menu, const MenuLists& lists);

// The address a Help menu web item (315-330) opens, from the "Web"
// settings; empty when none is set up (the item is disabled then).
std::string WebItemAddress(int command);

#endif  // QUARNEL_CLIENT_KD_UI_MENUBUILD_H_
