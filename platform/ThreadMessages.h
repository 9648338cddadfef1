// Thread messages: the program's private window messages between threads
// and windows, on Qt's event queue.
//
// A Receiver is a QObject that handles messages (onMessage); a Target is a
// guarded pointer to one, which reads null once the receiver is destroyed.
// postMessage queues a message for the target's thread from any thread and
// returns at once; sendMessage delivers it on the spot. A message to a
// target that is gone, or that goes before delivery, is dropped.
//
// Posted messages travel through one dispatcher object on the thread of the
// QCoreApplication, so that a worker never touches the receiver itself: it
// only copies the guard. The dispatcher exists from the first Receiver made
// while an application object exists until that application is destroyed;
// posting without it drops the message.
//
// No exception leaves onMessage into the event loop: the message guard (set
// by the application; by default a log line) gets it.
//
// Threads: Receivers are made, used and destroyed on the user-interface
// thread. postMessage and Target copies may be used on any thread;
// sendMessage only on the receiver's thread.

#ifndef QUARNEL_PLATFORM_THREADMESSAGES_H_
#define QUARNEL_PLATFORM_THREADMESSAGES_H_

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <functional>

// The private messages (the application's numbers, from 0x8065).
enum AppMessage : int {
  kMsgTrayNotify = 0x8065,         // wParam icon id, lParam mouse event
  kMsgTakeFocus = 0x8066,
  kMsgCommitEdits = 0x8067,
  kMsgViewState = 0x8068,          // wParam 2 store, 1 import lParam, 0 reset
  kMsgThreadFinished = 0x8069,     // wParam thread index, lParam result
  kMsgThreadCompleted = 0x806A,    // wParam index, lParam result
  kMsgTaskFinished = 0x806B,       // lParam the task
  kMsgShowErrors = 0x806C,
  kMsgStartThreads = 0x806D,
  kMsgEditsAccount = 0x806E,       // wParam 1, lParam account id
  kMsgFrameClosed = 0x806F,
  kMsgProcessAnnos = 0x8070,
  kMsgRegenPage = 0x8071,
  kMsgClearSelection = 0x8072,
  kMsgHttpProgress = 0x8073,       // wParam code 0-6, lParam percent
  kMsgVersionCheckResult = 0x8074, // wParam index, lParam the thread
  kMsgEditorFlag = 0x8075,         // wParam 0 or 1
};

class Receiver : public QObject {
 public:
  explicit Receiver(QObject* parent = nullptr);
  ~Receiver() override;

  // Handles one message; the answer goes back to sendMessage (0 when the
  // message is not handled).
  virtual std::intptr_t onMessage(int message, std::intptr_t wparam,
                                  std::intptr_t lparam) = 0;
};

using Target = QPointer<Receiver>;

// Queues the message for target. Any thread. Dropped when target is null
// or gone at delivery.
void postMessage(const Target& target, int message, std::intptr_t wparam = 0,
                 std::intptr_t lparam = 0);

// Delivers at once; 0 when target is null. REQUIRES: the receiver's thread.
std::intptr_t sendMessage(const Target& target, int message,
                          std::intptr_t wparam = 0, std::intptr_t lparam = 0);

// Whether a target still names a live receiver ("is still a window").
inline bool isWindow(const Target& target) { return !target.isNull(); }

// Where an exception thrown by onMessage goes. An empty function restores
// the default, which logs it. Set at start-up, on the user-interface thread.
using MessageGuard = std::function<void(std::exception_ptr)>;
void setMessageGuard(MessageGuard guard);

// Delivers every message posted so far to the calling thread's receivers
// (QCoreApplication::sendPostedEvents for them); for tests and waits.
void deliverPostedMessages();

#endif  // QUARNEL_PLATFORM_THREADMESSAGES_H_
