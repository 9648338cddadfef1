#include "client/kd/docs/FrameMenus.h"

#include <initializer_list>
#include <utility>

#include "client/kd/ui/MenuBuild.h"
#include "client/kd/docs/FrameIds.h"

namespace {

// {id, text}; id 0 is a separator.
using Entry = std::pair<int, const char*>;

MenuModel commands(std::initializer_list<Entry> entries) {
  MenuModel menu;
  for (const Entry& e : entries)
    menu.Append(e.first == 0 ? MenuItem::Separator() : MenuItem::Command(e.first, e.second));
  return menu;
}

MenuItem popup(const char* text, MenuModel sub) { return MenuItem::Popup(text, std::move(sub)); }

// The file menu's list pop-ups; CustomizeFileMenu fills them.
void add_list_popups(MenuModel& file, bool open_too) {
  file.Append(popup("&New List", commands({{kMenuNewListAnchor, ""}})));
  if (open_too) file.Append(MenuItem::Command(fid::kFileOpen, "&Open List...\tCtrl+O"));
  file.Append(popup("Recently Opened", commands({{kMenuRecentAnchor, ""}})));
  file.Append(popup("Frequently Opened", commands({{kMenuFrequentAnchor, ""}})));
}

// The grid's view commands follow the tabs.
MenuModel view_menu() {
  return commands({{fid::kTabs, "Ta&bs\tCtrl+T"},
                   {fid::kReset, "Reset"},
                   {0, nullptr},
                   {fid::kGridSort, "&Sort..."},
                   {fid::kGridRefresh, "&Refresh the view"},
                   {fid::kGridFont, "&Font..."},
                   {0, nullptr},
                   {35801, "Grouping lines"},
                   {35802, "Deleted items"},
                   {35805, "Open all groups"},
                   {35806, "Close all groups"},
                   {0, nullptr},
                   {35803, "&Hide current column\tCtrl+D"},
                   {35804, "Restore last hidden column\tCtrl+Shift+D"}});
}

// The grid's column menu: the grid fills it as it opens.
MenuItem column_popup() {
  return popup("&Column", commands({{kColumnMenuPlaceholder, "Sort ascending $"}}));
}

MenuModel tools_menu() {
  return commands({{32787, "&Accounts..."},
                   {281, "&Options..."},
                   {0, nullptr},
                   {302, "View &Log"},
                   {303, "View Application Files"},
                   {312, "View List Files"},
                   {0, nullptr},
                   {359, "Check for a New &Version"},
                   {fid::kDebugRedrawArea, "Show redraw area"},
                   {fid::kDebugTest, "&Test"}});
}

MenuModel help_menu() {
  return commands({{301, "&Overview"}, {fid::kHelp, "&Help\tF1"}, {0, nullptr},
                   {315, "Quarnel on the &Web"}, {316, "&News"}, {317, "&Forums"},
                   {318, "&Live Support"}, {319, "E-mail &Support"}, {320, "&Downloads"},
                   {322, "&FAQ"}, {321, "&Invite a Friend"}, {0, nullptr},
                   {fid::kAppAbout, "&About Quarnel..."}});
}

}  // namespace

MenuModel DirFrameMenuBar() {
  MenuModel file;
  add_list_popups(file, true);
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(fid::kGetListByRef, "&Get List by Reference..."));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(fid::kFilePrint, "&Print...\tCtrl+P"));
  file.Append(MenuItem::Command(fid::kFilePrintPreview, "Print Pre&view"));
  file.Append(MenuItem::Command(57606, "Print Set&up..."));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(fid::kCloseWindow, "&Close Window\tCtrl+W"));
  file.Append(MenuItem::Command(57665, "E&xit"));

  MenuModel bar;
  bar.Append(popup("&File", std::move(file)));
  bar.Append(popup("&Edit", commands({{fid::kEditUndo, "&Undo\tCtrl+Z"},
                                      {fid::kEditRedo, "&Redo\tCtrl+Y"},
                                      {0, nullptr},
                                      {fid::kEditCopy, "&Copy\tCtrl+C"},
                                      {0, nullptr},
                                      {fid::kSelectAll, "Select &All\tCtrl+A"},
                                      {fid::kClearSelection, "C&lear Selection"},
                                      {0, nullptr},
                                      {fid::kGoto, "&Go to...\tCtrl+G"}})));
  bar.Append(popup("&View", view_menu()));
  bar.Append(column_popup());
  bar.Append(popup("&Lists", commands({{fid::kCheckUpdates, "&Check for Updates"},
                                       {306, "Get &Headers Only"},
                                       {308, "Get All &Updated Lists"}})));
  bar.Append(popup("&Tools", tools_menu()));
  bar.Append(popup("&Help", help_menu()));
  return bar;
}

MenuModel ListFrameMenuBar() {
  MenuModel file;
  add_list_popups(file, true);
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(fid::kFileSave, "&Save Checkpoint\tCtrl+S"));
  file.Append(MenuItem::Command(fid::kSaveAs, "Save &As..."));
  file.Append(MenuItem::Command(fid::kFileClose, "&Close"));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(fid::kFilePrint, "&Print...\tCtrl+P"));
  file.Append(MenuItem::Command(fid::kFilePrintPreview, "Print Pre&view"));
  file.Append(MenuItem::Command(57606, "Print Set&up..."));
  file.Append(MenuItem::Separator());
  file.Append(MenuItem::Command(57665, "E&xit"));

  MenuModel bar;
  bar.Append(popup("&File", std::move(file)));
  bar.Append(popup("&Edit", commands({{fid::kEditUndo, "&Undo\tCtrl+Z"},
                                      {fid::kEditRedo, "&Redo\tCtrl+Y"},
                                      {0, nullptr},
                                      {fid::kEditCut, "Cu&t\tCtrl+X"},
                                      {fid::kEditCopy, "&Copy\tCtrl+C"},
                                      {fid::kEditPaste, "&Paste\tCtrl+V"},
                                      {fid::kDitto, "Ditto\tDouble '"},
                                      {fid::kEditClear, "&Delete\tDel"},
                                      {fid::kUndelete, "Undelete"},
                                      {0, nullptr},
                                      {fid::kSelectAll, "Select &All\tCtrl+A"},
                                      {fid::kClearSelection, "C&lear Selection"},
                                      {0, nullptr},
                                      {fid::kGoto, "&Go to...\tCtrl+G"},
                                      {fid::kAddNewColumn, "&Add New Column..."}})));
  bar.Append(popup("&View", view_menu()));
  bar.Append(column_popup());
  bar.Append(popup("&List", commands({{32784, "&Post"},
                                      {32785, "&Retrieve"},
                                      {0, nullptr},
                                      {32834, "Acknowledge &One Update"},
                                      {fid::kAckAll, "Acknowledge &All Changes"},
                                      {32835, "&Unacknowledge Changes"},
                                      {0, nullptr},
                                      {313, "Resign and &Keep Copy"}})));
  bar.Append(popup("&Tools", tools_menu()));
  bar.Append(popup("&Help", help_menu()));
  return bar;
}

MenuModel CheckDropDownMenu() {
  return commands({{306, "Get &Headers Only"}, {308, "Get All &Updated Lists"}});
}

MenuModel NewListDropDownMenu() { return commands({{kMenuNewListAnchor, ""}}); }

MenuModel OpenListDropDownMenu() { return commands({{kMenuOpenAnchor, ""}}); }

MenuModel PrintDropDownMenu() {
  return commands({{fid::kFilePrint, "&Print..."},
                   {fid::kFilePrintDirect, "Print &Now"},
                   {fid::kFilePrintPreview, "Print Pre&view"}});
}

MenuModel AddColumnDropDownMenu() { return commands({{fid::kAddColumnStart, "START"}}); }
