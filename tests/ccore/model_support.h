// Helpers shared by the list model tests: a thread record, and short ways to
// build histories and look at faces.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/MList.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "tests/support/thread_record.h"

namespace model_test {

// Every test needs the thread's error stack and log.
class ModelTest : public test_support::WithThreadRecord {};

inline ID R(uint32_t n) { return ID(n); }
inline ID C(uint32_t n) { return ID(n); }
inline ID S(uint32_t n) { return ID(n); }
inline ID TR(uint32_t n) { return ID(n | ID::kLocalBit); }
inline ID TC(uint32_t n) { return ID(n | ID::kLocalBit); }
inline ID TS(uint32_t n) { return ID(n | ID::kLocalBit); }

inline std::unique_ptr<MAct> val(ID row, ID col, std::string text) {
  return std::make_unique<MActVal>(ValID(row, col), std::move(text));
}
inline std::unique_ptr<MAct> row_act(ID id, int state, int pos = -1,
                                     int lastpos = -1) {
  return std::make_unique<MActRow>(id, state, pos, lastpos);
}
struct ColSpec {
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> type = std::nullopt;
  std::optional<std::string> viewer = std::nullopt;
  int state = MActCol::kNoState, pos = -1, lastpos = -1;
};
inline std::unique_ptr<MAct> col_act(ID id, const ColSpec& spec) {
  auto act = std::make_unique<MActCol>(id);
  act->set_name(spec.name);
  act->set_type(spec.type);
  act->set_viewer(spec.viewer);
  act->set_state(spec.state);
  act->set_pos(spec.pos);
  act->set_lastpos(spec.lastpos);
  return act;
}

// Adds a permanent update made of acts (pending), without replaying.
inline MUpdate* add_perm(MList& list, uint32_t seq,
                         std::vector<std::unique_ptr<MAct>> acts,
                         std::string user = "someone@example.com") {
  auto u = std::make_unique<MUpdate>(S(seq), UTCtime(1150000000 + seq), user);
  for (auto& a : acts) u->add_act(std::move(a));
  MUpdate* p = u.get();
  list.add_update(std::move(u));
  return p;
}

// Appends an act to the working update and applies it, as the editing front
// does.
inline MAct* edit(MList& list, std::unique_ptr<MAct> act) {
  MUpdate* u = list.open_working_update();
  MAct* p = act.get();
  u->add_act(std::move(act));
  list.apply_act(p);
  return p;
}

// Removes the newest act of the working update, as undo does.
inline void undo(MList& list) {
  MUpdate* u = list.get_working_update();
  ASSERT_NE(u, nullptr);
  std::unique_ptr<MAct> act = u->pop_act();
  ASSERT_NE(act, nullptr);
  list.unapply_act(act.get());
}

inline std::string face(const MList& list) {
  StrTape t;
  list.dump_face(t);
  return t.text();
}

// Positions of the rows by array index.
inline std::vector<int> row_positions(const MList& list) {
  std::vector<int> v;
  for (int i = 0; i < list.count_rows(); ++i) v.push_back(list.get_row(i)->pos());
  return v;
}
inline std::vector<int> col_positions(const MList& list) {
  std::vector<int> v;
  for (int i = 0; i < list.count_cols(); ++i) v.push_back(list.get_col_pos(i));
  return v;
}

// m_deadrows equals the number of deleted rows, and the rows not deleted
// hold the positions 1..n exactly once.
inline ::testing::AssertionResult rows_consistent(const MList& list) {
  int dead = 0;
  std::vector<int> seen(static_cast<size_t>(list.count_rows()) + 2, 0);
  for (int i = 0; i < list.count_rows(); ++i) {
    const MRow* row = list.get_row(i);
    if (row == nullptr) return ::testing::AssertionFailure() << "hole " << i;
    if (row->state() == MRow::deleted) {
      ++dead;
      if (row->pos() != 0)
        return ::testing::AssertionFailure() << "deleted row at " << row->pos();
      continue;
    }
    if (row->pos() < 1 || row->pos() > list.count_rows())
      return ::testing::AssertionFailure() << "row " << i << " at " << row->pos();
    if (seen[static_cast<size_t>(row->pos())]++)
      return ::testing::AssertionFailure() << "position twice " << row->pos();
  }
  if (dead != list.count_dead_rows())
    return ::testing::AssertionFailure()
           << "deadrows " << list.count_dead_rows() << " but " << dead
           << " deleted";
  for (int p = 1; p <= list.count_live_rows(); ++p)
    if (!seen[static_cast<size_t>(p)])
      return ::testing::AssertionFailure() << "gap at " << p;
  return ::testing::AssertionSuccess();
}

}  // namespace model_test
