/*
 * Carries messages to receivers either through Qt's event queue or by a direct call. A posted
 * message becomes an event holding a guarded pointer and is queued to one dispatcher object, which
 * looks the receiver up only at delivery. Both ways end in run_guarded, which keeps the handler's
 * exceptions from the caller. The dispatcher pointer is shared between threads under g_mutex, and
 * a Receiver must have been made while the application object exists before posting has any
 * effect.
 */
#include "platform/ThreadMessages.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "core/tls.h"

namespace {

// The static registers the type once, on first use, so that the sender and the dispatcher compare
// the same number.
int message_event_type() {
  static const int type = QEvent::registerEventType();
  return type;
}

class MessageEvent : public QEvent {
 public:
  MessageEvent(const Target& target, int message, std::intptr_t w,
               std::intptr_t l)
      : QEvent(static_cast<QEvent::Type>(message_event_type())),
        target(target),
        message(message),
        wparam(w),
        lparam(l) {}
  Target target;
  int message;
  std::intptr_t wparam;
  std::intptr_t lparam;
};

MessageGuard& guard() {
  static MessageGuard g;
  return g;
}

// When the handler throws, *answer is left untouched, so sendMessage returns its initial 0.
void run_guarded(Receiver* r, int message, std::intptr_t w, std::intptr_t l,
                 std::intptr_t* answer) {
  try {
    std::intptr_t a = r->onMessage(message, w, l);
    if (answer != nullptr) *answer = a;
  } catch (...) {
    if (guard()) {
      guard()(std::current_exception());
      return;
    }
    std::string what = "unknown exception";
    try {
      // Throws the exception being handled again, only to learn whether it has a what() text.
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    char number[16];
    std::snprintf(number, sizeof number, "%#x", static_cast<unsigned>(message));
    log_or_stderr(std::string("platform: message ") + number + " handler threw: " + what +
                  "\n");
  }
}

class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != message_event_type()) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    // Null when the receiver was destroyed while the event waited; the event still counts as
    // handled.
    if (Receiver* r = m->target.data())
      run_guarded(r, m->message, m->wparam, m->lparam, nullptr);
    return true;
  }
};

std::mutex g_mutex;
Dispatcher* g_dispatcher = nullptr;

// Runs as a Qt post routine while the application object is destroyed. Deleting the dispatcher
// also discards its waiting events, and the null pointer lets a later application get a new one.
void drop_dispatcher() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_dispatcher;
  g_dispatcher = nullptr;
}

void ensure_dispatcher() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_dispatcher != nullptr || QCoreApplication::instance() == nullptr) return;
  g_dispatcher = new Dispatcher;
  // The first Receiver may be made on another thread; event() must run on the application's
  // thread.
  g_dispatcher->moveToThread(QCoreApplication::instance()->thread());
  qAddPostRoutine(drop_dispatcher);
}

}  // namespace

Receiver::Receiver(QObject* parent) : QObject(parent) { ensure_dispatcher(); }

Receiver::~Receiver() = default;

void postMessage(const Target& target, int message, std::intptr_t wparam,
                 std::intptr_t lparam) {
  if (target.isNull()) return;
  // Held until the event is queued, so that drop_dispatcher cannot delete the dispatcher in
  // between.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_dispatcher == nullptr) return;
  try {
    QCoreApplication::postEvent(g_dispatcher,
                                new MessageEvent(target, message, wparam, lparam));
  } catch (const std::bad_alloc&) {
    log_or_stderr("platform: out of memory posting a message\n");
  }
}

std::intptr_t sendMessage(const Target& target, int message,
                          std::intptr_t wparam, std::intptr_t lparam) {
  Receiver* r = target.data();
  if (r == nullptr) return 0;
  std::intptr_t answer = 0;
  run_guarded(r, message, wparam, lparam, &answer);
  return answer;
}

void setMessageGuard(MessageGuard g) { guard() = std::move(g); }

void deliverPostedMessages() {
  Dispatcher* d;
  {
    // Released before delivery, because a handler may call postMessage, which would deadlock on
    // this non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_mutex);
    d = g_dispatcher;
  }
  if (d != nullptr) QCoreApplication::sendPostedEvents(d, message_event_type());
}
