// CKDTrayIcon: the notification-area icon and its menu (the tray menu:
// My Lists, New List, Open List, the recent and frequent lists, About,
// Exit). The menu is rebuilt each time it opens, so the menus' builder can
// fill its list pop-ups; each entry carries its command id in
// QAction::data() and runs through the command handler.
//
// A click (single or double) shows and raises the windows.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_APP_KDTRAYICON_H_
#define QUARNEL_CLIENT_KD_APP_KDTRAYICON_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "client/kd/ui/SimpleTip.h"
#include "client/kd/base/command_ids.h"
#include "platform/MenuModel.h"

class QMenu;

// The tray menu (resource 163) before its list pop-ups are filled; each
// pop-up's id is its first dynamic id.
MenuModel TrayMenuModel();

// Decides what tray clicks mean: a single click and a double click both
// bring the windows forward (some tray hosts send only single "triggers").
class TrayClickRule {
 public:
  enum Action { kNone, kBringForward };
  Action OnTrigger() const { return kBringForward; }
  Action OnDoubleClick() const { return kBringForward; }
};

// The icon's tip: the program's name and its state (how many lists are
// open, and whether it is talking to a server).
std::string TrayTipText(int open_lists, bool busy);

class CKDTrayIcon : public QObject {
 public:
  using CommandFn = std::function<void(int command)>;
  using CustomizeFn = std::function<void(MenuModel& menu)>;

  // on_command runs a menu command; bring_forward answers a double click.
  CKDTrayIcon(CommandFn on_command, std::function<void()> bring_forward);
  ~CKDTrayIcon() override;

  // Shows the icon with the tip "Quarnel" (no-op without a tray host).
  void Show();
  void Hide();
  bool visible() const;
  // Whether the desktop has a tray to show the icon in.
  static bool Available();

  // The menus' builder fills the list pop-ups through it.
  void SetCustomizer(CustomizeFn fn) { customize_ = std::move(fn); }
  // The menu entries' tips (none by default).
  void SetTipSource(CSimpleTipCtrl::TipSource source) { tips_->SetTipSource(std::move(source)); }
  // Builds the model, lets the customizer fill it, and shows it in menu()
  // (each time the menu is about to show).
  void RebuildMenu();
  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon& icon() { return icon_; }

  // The tip shown over the icon.
  void SetTip(const std::string& tip);
  std::string tip() const;

  // What an activation of the icon does (the desktop's signal lands here).
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

 private:
  CommandFn on_command_;
  std::function<void()> bring_forward_;
  CustomizeFn customize_;
  CSimpleTipCtrl* tips_;
  QSystemTrayIcon icon_;
  std::unique_ptr<QMenu> menu_;
  TrayClickRule click_rule_;
};

#endif  // QUARNEL_CLIENT_KD_APP_KDTRAYICON_H_
