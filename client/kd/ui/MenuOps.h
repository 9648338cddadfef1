// The run-time editing of the application's menus (frames, grid, tray),
// on MenuModel: finding, greying and copying items and filling "$" into
// item texts. Positions are 0-based.
//
// Threads: the user-interface thread only (the models belong to it).

#ifndef QUARNEL_CLIENT_KD_UI_MENUOPS_H_
#define QUARNEL_CLIENT_KD_UI_MENUOPS_H_

#include <string>
#include <vector>

#include "platform/MenuModel.h"

class AccountSet;

// Removes the last entry when it is a separator.
void RemoveTrailingMenuSeparator(MenuModel& menu);
// Greys every pop-up entry whose sub-menu has no entries.
void GrayEmptyPopups(MenuModel& menu);
// Position of the n-th pop-up entry (n from 1); 0 when there is none.
int FindNthPopup(const MenuModel& menu, int n);
// Position of the first pop-up whose sub-menu (at any depth) holds the
// command; -1 when none.
int FindPopupContaining(const MenuModel& menu, int command_id);
// Position of the command in this menu; -1 when absent.
int FindMenuItem(const MenuModel& menu, int command_id);
// Greys the entries a list names, up to its first 0 (or its end): a
// positive number is a command id (found at any depth), -n the n-th
// pop-up. Names that match nothing are skipped.
void GrayMenuItems(MenuModel& menu, const std::vector<int>& list);
// Copies every entry of source to the front of target, in source's order,
// after deleting target's entries when clear_first. An entry with a
// sub-menu is moved out of source rather than copied; the other entries
// stay in source.
void CopyMenuItems(MenuModel& target, MenuModel& source, bool clear_first);
void DeleteAllMenuItems(MenuModel& menu);
// Replaces each "$" in the command's text (found at any depth) with text,
// whose "&" shows as itself rather than as a mnemonic.
void FillMenuItemText(MenuModel& menu, int command_id, const std::string& text);


// Ids of the per-account "Check" entries.
inline constexpr int kCheckAccountFirstId = 36700;
inline constexpr int kCheckAccountLastId = 36799;

// With more than one account: a separator, then one "Check" entry per
// account in the set's order, ids from kCheckAccountFirstId on, each
// entry's data its account's id (so any id fits). Accounts past
// kCheckAccountLastId get no entry.
void AppendCheckAccountItems(MenuModel& menu, const AccountSet& accounts);

#endif  // QUARNEL_CLIENT_KD_UI_MENUOPS_H_
