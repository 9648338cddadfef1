/*
 * Attaches a helper object to one widget as an event filter and keeps a process-wide map from
 * hooked widgets to their hooks. HookWindow and Unhook change the filter, the map entry and
 * widget_ together; eventFilter hands the widget's events to the virtual WindowProc, whose answer
 * decides whether they go further.
 */
#include "client/kd/ui/SubclassWnd.h"

#include <algorithm>
#include <map>

#include <QWidget>

namespace {

// widget -> its hooks, oldest first (Qt runs the newest filter first).
std::map<const QWidget*, std::vector<CSubclassWnd*>>& hook_map() {
  static auto* map = new std::map<const QWidget*, std::vector<CSubclassWnd*>>;
  return *map;
}

}  // namespace

CSubclassWnd::CSubclassWnd() = default;

CSubclassWnd::~CSubclassWnd() { Unhook(); }

void CSubclassWnd::HookWindow(QWidget* widget) {
  Unhook();
  if (widget == nullptr) return;
  widget_ = widget;
  widget->installEventFilter(this);
  hook_map()[widget].push_back(this);
  // destroyed is emitted while the QObject part still exists, so Unhook can still remove the
  // filter. Without this, widget_ and the map key would dangle.
  destroyed_ = connect(widget, &QObject::destroyed, this, [this] { Unhook(); });
}

void CSubclassWnd::Unhook() {
  if (widget_ == nullptr) return;
  disconnect(destroyed_);
  widget_->removeEventFilter(this);
  auto it = hook_map().find(widget_);
  if (it != hook_map().end()) {
    auto& hooks = it->second;
    hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
    if (hooks.empty()) hook_map().erase(it);
  }
  widget_ = nullptr;
}

std::vector<CSubclassWnd*> CSubclassWnd::HooksOf(const QWidget* widget) {
  auto it = hook_map().find(widget);
  if (it == hook_map().end()) return {};
  return {it->second.rbegin(), it->second.rend()};
}

bool CSubclassWnd::WindowProc(QEvent*) { return false; }

bool CSubclassWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget_ || widget_ == nullptr) return false;
  return WindowProc(event);
}
