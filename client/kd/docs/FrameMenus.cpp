/*
 * Builds the menu bars and drop-down menus of the document windows as plain MenuModel values;
 * nothing is shown or run here. Tables of id and text go through commands(), popup() wraps a
 * finished model as a submenu, and the bar functions append the pop-ups in the order the user sees
 * them. Both bars share the view, column, tools and help menus, while the edit menu takes a flag
 * for the list's extra commands. Entries with an anchor id and an empty text mark places for items
 * that are put in later.
 */
#include "client/kd/docs/FrameMenus.h"

#include <initializer_list>
#include <utility>

#include "client/kd/base/command_ids.h"
#include "client/kd/docs/FrameIds.h"
#include "client/kd/ui/MenuBuild.h"

namespace {

// {id, text}; id 0 is a separator.
using Entry = std::pair<int, const char*>;

// Keeps the order of the table. An id of 0 gives a separator and its text is not read, which is
// why nullptr may stand there: {{cmd::kTabs, "Ta&bs"}, {0, nullptr}} becomes one command followed
// by one separator.
MenuModel commands(std::initializer_list<Entry> entries) {
  MenuModel menu;
  for (const Entry& e : entries)
    menu.Append(e.first == 0 ? MenuItem::Separator() : MenuItem::Command(e.first, e.second));
  return menu;
}

// Takes the submenu by value and moves it on, so a caller can pass a temporary or give up a named
// model with std::move, as the bars do with their file menu.
MenuItem popup(const char* text, MenuModel sub) { return MenuItem::Popup(text, std::move(sub)); }

// The file menu's list pop-ups; CustomizeFileMenu fills them.
void add_list_popups(MenuModel& file, bool open_too) {
  file.Append(popup("&New List", commands({{cmd::kNewListAnchor, ""}})));
  if (open_too) file.Append(MenuItem::Command(cmd::kFileOpen, "&Open List...\tCtrl+O"));
  file.Append(popup("Recently Opened", commands({{cmd::kRecentAnchor, ""}})));
  file.Append(popup("Frequently Opened", commands({{cmd::kFrequentAnchor, ""}})));
}

// The grid's view commands follow the tabs.
MenuModel view_menu() {
  // In these texts "&" marks the access key and the part after the tab character names the
  // shortcut: "Ta&bs\tCtrl+T" has the access key B and the shortcut Ctrl+T.
  return commands({{cmd::kTabs, "Ta&bs\tCtrl+T"},
                   {cmd::kReset, "Reset"},
                   {0, nullptr},
                   {cmd::kViewSort, "&Sort..."},
                   {cmd::kViewRefresh, "&Refresh the view"},
                   {cmd::kViewFont, "&Font..."},
                   {0, nullptr},
                   {cmd::kViewGroupingLines, "Grouping lines"},
                   {cmd::kViewDeletedItems, "Deleted items"},
                   {cmd::kViewOpenAllGroups, "Open all groups"},
                   {cmd::kViewCloseAllGroups, "Close all groups"},
                   {0, nullptr},
                   {cmd::kViewHideColumn, "&Hide current column\tCtrl+D"},
                   {cmd::kViewRestoreColumn, "Restore last hidden column\tCtrl+Shift+D"}});
}

// The grid's column menu: the grid fills it as it opens.
MenuItem column_popup() {
  // This is already a finished pop-up item, unlike the models that view_menu() and tools_menu()
  // return, so the bars append it without calling popup().
  return popup("&Column", commands({{cmd::kSortAscending, "Sort ascending $"}}));
}

// Both bars use this menu, so a command added here appears in the directory window and in the list
// windows alike.
MenuModel tools_menu() {
  return commands({{cmd::kAccounts, "&Accounts..."},
                   {cmd::kQuickAccountSetup, "&Quick Account Setup..."},
                   {cmd::kOptions, "&Options..."},
                   {0, nullptr},
                   {cmd::kViewLog, "View &Log"},
                   {cmd::kViewAppFiles, "View Application Files"},
                   {cmd::kViewListFiles, "View List Files"},
                   {0, nullptr},
                   {cmd::kCheckVersion, "Check for a New &Version"},
                   {cmd::kDebugShowRedrawArea, "Show redraw area"},
                   {cmd::kDebugTest, "&Test"}});
}

// No two items here share an access key: FAQ uses Q, with F on Forums and A on About. A new item
// needs a free letter to keep it so.
MenuModel help_menu() {
  return commands({{cmd::kHelpOverview, "&Overview"},
                   {cmd::kHelp, "&Help\tF1"},
                   {0, nullptr},
                   {cmd::kWebSite, "Quarnel on the &Web"},
                   {cmd::kWebNews, "&News"},
                   {cmd::kWebForums, "&Forums"},
                   {cmd::kWebLiveSupport, "&Live Support"},
                   {cmd::kWebSupportMail, "E-mail &Support"},
                   {cmd::kWebDownloads, "&Downloads"},
                   {cmd::kWebFAQ, "FA&Q"},
                   {cmd::kWebInvite, "&Invite a Friend"},
                   {0, nullptr},
                   {cmd::kAppAbout, "&About Quarnel..."}});
}

// The directory's edit menu only copies; a list's also changes cells and
// adds columns.
MenuModel edit_menu(bool list) {
  // Built step by step and not from one table, because the list's items lie between the shared
  // ones. With list false the menu is Undo, Redo, Copy, Select All, Clear Selection and Go to, in
  // groups; true adds Cut, Paste, Ditto, Delete, Undelete and Add New Column.
  MenuModel menu = commands({{cmd::kEditUndo, "&Undo\tCtrl+Z"},
                             {cmd::kEditRedo, "&Redo\tCtrl+Y"},
                             {0, nullptr}});
  // Cut has a test of its own, apart from the block below, because the shared Copy has to stand
  // between Cut and Paste.
  if (list) menu.Append(MenuItem::Command(cmd::kEditCut, "Cu&t\tCtrl+X"));
  menu.Append(MenuItem::Command(cmd::kEditCopy, "&Copy\tCtrl+C"));
  if (list) {
    menu.Append(MenuItem::Command(cmd::kEditPaste, "&Paste\tCtrl+V"));
    menu.Append(MenuItem::Command(cmd::kEditDitto, "Ditto\tDouble '"));
    menu.Append(MenuItem::Command(cmd::kEditDelete, "&Delete\tDel"));
    menu.Append(MenuItem::Command(cmd::kEditUndelete, "Undelete"));
  }
  menu.Append(MenuItem::Separator());
  menu.Append(MenuItem::Command(cmd::kEditSelectAll, "Select &All\tCtrl+A"));
  menu.Append(MenuItem::Command(cmd::kEditClearSelection, "C&lear Selection"));
  menu.Append(MenuItem::Separator());
  menu.Append(MenuItem::Command(cmd::kEditGoto, "&Go to...\tCtrl+G"));
  if (list) menu.Append(MenuItem::Command(cmd::kAddNewColumn, "Add &New Column..."));
  return menu;
}

}  // namespace

MenuModel DirFrameMenuBar() {
  MenuModel file;
  add_list_popups(file, true);
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(cmd::kGetListByRef, "&Get List by Reference..."));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(cmd::kFilePrint, "&Print...\tCtrl+P"));
  file.Append(MenuItem::Command(cmd::kFilePrintPreview, "Print Pre&view"));
  file.Append(MenuItem::Command(cmd::kFilePrintSetup, "Print Set&up..."));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(cmd::kCloseWindow, "&Close Window\tCtrl+W"));
  file.Append(MenuItem::Command(cmd::kAppExit, "E&xit"));

  MenuModel bar;
  // The file model is moved away here, so whatever belongs in the file menu has to be appended
  // before this line.
  bar.Append(popup("&File", std::move(file)));
  bar.Append(popup("&Edit", edit_menu(false)));
  bar.Append(popup("&View", view_menu()));
  bar.Append(column_popup());
  // The last two commands come again in CheckDropDownMenu() with the same ids and texts; a change
  // to one place needs the same change in the other.
  bar.Append(popup("&Lists", commands({{cmd::kCheckUpdates, "&Check for Updates"},
                                       {cmd::kGetHeadersOnly, "Get &Headers Only"},
                                       {cmd::kGetUpdatedLists, "Get All &Updated Lists"}})));
  bar.Append(popup("&Tools", tools_menu()));
  bar.Append(popup("&Help", help_menu()));
  return bar;
}

// Follows the layout of the directory's bar, but its file menu saves and closes a list, its edit
// menu is the full one, and the List pop-up holds the commands for a single list.
MenuModel ListFrameMenuBar() {
  MenuModel file;
  add_list_popups(file, true);
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(cmd::kFileSave, "&Save Checkpoint\tCtrl+S"));
  file.Append(MenuItem::Command(cmd::kSaveAs, "Save &As..."));
  // Ctrl+W goes with kFileClose here and with kCloseWindow in the directory's bar, so the same key
  // stands for a different command id in each kind of window.
  file.Append(MenuItem::Command(cmd::kFileClose, "&Close\tCtrl+W"));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(cmd::kFilePrint, "&Print...\tCtrl+P"));
  file.Append(MenuItem::Command(cmd::kFilePrintPreview, "Print Pre&view"));
  file.Append(MenuItem::Command(cmd::kFilePrintSetup, "Print Set&up..."));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(cmd::kAppExit, "E&xit"));

  MenuModel bar;
  bar.Append(popup("&File", std::move(file)));
  bar.Append(popup("&Edit", edit_menu(true)));
  bar.Append(popup("&View", view_menu()));
  bar.Append(column_popup());
  bar.Append(popup("&List", commands({{cmd::kListPost, "&Post"},
                                      {cmd::kListRetrieve, "&Retrieve"},
                                      {0, nullptr},
                                      {cmd::kAckOne, "Acknowledge &One Update"},
                                      {cmd::kAckAll, "Acknowledge &All Changes"},
                                      {cmd::kUnacknowledge, "&Unacknowledge Changes"},
                                      {0, nullptr},
                                      {cmd::kResignKeepCopy, "Resign and &Keep Copy"}})));
  bar.Append(popup("&Tools", tools_menu()));
  bar.Append(popup("&Help", help_menu()));
  return bar;
}

MenuModel CheckDropDownMenu() {
  return commands({{cmd::kGetHeadersOnly, "Get &Headers Only"},
                   {cmd::kGetUpdatedLists, "Get All &Updated Lists"}});
}

// Uses the same anchor id as the New List pop-up of the file menu, so one id marks the place in
// both.
MenuModel NewListDropDownMenu() { return commands({{cmd::kNewListAnchor, ""}}); }

// This anchor is not in the menu bars, whose file menus have separate anchors for recently and
// frequently opened lists.
MenuModel OpenListDropDownMenu() { return commands({{cmd::kOpenAnchor, ""}}); }

// Print Now is offered here and not in the menu bars, which have Print Setup instead.
MenuModel PrintDropDownMenu() {
  return commands({{cmd::kFilePrint, "&Print..."},
                   {cmd::kFilePrintDirect, "Print &Now"},
                   {cmd::kFilePrintPreview, "Print Pre&view"}});
}

MenuModel AddColumnDropDownMenu() { return commands({{cmd::kInsertColumnFirst, "START"}}); }
