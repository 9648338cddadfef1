// MUpdate.h: one update of a list's history: an ordered set of acts with a
// sequence identifier, a time and an author.
//
// Ownership: the list owns its updates, an update owns its acts.
// Threads: the list's thread only.

#ifndef QUARNEL_CLIENT_CCORE_MUPDATE_H_
#define QUARNEL_CLIENT_CCORE_MUPDATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/ccore/MAct.h"
#include "core/IDArray.h"
#include "core/ids.h"
#include "core/utctime.h"

class OutTape;

// One update of the history: an ordered set of acts with a sequence
// identifier, a time and an author. Owns its acts.
class MUpdate {
 public:
  enum Kind : uint8_t { permanent = 0, local = 1, working = 2, empty = 3 };
  enum State : uint8_t { applied = 0, pending = 1, fixup = 2, questionable = 3 };

  // Kind empty, no sequence identifier, state pending.
  MUpdate() = default;
  // Kind permanent or local by the identifier, state pending.
  MUpdate(ID seq, UTCtime time, std::string user);
  ~MUpdate();
  MUpdate(const MUpdate&) = delete;
  MUpdate& operator=(const MUpdate&) = delete;

  ID seq() const { return m_seq; }
  Kind kind() const { return m_kind; }
  void set_kind(Kind kind) { m_kind = kind; }
  State state() const { return m_state; }
  void set_state(State state) { m_state = state; }
  UTCtime time() const { return m_time; }
  void set_time(UTCtime time) { m_time = time; }
  const std::string& user() const { return m_user; }
  void set_user(std::string user) { m_user = std::move(user); }
  const std::string& comment() const { return m_comment; }
  void set_comment(std::string comment) { m_comment = std::move(comment); }
  // The client version that recorded unknown content here; "" when none.
  const std::string& clip() const { return m_clip; }
  void set_clip(std::string clip) { m_clip = std::move(clip); }
  bool own() const { return m_own; }
  void set_own(bool own) { m_own = own; }
  bool saved() const { return m_saved; }
  void set_saved(bool saved) { m_saved = saved; }
  // The store the update's readers make acts in; shared with the list
  // that takes the update.
  const std::shared_ptr<ActStore>& store() const { return m_store; }
  void set_store(std::shared_ptr<ActStore> store) { m_store = std::move(store); }

  // No comment and no act.
  bool is_empty() const { return m_comment.empty() && m_acts.empty(); }

  int count_acts() const { return static_cast<int>(m_acts.size()); }
  // REQUIRES: 0 <= i < count_acts().
  MAct* act(int i) const { return m_acts.at(static_cast<size_t>(i)).get(); }
  // Appends the act (taking it) and links it to this update; NULL is
  // ignored.
  void add_act(std::unique_ptr<MAct> act);
  // Removes the newest act and hands it over; NULL when there is none.
  // The act stays in its face chains until the list unapplies it.
  // REQUIRES: state applied ("m_state == applied").
  std::unique_ptr<MAct> pop_act();
  // Hands every act over (for a fixup that moves them).
  std::vector<std::unique_ptr<MAct>> take_acts();
  // Gives back the act list's spare room once no more acts are coming (a
  // list read from a file holds millions of them).
  void trim_acts() { m_acts.shrink_to_fit(); }

  // Logs "Update <seq> <kind>, <state>; user <u>, time <t>, <n> acts",
  // then the act elements when with_acts.
  void dump(bool with_acts = true) const;

  // Writes the update element in the list-file format.
  void write(OutTape& tape) const;
  // Writes every act, or only the acts in effect (see effective_plan);
  // true when any was written.
  bool write_acts(OutTape& tape, bool only_effective) const;

  // What stays of the acts when only those in effect are kept, by act
  // index: -1 for an act that goes (superseded), otherwise the count the
  // act keeps, which for a batch is the number of its group's acts that
  // stay (0 for other acts). A batch left with no group goes. Whatever
  // drops acts from an update goes by this, so that a batch never counts
  // more acts than precede it.
  std::vector<int> effective_plan() const;

  static const char* kind_name(Kind kind);
  static const char* state_name(State state);

 private:
  ID m_seq;
  Kind m_kind = empty;
  State m_state = pending;
  UTCtime m_time;
  std::string m_user;
  std::string m_comment;
  std::string m_clip;
  bool m_own = false;
  bool m_saved = false;
  // Before the acts, so that it outlives them.
  std::shared_ptr<ActStore> m_store;
  std::vector<std::unique_ptr<MAct>> m_acts;
  // The act count of the list that holds the update, kept as acts come and
  // go; nullptr while no list holds it.
  friend class MList;
  int* m_tally = nullptr;
};

QUARNEL_ARRAY_ELEMENT(MUpdate);

#endif  // QUARNEL_CLIENT_CCORE_MUPDATE_H_
