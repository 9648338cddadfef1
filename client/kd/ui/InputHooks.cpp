/*
 * Measures idle time with an event filter on the application that stores the clock's reading at
 * each key event and each mouse event at a new position. One tracker is kept in a static pointer:
 * InstallInputHooks creates it, RemoveInputHooks detaches and deletes it, and GetMsSinceLastInput
 * reads it.
 */
#include "client/kd/ui/InputHooks.h"

#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<InputIdleTracker>& installed() {
  static std::unique_ptr<InputIdleTracker> tracker;
  return tracker;
}

}  // namespace

// An empty clock falls back to steady_ms. clock_ is declared before last_input_, so it is ready
// when the first reading is taken, and idle time counts from construction.
InputIdleTracker::InputIdleTracker(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(steady_ms)),
      last_input_(clock_()) {}

int64_t InputIdleTracker::MsSinceLastInput() const {
  return clock_() - last_input_;
}

void InputIdleTracker::Touch() { last_input_ = clock_(); }

bool InputIdleTracker::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      Touch();
      break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      // The same event travels up the parent chain: judge it by its
      // screen position, so only a new spot counts.
      QPoint p = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      // has_pos_ lets the first event count wherever it is, even at (-1, -1), which can be a real
      // position on a desktop with several screens.
      if (!has_pos_ || p != last_pos_) {
        has_pos_ = true;
        last_pos_ = p;
        Touch();
      }
      break;
    }
    default:
      break;
  }
  // The base class returns false, so the event goes on to its receiver; the filter just watches.
  return QObject::eventFilter(watched, event);
}

void InstallInputHooks() {
  // Without an application object there is nothing to filter, and a later call can still install
  // the tracker.
  if (installed() || QCoreApplication::instance() == nullptr) return;
  installed() = std::make_unique<InputIdleTracker>();
  QCoreApplication::instance()->installEventFilter(installed().get());
}

void RemoveInputHooks() {
  if (!installed()) return;
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeEventFilter(installed().get());
  installed().reset();
}

int64_t GetMsSinceLastInput() {
  return installed() ? installed()->MsSinceLastInput() : 0;
}
