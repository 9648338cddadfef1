// A menu model as one line, for comparing menus in tests: "id:text" for
// commands, "-" for separators, "[text ...]" for pop-ups; "~" marks a
// greyed entry, "*" a checked one.
#ifndef QUARNEL_TESTS_KD_UI_MENU_DESCRIBE_H_
#define QUARNEL_TESTS_KD_UI_MENU_DESCRIBE_H_

#include <string>

#include "platform/MenuModel.h"

inline std::string describe(const MenuModel& menu) {
  std::string out;
  for (const MenuItem& item : menu.items()) {
    if (!out.empty()) out += ' ';
    if (item.grayed) out += '~';
    if (item.checked) out += '*';
    if (item.separator)
      out += '-';
    else if (item.is_popup())
      out += "[" + item.text + (item.sub->empty() ? "" : " ") + describe(*item.sub) + "]";
    else
      out += std::to_string(item.id) + ":" + item.text;
  }
  return out;
}

#endif  // QUARNEL_TESTS_KD_UI_MENU_DESCRIBE_H_
