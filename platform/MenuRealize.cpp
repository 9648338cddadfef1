/*
 * Turns a MenuModel into live QMenu actions, recursing for sub-menus. realize first clears what
 * the menu held, then adds the items in order; realize_on_show repeats this with a fresh model at
 * each showing.
 */
#include "platform/MenuRealize.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

namespace {

constexpr char kRealizedSub[] = "quarnelRealizedSub";

void clear_realized(QMenu* menu) {
  const auto actions = menu->actions();
  for (QAction* action : actions) {
    QMenu* sub = action->menu();
    // QMenu::clear does not delete sub-menus parented to the menu, so without this they would pile
    // up at each showing. Unmarked sub-menus belong to someone else and are left alive.
    if (sub != nullptr && sub->property(kRealizedSub).toBool()) delete sub;
  }
  menu->clear();
}

}  // namespace

void realize(const MenuModel& model, QMenu* menu) {
  clear_realized(menu);
  for (const MenuItem& item : model.items()) {
    QAction* action = nullptr;
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    const QString text = QString::fromUtf8(item.text);
    if (item.is_popup()) {
      auto* sub = new QMenu(text, menu);
      sub->setProperty(kRealizedSub, true);
      realize(*item.sub, sub);
      action = menu->addMenu(sub);
    } else {
      action = menu->addAction(text);
      // Only commands get data here; a pop-up's action has none, so menu_action_id gives 0 for it.
      action->setData(item.id);
      action->setProperty("itemData", QVariant::fromValue<qlonglong>(item.data));
    }
    action->setEnabled(!item.grayed);
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
}

void realize_on_show(QMenu* menu, std::function<void(MenuModel&)> build) {
  auto shared = std::make_shared<std::function<void(MenuModel&)>>(std::move(build));
  // With the menu as context object, the connection and the shared build function go when the menu
  // does.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, shared] {
    MenuModel model;
    (*shared)(model);
    realize(model, menu);
  });
}

int menu_action_id(const QAction* action) {
  if (action == nullptr) return 0;
  bool ok = false;
  const int id = action->data().toInt(&ok);
  return ok ? id : 0;
}
