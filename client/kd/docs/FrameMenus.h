// The menus of the document windows: the menu bars of the directory and
// list frames and the menus of the tool bars' drop-down buttons, as menu
// models that the frames realise and customise as they open.
//
// Threads: any; the models are plain values.
#ifndef QUARNEL_CLIENT_KD_DOCS_FRAMEMENUS_H_
#define QUARNEL_CLIENT_KD_DOCS_FRAMEMENUS_H_

#include "client/kd/base/command_ids.h"
#include "platform/MenuModel.h"

MenuModel DirFrameMenuBar();
MenuModel ListFrameMenuBar();
// The check drop-down (Get Headers Only, Get All Updated Lists).
MenuModel CheckDropDownMenu();
// The new-list and open-list drop-downs: their anchors, for the builders.
MenuModel NewListDropDownMenu();
MenuModel OpenListDropDownMenu();
// The print drop-down.
MenuModel PrintDropDownMenu();
// The add-column drop-down: one "START" item for the grid's builder.
MenuModel AddColumnDropDownMenu();

#endif  // QUARNEL_CLIENT_KD_DOCS_FRAMEMENUS_H_
