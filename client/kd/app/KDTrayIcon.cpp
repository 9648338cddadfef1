/*
 * Keeps an icon in the notification area and turns what happens there into calls to the two
 * functions given at construction. A menu entry travels as a command id: the model carries it,
 * realize puts the model into the Qt menu, and the triggered signal hands the id to on_command_.
 * Clicks take a separate path, from activated through OnActivated and the click rule to
 * bring_forward_. A customizer set after construction shows its effect at the next rebuild, at the
 * latest when the menu next opens.
 */
#include "client/kd/app/KDTrayIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>

#include "client/kd/ui/SimpleTip.h"
#include "client/kd/ui/SmallControls.h"
#include "platform/MenuRealize.h"

MenuModel TrayMenuModel() {
  auto popup = [](int id, const char* text) {
    MenuItem item = MenuItem::Popup(text, MenuModel());
    // The pop-up starts empty, so its id is what a customizer can recognise it by.
    item.id = id;
    return item;
  };
  MenuModel menu;
  menu.Append(MenuItem::Command(cmd::kMyLists, "&My Lists"));
  menu.Append(popup(cmd::kNewListAnchor, "&New List"));
  menu.Append(MenuItem::Command(cmd::kFileOpen, "&Open List..."));
  menu.Append(popup(cmd::kRecentAnchor, "Recently Opened"));
  menu.Append(popup(cmd::kFrequentAnchor, "Frequently Opened"));
  menu.Append(MenuItem::Separator());
  menu.Append(MenuItem::Command(cmd::kAppAbout, "&About Quarnel..."));
  menu.Append(MenuItem::Command(cmd::kAppExit, "E&xit"));
  return menu;
}

CKDTrayIcon::CKDTrayIcon(CommandFn on_command, std::function<void()> bring_forward)
    : on_command_(std::move(on_command)),
      bring_forward_(std::move(bring_forward)),
      menu_(std::make_unique<QMenu>()) {
  icon_.setIcon(QIcon(LoadImageResource(129)));
  icon_.setToolTip(QString::fromStdString(TrayTipText(0, false)));
  icon_.setContextMenu(menu_.get());
  // Gives the menu its entries before it is first opened. No customizer can be set yet, so the
  // list pop-ups are still empty here.
  RebuildMenu();
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { RebuildMenu(); });
  // The main window's menu tips: each entry's tip beside it.
  tips_ = new CSimpleTipCtrl(this);
  tips_->AttachMenu(menu_.get());
  // Sub-menus pass their triggers up to the top menu.
  connect(menu_.get(), &QMenu::triggered, this, [this](QAction* action) {
    const int id = menu_action_id(action);
    // An id of 0 is not passed on as a command.
    if (id != 0 && on_command_) on_command_(id);
  });
  connect(&icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) { OnActivated(r); });
}

CKDTrayIcon::~CKDTrayIcon() { icon_.hide(); }

void CKDTrayIcon::Show() { icon_.show(); }
void CKDTrayIcon::Hide() { icon_.hide(); }
bool CKDTrayIcon::visible() const { return icon_.isVisible(); }
bool CKDTrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void CKDTrayIcon::RebuildMenu() {
  // Starting from a fresh model keeps a customizer's entries from piling up from one opening to
  // the next.
  MenuModel model = TrayMenuModel();
  if (customize_) customize_(model);
  realize(model, menu_.get());
}

void CKDTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  TrayClickRule::Action action = TrayClickRule::kNone;
  // Other reasons, such as a middle click or a request for the context menu, leave kNone and do
  // nothing.
  if (reason == QSystemTrayIcon::DoubleClick) action = click_rule_.OnDoubleClick();
  else if (reason == QSystemTrayIcon::Trigger) action = click_rule_.OnTrigger();
  if (action == TrayClickRule::kBringForward && bring_forward_) bring_forward_();
}

void CKDTrayIcon::SetTip(const std::string& tip) {
  const QString text = QString::fromStdString(tip);
  // An unchanged text is not set again, so callers may repeat the same tip freely.
  if (icon_.toolTip() != text) icon_.setToolTip(text);
}

std::string CKDTrayIcon::tip() const { return icon_.toolTip().toStdString(); }

std::string TrayTipText(int open_lists, bool busy) {
  // For example, 3 lists and busy give "Quarnel: 3 lists open, working with the server"; a count
  // of 0 or less reads "no list open".
  std::string tip = "Quarnel: ";
  if (open_lists <= 0) tip += "no list open";
  else if (open_lists == 1) tip += "1 list open";
  else tip += std::to_string(open_lists) + " lists open";
  if (busy) tip += ", working with the server";
  return tip;
}
