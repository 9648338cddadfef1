// Exact undo and replay, as properties over random histories (fixed seeds).
//
// Undo: random sequences of the acts the editing front makes, removed
// newest first, must give back every earlier face exactly (slots, positions,
// counts, effective masks) and end at the face they started from.
// Replay: a history replayed update by update as it arrives must give the
// same face as one full replay.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "client/ccore/MList.h"
#include "model_support.h"

namespace {

using namespace model_test;

using UndoTest = ModelTest;

const char* const kTexts[] = {"", "milk", "Crème brûlée", "12", "-3.5",
                              "2006-06-27", "14:05", "x\ty", "€ 5", "日本"};
const char* const kTypes[] = {"string", "int",  "num",   "date", "time",
                              "url",    "email", "person", "timepoint"};
const char* const kViewers[] = {"text", "money", "check"};
const char* const kUsers[] = {"ann@x.org", "bob@x.org", "Ann@X.org", "cy@y.net"};

class Gen {
 public:
  explicit Gen(unsigned seed) : m_rng(seed) {}
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
  int range(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(m_rng);
  }
  bool chance(int percent) { return pick(100) < percent; }
  std::string text() { return kTexts[pick(10)]; }

 private:
  std::mt19937 m_rng;
};

int next_local(const MList& list, char kind) {
  return static_cast<int>(list.held_top(kind, true)) + 1;
}

// One act of the kinds the editing front makes, on the list's present face.
std::unique_ptr<MAct> front_act(Gen& g, const MList& list) {
  int rows = list.count_rows();
  int cols = list.count_cols();
  switch (g.pick(14)) {
    case 0: return std::make_unique<MActTitle>(g.text());
    case 1: return std::make_unique<MActDescription>(g.text());
    case 2: return std::make_unique<MActRef>(g.chance(50) ? "shop" : "");
    case 3: return std::make_unique<MActOwner>(kUsers[g.pick(4)]);
    case 4:
      return std::make_unique<MActUser>(kUsers[g.pick(4)], g.text(),
                                        static_cast<int16_t>(g.range(1, 4)));
    case 5:
      return std::make_unique<MActVisitor>(
          static_cast<int16_t>(g.range(-1, 3)),
          static_cast<int16_t>(g.range(-1, 3)),
          static_cast<int16_t>(g.range(-1, 3)));
    case 6: {  // a value for a new row (or a new column)
      ID row = g.chance(70) || rows == 0
                   ? TR(static_cast<uint32_t>(next_local(list, 'R')))
                   : list.row_id(g.pick(rows));
      ID col = cols == 0 || g.chance(15)
                   ? TC(static_cast<uint32_t>(next_local(list, 'C')))
                   : list.col_id(g.pick(cols));
      return val(row, col, g.text());
    }
    case 7: {  // a cell of an existing row and column
      if (rows == 0 || cols == 0) return nullptr;
      return val(list.row_id(g.pick(rows)), list.col_id(g.pick(cols)), g.text());
    }
    case 8: {  // delete, undelete, strike
      if (rows == 0) return nullptr;
      int i = g.pick(rows);
      int state = g.pick(3);
      if (state == MRow::deleted)
        return row_act(list.row_id(i), state, -1, list.get_row(i)->pos());
      return row_act(list.row_id(i), state);
    }
    case 9: {  // move
      if (rows == 0) return nullptr;
      int i = g.pick(rows);
      if (list.get_row(i)->state() == MRow::deleted) return nullptr;
      return row_act(list.row_id(i), MActRow::kNoState,
                     g.range(-2, list.count_live_rows() + 2),
                     list.get_row(i)->pos());
    }
    case 10: {  // a new column at any position
      ColSpec spec;
      if (g.chance(80)) spec.name = g.text();
      spec.type = kTypes[g.pick(9)];
      if (g.chance(40)) spec.viewer = kViewers[g.pick(3)];
      int max = list.max_col_pos();
      spec.pos = g.chance(30) ? max + 1 : g.range(1, max + 1);
      return col_act(TC(static_cast<uint32_t>(next_local(list, 'C'))), spec);
    }
    case 11: {  // rename, retype, viewer
      if (cols == 0) return nullptr;
      ColSpec spec;
      switch (g.pick(3)) {
        case 0: spec.name = g.text(); break;
        case 1: spec.type = kTypes[g.pick(9)]; break;
        default: spec.viewer = kViewers[g.pick(3)]; break;
      }
      return col_act(list.col_id(g.pick(cols)), spec);
    }
    case 12: {  // column state
      if (cols == 0) return nullptr;
      return col_act(list.col_id(g.pick(cols)), {.state = g.pick(3)});
    }
    default: {  // column move, also out of the order and back
      if (cols == 0) return nullptr;
      int i = g.pick(cols);
      return col_act(list.col_id(i), {.pos = g.range(0, list.max_col_pos() + 1),
                                      .lastpos = list.get_col_pos(i)});
    }
  }
}

// Acts of any kind on permanent identifiers, as other members post them.
std::unique_ptr<MAct> server_act(Gen& g) {
  ID row(static_cast<uint32_t>(g.range(1, 12)));
  ID col(static_cast<uint32_t>(g.range(1, 5)));
  switch (g.pick(9)) {
    case 0: return std::make_unique<MActTitle>(g.text());
    case 1:
      return std::make_unique<MActUser>(kUsers[g.pick(4)], g.text(),
                                        static_cast<int16_t>(g.range(0, 4)));
    case 2:
      return std::make_unique<MActVisitor>(static_cast<int16_t>(g.range(-1, 3)),
                                           -1, static_cast<int16_t>(g.range(-1, 3)));
    case 3:
      return row_act(row, g.chance(50) ? g.pick(3) : MActRow::kNoState,
                     g.chance(50) ? g.range(-1, 14) : -1,
                     g.chance(30) ? g.range(0, 14) : -1);
    case 4: {
      ColSpec spec;
      if (g.chance(50)) spec.name = g.text();
      if (g.chance(50)) spec.type = kTypes[g.pick(9)];
      if (g.chance(30)) spec.viewer = kViewers[g.pick(3)];
      if (g.chance(30)) spec.state = g.pick(4);
      if (g.chance(40)) spec.pos = g.range(0, 7);
      if (g.chance(20)) spec.lastpos = g.range(0, 7);
      return col_act(col, spec);
    }
    case 5: return std::make_unique<MActMystery>("colour");
    case 6: return std::make_unique<MActBatch>(0);
    default: return val(row, col, g.text());
  }
}

void check_undo_property(unsigned seed, MList& list, int steps) {
  Gen g(seed);
  std::vector<std::string> faces;
  for (int made = 0; made < steps;) {
    std::unique_ptr<MAct> act = front_act(g, list);
    if (!act) continue;
    faces.push_back(face(list));
    edit(list, std::move(act));
    ++made;
    ASSERT_TRUE(rows_consistent(list)) << "seed " << seed << " act " << made;
  }
  for (int i = static_cast<int>(faces.size()) - 1; i >= 0; --i) {
    MUpdate* u = list.get_working_update();
    std::string act_text;
    {
      StrTape t;
      u->act(u->count_acts() - 1)->write(t);
      act_text = t.text();
    }
    undo(list);
    ASSERT_TRUE(rows_consistent(list)) << "seed " << seed << " undo " << i;
    ASSERT_EQ(face(list), faces[static_cast<size_t>(i)])
        << "seed " << seed << " undoing act " << i << ": " << act_text;
  }
}

TEST_F(UndoTest, RemovingLocalActsNewestFirstGivesBackEveryFace) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    MList list;
    std::string empty = face(list);
    check_undo_property(seed, list, 60);
    if (HasFatalFailure()) return;
    EXPECT_EQ(face(list), empty) << "seed " << seed;
  }
}

TEST_F(UndoTest, RemovingLocalActsOnTopOfAPermanentHistory) {
  for (unsigned seed = 1000; seed < 1040; ++seed) {
    MList list;
    Gen g(seed);
    for (uint32_t s = 1; s <= 6; ++s) {
      std::vector<std::unique_ptr<MAct>> acts;
      for (int k = g.range(0, 8); k > 0; --k) acts.push_back(server_act(g));
      add_perm(list, s, std::move(acts));
    }
    list.refresh_updates();
    ASSERT_TRUE(rows_consistent(list));
    std::string base = face(list);
    check_undo_property(seed, list, 40);
    if (HasFatalFailure()) return;
    EXPECT_EQ(face(list), base) << "seed " << seed;
  }
}

// Updates that arrive while the user's own changes wait, and the answer
// to a post, take the local acts off the face and replay from there: the
// face must be the one a replay from the start gives.
TEST_F(UndoTest, ArrivalsAndPostsOverLocalChangesEqualAFullReplay) {
  for (unsigned seed = 2000; seed < 2060; ++seed) {
    MList list;
    Gen g(seed);
    uint32_t seq = 0;
    auto arrive = [&] {
      std::vector<std::unique_ptr<MAct>> acts;
      for (int k = g.range(0, 8); k > 0; --k) acts.push_back(server_act(g));
      add_perm(list, ++seq, std::move(acts));
      list.refresh_updates();
    };
    for (int i = 0; i < 4; ++i) arrive();
    for (int round = 0; round < 8; ++round) {
      for (int made = g.range(1, 12); made > 0;) {
        std::unique_ptr<MAct> act = front_act(g, list);
        if (!act) continue;
        edit(list, std::move(act));
        --made;
        // Now and then a saved local update, and a new working one.
        if (g.chance(10)) list.wrap_working_update(UTCtime(1300000000));
      }
      const bool post = g.chance(50);
      if (post) {
        FixupRecord fix;
        fix.time = UTCtime(1300000000 + seq);
        fix.seq = S(++seq);
        fix.baserow = list.held_top('R', false);
        fix.basecol = list.held_top('C', false);
        ASSERT_TRUE(list.apply_fixup(fix)) << "seed " << seed;
      } else {
        arrive();
      }
      ASSERT_TRUE(rows_consistent(list)) << "seed " << seed << " round " << round;
      const std::string now = face(list);
      list.regenerate();
      ASSERT_EQ(face(list), now) << "seed " << seed << " round " << round
                                 << (post ? " post" : " arrival");
    }
  }
}

TEST_F(UndoTest, IncrementalReplayEqualsFullReplay) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    // The same updates, in the same order of arrival, for both lists.
    Gen order(seed);
    std::vector<uint32_t> seqs;
    for (uint32_t s = 1; s <= 12; ++s) seqs.push_back(s);
    for (size_t i = seqs.size(); i > 1; --i)
      if (order.chance(20)) std::swap(seqs[i - 1], seqs[order.pick(static_cast<int>(i))]);
    if (order.chance(30)) seqs.push_back(seqs[order.pick(12)]);  // a duplicate

    MList incremental, full;
    for (MList* list : {&incremental, &full}) {
      Gen g(seed * 7919u);
      for (uint32_t s : seqs) {
        std::vector<std::unique_ptr<MAct>> acts;
        for (int k = g.range(0, 10); k > 0; --k) acts.push_back(server_act(g));
        add_perm(*list, s, std::move(acts));
        if (list == &incremental) {
          list->refresh_updates();
          ASSERT_TRUE(rows_consistent(*list)) << "seed " << seed;
        }
      }
    }
    full.refresh_updates();
    ASSERT_EQ(face(incremental), face(full)) << "seed " << seed;
    // And a regeneration from scratch agrees too.
    std::string once = face(full);
    full.regenerate();
    ASSERT_EQ(face(full), once) << "seed " << seed;
  }
}

// A value act may make local gap rows and columns along with its own cell,
// more than a small count holds; taking the acts off newest first removes
// exactly what each made and gives back every cell that it covered.
TEST_F(UndoTest, ValueActsThatMakeManyRowsOrColumnsComeOffExactly) {
  MList list;
  std::vector<std::unique_ptr<MAct>> first;
  first.push_back(val(R(1), C(1), "first"));
  add_perm(list, 1, std::move(first));
  list.refresh_updates();
  struct Step {
    ID row, col;
    const char* text;
    int rows, cols;  // after the act
  } steps[] = {
      {R(1), TC(3), "columns only", 1, 4},
      {TR(70001), C(1), "past 65,535 gap rows", 70002, 4},
      {TR(70001), C(1), "the same cell again", 70002, 4},
      {R(1), C(1), "over the first", 70002, 4},
      {TR(70002), TC(4), "a local row and column", 70003, 5},
      {TR(70000), TC(2), "a cell of a gap column", 70003, 5},
  };
  std::vector<std::string> faces;
  for (const Step& s : steps) {
    faces.push_back(face(list));
    edit(list, val(s.row, s.col, s.text));
    EXPECT_EQ(list.count_rows(), s.rows) << s.text;
    EXPECT_EQ(list.count_cols(), s.cols) << s.text;
    const int row = list.row_index(s.row), col = list.col_index(s.col);
    ASSERT_NE(list.get_cell_text(row, col), nullptr) << s.text;
    EXPECT_STREQ(list.get_cell_text(row, col), s.text);
  }
  ASSERT_TRUE(rows_consistent(list));
  const std::string top = face(list);
  list.regenerate();
  EXPECT_EQ(face(list), top);
  for (int i = static_cast<int>(faces.size()) - 1; i >= 0; --i) {
    undo(list);
    ASSERT_EQ(face(list), faces[static_cast<size_t>(i)]) << steps[i].text;
  }
  EXPECT_EQ(list.count_rows(), 1);
  EXPECT_EQ(list.count_cols(), 1);
  EXPECT_STREQ(list.get_cell_text(0, 0), "first");
}

// Every kind of value reads back as its text parses, wherever its cell has
// been: parsed on arrival, moved when its row gains a column, edited,
// undone, and replayed after a post.
TEST_F(UndoTest, ValuesOfEveryTypeReadBackThroughEditsUndoAndPosts) {
  const struct Kind {
    const char* type;
    const char* text;
    const char* other;
  } kinds[] = {{"string", "milk", "bread"},
               {"int", "12", "-7"},
               {"num", "-3.5", "1,250.75"},
               {"time", "14:05", "09:30:15"},
               {"date", "2006-06-27", "06-27"},
               {"timepoint", "2006-06-27T10:00:00", "2007-01-01T00:00:00"},
               {"url", "http://x.org/a", "https://y.net"},
               {"email", "a@x.org", "b@y.net"},
               {"person", "Ann", "Bob"}};
  const int n = static_cast<int>(std::size(kinds));
  MList list;
  std::vector<std::unique_ptr<MAct>> acts;
  for (int c = 0; c < n; ++c) {
    acts.push_back(col_act(C(static_cast<uint32_t>(c + 1)), {.type = kinds[c].type}));
    acts.push_back(val(R(1), C(static_cast<uint32_t>(c + 1)), kinds[c].text));
  }
  add_perm(list, 1, std::move(acts));
  list.refresh_updates();

  auto check = [&](bool other, const char* when) {
    SCOPED_TRACE(when);
    for (int c = 0; c < n; ++c) {
      const char* text = other ? kinds[c].other : kinds[c].text;
      const int code = typecode_from_typename(kinds[c].type);
      const std::unique_ptr<TVal> want = eval_str(text, code);
      ASSERT_NE(want, nullptr) << kinds[c].type;
      const TVal* got = list.get_cell_value(0, c);
      ASSERT_NE(got, nullptr) << kinds[c].type;
      EXPECT_STREQ(list.get_cell_text(0, c), text);
      EXPECT_EQ(got->get_type(), want->get_type()) << kinds[c].type;
      EXPECT_EQ(got->compare(*want), 0) << kinds[c].type;
      EXPECT_EQ(got->get_text(), want->get_text()) << kinds[c].type;
      if (code == tc_date) {
        const CalendarDate& a = static_cast<const TValDate*>(got)->value();
        const CalendarDate& b = static_cast<const TValDate*>(want.get())->value();
        EXPECT_EQ(std::vector<int>({a.year, a.month, a.day, a.weekday, a.yearday, a.daynum}),
                  std::vector<int>({b.year, b.month, b.day, b.weekday, b.yearday, b.daynum}));
      } else if (code == tc_time) {
        const TimeOfDay& a = static_cast<const TValTime*>(got)->value();
        const TimeOfDay& b = static_cast<const TValTime*>(want.get())->value();
        EXPECT_EQ(std::vector<int>({a.hour, a.minute, a.second, a.seconds}),
                  std::vector<int>({b.hour, b.minute, b.second, b.seconds}));
      }
    }
  };
  check(false, "read");
  // A new column's cell: the row's cells move to a larger array.
  edit(list, col_act(TC(1), {.type = "string"}));
  edit(list, val(R(1), TC(1), "more"));
  check(false, "moved");
  for (int c = 0; c < n; ++c)
    edit(list, val(R(1), C(static_cast<uint32_t>(c + 1)), kinds[c].other));
  check(true, "edited");
  for (int c = 0; c < n; ++c) undo(list);
  check(false, "undone");
  for (int c = 0; c < n; ++c)
    edit(list, val(R(1), C(static_cast<uint32_t>(c + 1)), kinds[c].other));
  edit(list, val(TR(1), C(1), "a second row"));
  edit(list, row_act(R(1), MActRow::kNoState, 2, 1));
  ASSERT_EQ(list.get_row(0)->pos(), 2);
  FixupRecord fix;
  fix.time = UTCtime(1300000000);
  fix.seq = S(2);
  fix.baserow = list.held_top('R', false);
  fix.basecol = list.held_top('C', false);
  ASSERT_TRUE(list.apply_fixup(fix));
  check(true, "posted");
  list.regenerate();
  check(true, "replayed");
}

}  // namespace
