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
#include <string_view>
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
  bool is_empty() const { return m_comment.empty() && m_count == 0; }

  int count_acts() const { return static_cast<int>(m_count); }
  // REQUIRES: 0 <= i < count_acts() (std::out_of_range otherwise). Costs
  // nothing much in order either way; elsewhere a search.
  MAct* act(int i) const;
  // Calls f(act) for every act, oldest first.
  template <class F>
  void for_each_act(F&& f) const;
  // The same, newest first. f must leave the acts in the update.
  template <class F>
  void for_each_act_newest_first(F&& f) const;
  // Appends the act (taking it) and links it to this update; NULL is
  // ignored.
  void add_act(std::unique_ptr<MAct> act);
  // Appends a value act made in the update's store: what readers make of
  // nearly every act, as add_act(MActVal::make_in(*store(), id, text)).
  // REQUIRES: a store.
  void add_val(ValID id, std::string_view text);
  // Removes the newest act and hands it over; NULL when there is none.
  // The act stays in its face chains until the list unapplies it.
  // REQUIRES: state applied ("m_state == applied").
  std::unique_ptr<MAct> pop_act();
  // Hands every act over (for a fixup that moves them).
  std::vector<std::unique_ptr<MAct>> take_acts();
  // Gives back the act list's spare room once no more acts are coming (a
  // list read from a file holds millions of them).
  void trim_acts() { m_runs.shrink_to_fit(); }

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
  // The acts in order, as runs: a run's acts lie one after another in a
  // store (a reader makes them so), from `first` on, and the run holds the
  // acts from index `begin` to the next run's; any other act is a run of
  // its own. A list read from a file keeps a few bytes per run then, not
  // a pointer per act. The update owns the acts.
  struct Run {
    MAct* first;
    uint32_t begin;
  };
  static constexpr uint32_t kRunLength = 32;
  // The act after `act` in its run.
  static MAct* next_in_run(const MAct* act) {
    return static_cast<const MActVal*>(act)->stored_next();
  }
  uint32_t run_end(size_t run) const {
    return run + 1 < m_runs.size() ? m_runs[run + 1].begin : m_count;
  }
  std::vector<Run> m_runs;
  uint32_t m_count = 0;
  MAct* m_newest = nullptr;
  // Where act() last looked, so that a walk in order steps along.
  mutable size_t m_seen_run = 0;
  mutable uint32_t m_seen_index = 0;
  mutable MAct* m_seen = nullptr;
  // The act count of the list that holds the update, kept as acts come and
  // go; nullptr while no list holds it.
  friend class MList;
  int* m_tally = nullptr;
};

template <class F>
void MUpdate::for_each_act(F&& f) const {
  for (size_t r = 0; r < m_runs.size(); ++r) {
    MAct* a = m_runs[r].first;
    const uint32_t end = run_end(r);
    for (uint32_t i = m_runs[r].begin; i < end; ++i) {
      // The next act is found before f, which may change this one.
      MAct* next = i + 1 < end ? next_in_run(a) : nullptr;
      f(a);
      a = next;
    }
  }
}

template <class F>
void MUpdate::for_each_act_newest_first(F&& f) const {
  MAct* run[kRunLength];
  for (size_t r = m_runs.size(); r-- > 0;) {
    const uint32_t n = run_end(r) - m_runs[r].begin;
    run[0] = m_runs[r].first;
    for (uint32_t i = 1; i < n; ++i) run[i] = next_in_run(run[i - 1]);
    for (uint32_t i = n; i-- > 0;) f(run[i]);
  }
}

QUARNEL_ARRAY_ELEMENT(MUpdate);

#endif  // QUARNEL_CLIENT_CCORE_MUPDATE_H_
