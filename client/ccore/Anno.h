// Announcements: how a model tells its views what changed.
//
// An Anno is a small fixed record {code, three arguments} built on the
// sender's stack and passed by reference to the sender's listeners; a
// listener must not keep the reference. A sender without a listener drops
// what it announces. Two chains use this: KList -> KTSet -> its grids and
// document, and ListDir -> DTSet -> its grids and document. A source (the
// list, the directory) feeds its one table set; a table set has many
// listeners.
//
// Delivery is synchronous: AnnoSender::announce returns after every
// listener has heard. Listeners are told by rank, views first, then the
// owner (the document, which may destroy the sender on what it hears);
// within a rank in the order they joined. During a delivery a listener
// may leave or be destroyed (it is not told, if it had not heard yet), a
// listener that joins hears from the next announcement on, and the sender
// itself may be destroyed (the delivery stops there: the listeners not yet
// told are unlinked and told nothing more). announce touches neither a
// gone listener nor a gone sender.
//
// Ownership: a sender and its listeners only point at each other;
// whichever is destroyed first unlinks. Neither can be copied.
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
#include <vector>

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

// Where a listener stands among its sender's listeners.
enum class AnnoRank : std::int8_t {
  kView = 0,   // told first: grids and the like
  kOwner = 1,  // told last: whoever may destroy the sender on what it hears
};

// Receives the announcements of at most one sender.
class AnnoListener {
 public:
  AnnoListener() = default;
  // Unlinks from the sender, if any.
  virtual ~AnnoListener();
  AnnoListener(const AnnoListener&) = delete;
  AnnoListener& operator=(const AnnoListener&) = delete;

  // nullptr: stop listening. The current sender: nothing changes. Another
  // sender: unlink from the current one, then join the new one at rank.
  // REQUIRES: the new sender takes another listener (demand failure).
  void listen_to(AnnoSender* sender, AnnoRank rank = AnnoRank::kView);

  AnnoSender* sender() const { return m_sender; }

  // Called for every announcement of the sender. The base drops it.
  virtual void handle(const Anno& anno);

 private:
  friend class AnnoSender;
  AnnoSender* m_sender = nullptr;
};

// What listener() answers for a sender without listeners; drops everything.
extern AnnoListener anno_discarder;

class AnnoSender {
 public:
  // How many listeners a sender takes: a source feeds its one table set; a
  // table set tells its views and its document.
  enum class Fanout { kOne, kMany };

  explicit AnnoSender(Fanout fanout = Fanout::kOne) : m_fanout(fanout) {}
  // Unlinks every listener; a delivery under way stops.
  ~AnnoSender();
  AnnoSender(const AnnoSender&) = delete;
  AnnoSender& operator=(const AnnoSender&) = delete;

  // REQUIRES: a listener, not yet of this sender, and room for it (a second
  // listener of a kOne sender is a demand failure). Returns true.
  bool add_listener(AnnoListener* listener, AnnoRank rank = AnnoRank::kView);
  // Unlinks `listener`; one that is not listening here changes nothing.
  // REQUIRES: listener != nullptr.
  void drop_listener(AnnoListener* listener);

  // The first listener to be told; the discarder when there is none.
  AnnoListener* listener() const;
  bool has_listener() const { return listener_count() > 0; }
  int listener_count() const;

  // Delivers synchronously to every listener, in rank order.
  void announce(const Anno& anno) const;
  void announce(std::int32_t code, std::int32_t a1 = 0, std::int32_t a2 = 0,
                std::int32_t a3 = 0) const;

 private:
  struct Entry {
    AnnoListener* listener;  // NULL once it left during a delivery
    AnnoRank rank;
  };
  // A delivery under way, on announce's stack; nested ones chain outward.
  struct Pass {
    Pass* outer;
    bool sender_gone;
  };
  class PassGuard;

  // After the outermost delivery: the left entries go, the joined take
  // their places.
  void settle() const;
  static void insert_ranked(std::vector<Entry>& list, Entry entry);

  // By rank, then joining order. Entries are never moved while a delivery
  // runs: leaving empties an entry, joining waits in m_joining.
  mutable std::vector<Entry> m_listeners;
  mutable std::vector<Entry> m_joining;
  mutable Pass* m_passes = nullptr;
  mutable bool m_untidy = false;
  Fanout m_fanout;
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
