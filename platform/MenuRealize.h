// Mirrors a MenuModel into a QMenu: the widget side of the menus, kept
// thin. Each command's id is in its QAction::data(), its item data in the
// action's property "itemData".
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_PLATFORM_MENUREALIZE_H_
#define QUARNEL_PLATFORM_MENUREALIZE_H_

#include <functional>

#include "platform/MenuModel.h"

class QAction;
class QMenu;

// After the call the menu holds exactly the model's items, in order, with
// their sub-menus; what an earlier realize put there is gone (its sub-menus
// deleted). Call it on aboutToShow so that a menu always shows its model.
void realize(const MenuModel& model, QMenu* menu);

// Rebuilds the model through build and realizes it each time the menu is
// about to show.
void realize_on_show(QMenu* menu, std::function<void(MenuModel&)> build);

// The command id an action of a realized menu carries; 0 for none.
int menu_action_id(const QAction* action);

#endif  // QUARNEL_PLATFORM_MENUREALIZE_H_
