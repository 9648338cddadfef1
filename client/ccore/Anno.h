// Announcements: how a model tells its one view what changed.
//
// An Anno is a small fixed record {code, three arguments} built on the
// sender's stack and passed by reference to exactly one listener; a listener
// must not keep the reference. An AnnoSender always has a listener: without
// a real one it has `anno_discarder`, which drops everything. Two chains use
// this: KList -> KTSet -> its document, and ListDir -> DTSet -> its document.
//
// Delivery is synchronous: AnnoSender::announce returns after every
// forwarded handler has run. A handler may destroy its own listener, the
// listener's target or the sender during the call (a document that closes on
// "list deleted"); announce touches neither of them after the call returns.
//
// Ownership: a sender and a listener only point at each other; whichever is
// destroyed first unlinks the pair. Neither can be copied.
// Threads: the user-interface thread only.
//
// Order of announcements (kept by the senders):
//  - A user command begins with kAnnoStepBegins (argument: the total act
//    count), then kAnnoWorkingOpened when the command opened a working
//    update, then the specific code of each edit as it is made; closing the
//    command announces nothing.
//  - An undo announces kAnnoStepBegins, kAnnoChanged, kAnnoUndone; a redo
//    kAnnoStepBegins, possibly kAnnoWorkingOpened, kAnnoChanged, kAnnoRedone.
//    The acts an undo removes or a redo re-applies announce nothing else;
//    instead, while the step's kAnnoChanged is delivered, the table view
//    lists the cells the step changed (TSet::changed_cells), so that a
//    view can redo its per-cell work for those alone. The kAnnoChanged
//    after kAnnoUpdated and kAnnoFetched lists the cells of the arriving
//    acts in the same way.
//  - Deleting a list row announces kAnnoRowsMoved (1) and then
//    kAnnoRowDeleted; the directory announces kAnnoRowDeleted first.
//  - kAnnoLoaded, kAnnoPosted, kAnnoUpdated, kAnnoFetched (unless the
//    server answered "EMPTY"), kAnnoDiscarded and kAnnoFlattened are
//    followed by kAnnoChanged.

#ifndef QUARNEL_CLIENT_CCORE_ANNO_H_
#define QUARNEL_CLIENT_CCORE_ANNO_H_

#include <cstdint>

#include "core/ErrorContext.h"

// Announcement codes. Row and column arguments are array indexes of the
// model (list rows and columns, or directory summaries). Codes 6 and 34 are
// not used.
enum AnnoCode : std::int32_t {
  kAnnoChanged = 1,          // anything may differ: views rebuild
  kAnnoTitle = 2,
  kAnnoDescription = 3,
  kAnnoRef = 4,
  kAnnoUser = 5,             // a user was added or changed
  kAnnoOwner = 7,
  kAnnoRowAdded = 8,         // a1 row index
  kAnnoRowState = 9,         // a1 row index, a2 state (directory: see ListDir)
  kAnnoRowValues = 10,       // a1 row index (directory: a2 new flag value)
  kAnnoRowDeleted = 11,      // a1 row index
  kAnnoColAdded = 12,        // a1 column index
  kAnnoColsBrought = 13,     // a1 first new column index, a2 count
  kAnnoColType = 14,         // a1 column index
  kAnnoColName = 15,         // a1 column index
  kAnnoColState = 16,        // a1 column index, a2 state (never 2)
  kAnnoColMoved = 17,        // a1 column index
  kAnnoColDeleted = 18,      // a1 column index
  kAnnoCell = 19,            // a1 row index, a2 column index
  kAnnoWorkingOpened = 20,   // first change after a save or post
  kAnnoAckseq = 21,          // a1 acknowledged number
  kAnnoNewLocal = 22,
  kAnnoLoaded = 23,
  kAnnoSaved = 24,
  kAnnoPosted = 25,
  kAnnoUpdated = 26,
  kAnnoLocalCopy = 27,
  kAnnoFetched = 28,
  kAnnoDiscarded = 29,
  kAnnoFlattened = 30,
  kAnnoRowsMoved = 31,       // a1 1 after a deletion, 0 after a move
  kAnnoReleasedListed = 32,
  kAnnoReleasedUnlisted = 33,
  kAnnoAccount = 35,
  kAnnoStepBegins = 36,      // a1 total act count
  kAnnoUndone = 37,          // a1 act type, a2 and a3 indexes (MList::act_anno)
  kAnnoRedone = 38,          // likewise
  kAnnoSummariesApplied = 39,  // a1 account identifier
  kAnnoVisitor = 40,
};

// One announcement. Unused arguments are 0.
struct Anno {
  std::int32_t code = 0;
  std::int32_t arg1 = 0;
  std::int32_t arg2 = 0;
  std::int32_t arg3 = 0;
};

// A cell named by the detail of a large change: array indexes of the
// model; col -1 stands for every cell of the row (its state, position or
// very existence changed).
struct AnnoCell {
  std::int32_t row = 0;
  std::int32_t col = -1;
  bool operator==(const AnnoCell&) const = default;
};

class AnnoSender;

// Receives the announcements of at most one sender.
class AnnoListener {
 public:
  AnnoListener() = default;
  // Unlinks from the sender, if any.
  virtual ~AnnoListener();
  AnnoListener(const AnnoListener&) = delete;
  AnnoListener& operator=(const AnnoListener&) = delete;

  // nullptr: stop listening. The current sender: nothing changes. Another
  // sender: unlink from the current one, then join the new one.
  // REQUIRES: the new sender has no listener yet (demand failure).
  void listen_to(AnnoSender* sender);

  AnnoSender* sender() const { return m_sender; }

  // Called for every announcement of the sender. The base drops it.
  virtual void handle(const Anno& anno);

 private:
  friend class AnnoSender;
  AnnoSender* m_sender = nullptr;
};

// The listener of every sender that has none; drops everything.
extern AnnoListener anno_discarder;

class AnnoSender {
 public:
  AnnoSender() = default;
  // Makes the current listener stop listening.
  ~AnnoSender();
  AnnoSender(const AnnoSender&) = delete;
  AnnoSender& operator=(const AnnoSender&) = delete;

  // REQUIRES: this sender still has the discarder (a second listener is a
  // demand failure). Returns true.
  bool add_listener(AnnoListener* listener);
  // Puts the discarder back when `listener` is the current listener; a
  // stale listener changes nothing. REQUIRES: listener != nullptr.
  void drop_listener(AnnoListener* listener);

  AnnoListener* listener() const { return m_listener; }
  bool has_listener() const { return m_listener != &anno_discarder; }

  // Delivers synchronously to the listener.
  void announce(const Anno& anno) const;
  void announce(std::int32_t code, std::int32_t a1 = 0, std::int32_t a2 = 0,
                std::int32_t a3 = 0) const;

 private:
  AnnoListener* m_listener = &anno_discarder;
};

// A listener that forwards every announcement to target->handle_anno().
// T needs `void handle_anno(const Anno&)`.
template <class T>
class MyAnnoListener : public AnnoListener {
 public:
  explicit MyAnnoListener(T* target = nullptr) : m_target(target) {}

  void set_target(T* target) { m_target = target; }
  T* target() const { return m_target; }

  // REQUIRES: a target ("no forwarding address").
  void handle(const Anno& anno) override {
    T* target = m_target;
    DEMAND_MSG(target != nullptr, "no forwarding address");
    // Nothing of this object is touched after the call: the target may
    // destroy it.
    target->handle_anno(anno);
  }

 private:
  T* m_target;
};

#endif  // QUARNEL_CLIENT_CCORE_ANNO_H_
