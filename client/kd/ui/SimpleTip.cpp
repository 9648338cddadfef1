/*
 * Shows one tip window for menu entries and for direct requests, either at once or after a delay.
 * Hovering an attached menu leads through OnMenuSelect to ShowTip, which stores text and place and
 * starts the single timer; Show then fills and places the window. Entries that open a sub-menu
 * hide the tip, separators only move it out of sight, and leaving or closing the menu hides it and
 * cancels a waiting one.
 */
#include "client/kd/ui/SimpleTip.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <QVariant>

#include "client/kd/base/SettingKeys.h"
#include "platform/MenuRealize.h"

namespace {

// The tip a menu is attached to: each menu is attached once.
constexpr char kAttachedTip[] = "quarnelTip";

}  // namespace

CSimpleTipCtrl::CSimpleTipCtrl(QObject* owner)
    : QObject(owner), source_() {
  initial_ms_ = QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
  // A style that gives no usable delay gets 700 ms, and the reshow delay is then 140 ms.
  if (initial_ms_ <= 0) initial_ms_ = 700;
  reshow_ms_ = std::max(1, initial_ms_ / 5);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Show(); });
}

CSimpleTipCtrl::~CSimpleTipCtrl() = default;

void CSimpleTipCtrl::SetDelays(int initial_ms, int reshow_ms) {
  initial_ms_ = initial_ms;
  reshow_ms_ = reshow_ms;
}

QLabel& CSimpleTipCtrl::window() {
  if (!window_) {
    // The label has no parent, so window_ alone owns it. It must not take the focus from the menu
    // or window being used.
    window_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setTextFormat(Qt::RichText);
    window_->setPalette(QToolTip::palette());
    window_->setFont(QToolTip::font());
    window_->setMargin(3);
    window_->setFrameStyle(QFrame::Box | QFrame::Plain);
    window_->setObjectName(QStringLiteral("qnsimpletip"));
  }
  return *window_;
}

void CSimpleTipCtrl::ShowTip(const std::string& text, bool delayed, int x, int y) {
  text_ = text;
  x_ = x;
  y_ = y;
  if (!delayed) {
    Show();
    return;
  }
  // Starting the timer again drops the earlier wait, so only the latest request shows. A tip
  // already up brings the next one after the shorter delay.
  timer_.start(shown_ && window_ && window_->isVisible() ? reshow_ms_ : initial_ms_);
}

void CSimpleTipCtrl::Show() {
  // A deferred text is asked now, when it shows, not when it was asked for.
  const std::string text = text_ == kDeferredText ? GetTipText() : text_;
  // A command without a tip shows none, rather than an empty box.
  if (text.empty()) {
    HideTip();
    return;
  }
  QPoint pos(x_, y_);
  // Both coordinates at -1 stand for the mouse position. The setting packs the distance from it, x
  // in the low byte and y in the next: 0x1410 means 16 right and 20 down.
  if (x_ == -1 && y_ == -1) {
    const int offset = GetSetting(settings::kTipOffset);
    pos = QCursor::pos() + QPoint(offset & 0xFF, (offset >> 8) & 0xFF);
  }
  QLabel& tip = window();
  tip.setText(QString::fromUtf8(text));
  tip.adjustSize();
  tip.move(pos);
  tip.show();
  timer_.stop();
  shown_ = true;
}

void CSimpleTipCtrl::HideTip() {
  // Stopping the timer below matters even when nothing is shown, or a waiting tip would appear
  // after its menu has closed.
  if (window_ && shown_) window_->hide();
  shown_ = false;
  timer_.stop();
}

void CSimpleTipCtrl::MoveOffscreen() {
  // The window stays visible to Qt and shown_ stays true, so the entry after a separator still
  // gets the short delay.
  if (window_ && window_->isVisible()) window_->move(kOffscreen, kOffscreen);
}

std::string CSimpleTipCtrl::shown_text() const {
  return shown_ && window_ ? window_->text().toStdString() : std::string();
}

QPoint CSimpleTipCtrl::shown_pos() const {
  return window_ ? window_->pos() : QPoint();
}

void CSimpleTipCtrl::AttachMenu(QMenu* menu) {
  // Hovering attaches sub-menus again and again; without this test each time would add another set
  // of connections.
  if (menu == nullptr || menu->property(kAttachedTip).value<QObject*>() == this) return;
  menu->setProperty(kAttachedTip, QVariant::fromValue<QObject*>(this));
  menu->installEventFilter(this);
  // A sub-menu's hover reaches the menus that opened it too: answer it once.
  connect(menu, &QMenu::hovered, this, [this, menu](QAction* action) {
    if (action == nullptr || !menu->actions().contains(action)) return;
    // The sub-menu is attached when its opening entry is hovered, so menus added later are covered
    // as well.
    if (action->menu() != nullptr) AttachMenu(action->menu());
    OnMenuSelect(action, menu);
  });
  connect(menu, &QMenu::aboutToHide, this, [this] { HideTip(); });
}

void CSimpleTipCtrl::OnMenuSelect(QAction* action, QMenu* menu) {
  // Set before the early returns, so that eventFilter can tell a separator it has already handled.
  last_action_ = action;
  if (action == nullptr) return;
  if (action->menu() != nullptr) {
    HideTip();
    return;
  }
  if (action->isSeparator()) {
    MoveOffscreen();
    return;
  }
  const int id = menu_action_id(action);
  if (id == 0 || menu == nullptr) return;
  const QRect rect = menu->actionGeometry(action);
  // An entry without a place in the menu's layout has nothing to put a tip beside.
  if (rect.isEmpty()) return;
  const QPoint at = menu->mapToGlobal(rect.topRight()) + QPoint(kMenuTipDx, kMenuTipDy);
  // The source is asked now, but it may answer with kDeferredText to have the text fetched when
  // the tip shows.
  ShowTip(source_ ? source_(id, action->isEnabled()) : std::string(), true, at.x(), at.y());
}

bool CSimpleTipCtrl::eventFilter(QObject* watched, QEvent* event) {
  // The mouse left the open menu: its tip no longer belongs to anything
  // under the cursor.
  if (event->type() == QEvent::Leave && qobject_cast<QMenu*>(watched) != nullptr) {
    HideTip();
    // Forgetting the entry lets the same separator count as new when the mouse comes back.
    last_action_ = nullptr;
    return false;
  }
  // Separators take no hover: the mouse over one is seen here.
  if (event->type() == QEvent::MouseMove) {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu != nullptr) {
      QAction* action = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      // Mouse moves arrive in a stream, so a separator is handled only on the first one over it.
      if (action != nullptr && action->isSeparator() && action != last_action_)
        OnMenuSelect(action, menu);
    }
  }
  // Events are only watched, never consumed, so the menu goes on working as usual.
  return false;
}
