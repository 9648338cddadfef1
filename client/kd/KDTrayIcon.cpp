/*
 * Keeps a system tray icon whose menu comes from a fixed table, and turns clicks into callbacks.
 * The menu is filled at construction and again each time it is about to show, so what the
 * customizing callback adds stays current. Clicks go through click_rule_, which may ask for a
 * wait; the trigger_wait_ timer then reports back to the same rule, which decides whether to bring
 * the program forward.
 */
#include "client/kd/KDTrayIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>

#include "client/kd/SmallControls.h"

const std::vector<MenuEntry>& TrayMenuEntries() {
  static const std::vector<MenuEntry> entries = {
      {MenuEntry::kCommand, kCmdMyLists, "&My Lists"},
      {MenuEntry::kPopup, kCmdNewListPopup, "&New List"},
      {MenuEntry::kCommand, kCmdOpenList, "&Open List..."},
      {MenuEntry::kPopup, kCmdRecentPopup, "Recently Opened"},
      {MenuEntry::kPopup, kCmdFrequentPopup, "Frequently Opened"},
      {MenuEntry::kSeparator, 0, ""},
      {MenuEntry::kCommand, kCmdAbout, "&About Quarnel..."},
      {MenuEntry::kCommand, kCmdExit, "E&xit"},
  };
  return entries;
}

CKDTrayIcon::CKDTrayIcon(CommandFn on_command, std::function<void()> bring_forward)
    : on_command_(std::move(on_command)),
      bring_forward_(std::move(bring_forward)),
      menu_(std::make_unique<QMenu>()) {
  icon_.setIcon(QIcon(LoadImageResource(129)));
  icon_.setToolTip(QStringLiteral("Quarnel"));
  // The tray icon does not take ownership of its context menu, so menu_ has to keep it alive.
  icon_.setContextMenu(menu_.get());
  RebuildMenu();
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { RebuildMenu(); });
  connect(&icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) { OnActivated(r); });
  trigger_wait_.setSingleShot(true);
  connect(&trigger_wait_, &QTimer::timeout, this, [this] {
    if (click_rule_.OnWaitExpired() == TrayClickRule::kBringForward && bring_forward_)
      bring_forward_();
  });
}

CKDTrayIcon::~CKDTrayIcon() { icon_.hide(); }

void CKDTrayIcon::Show() { icon_.show(); }
void CKDTrayIcon::Hide() { icon_.hide(); }
bool CKDTrayIcon::visible() const { return icon_.isVisible(); }
bool CKDTrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void CKDTrayIcon::RebuildMenu() {
  menu_->clear();
  for (const MenuEntry& e : TrayMenuEntries()) {
    QString text = QString::fromStdString(e.text);
    switch (e.kind) {
      case MenuEntry::kSeparator:
        menu_->addSeparator();
        break;
      case MenuEntry::kPopup: {
        // Filled by the menus' builder; grey while it leaves them empty.
        QMenu* sub = menu_->addMenu(text);
        sub->menuAction()->setData(e.command);
        sub->setEnabled(false);
        break;
      }
      case MenuEntry::kCommand: {
        QAction* a = menu_->addAction(text);
        a->setData(e.command);
        int id = e.command;
        connect(a, &QAction::triggered, this, [this, id] {
          if (on_command_) on_command_(id);
        });
        break;
      }
    }
  }
  // Runs last, over the complete menu, so that it can find the popups by their stored command and
  // enable them.
  if (customize_) customize_(*menu_);
}

void CKDTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  TrayClickRule::Action action = TrayClickRule::kNone;
  if (reason == QSystemTrayIcon::DoubleClick) {
    // A double click ends the pending wait; otherwise the timer could still fire and the same
    // gesture would reach the rule twice.
    trigger_wait_.stop();
    action = click_rule_.OnDoubleClick();
  } else if (reason == QSystemTrayIcon::Trigger) {
    action = click_rule_.OnTrigger();
  }
  if (action == TrayClickRule::kWait) {
    // The extra 50 ms leave room for a second click to arrive first: with a double-click interval
    // of 400 ms the wait lasts 450 ms.
    trigger_wait_.start(QApplication::doubleClickInterval() + 50);
  } else if (action == TrayClickRule::kBringForward && bring_forward_) {
    bring_forward_();
  }
}
