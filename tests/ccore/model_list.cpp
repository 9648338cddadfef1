// The list model: replay, positions, columns, users, history queries,
// flattening and fixup.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/ccore/MList.h"
#include "model_support.h"

namespace {

using namespace model_test;
using ::testing::ElementsAre;

using ListTest = ModelTest;

// The template below needs a first act, so this overload is what lets an update be made with none,
// as in acts().
std::vector<std::unique_ptr<MAct>> acts() { return {}; }
// The acts are move-only, so they are pushed one by one rather than passed through an initializer
// list. The comma fold pushes them left to right, and that is the order in which add_perm puts
// them into the update.
template <class... A>
std::vector<std::unique_ptr<MAct>> acts(std::unique_ptr<MAct> first,
                                        A... rest) {
  std::vector<std::unique_ptr<MAct>> v;
  v.push_back(std::move(first));
  (v.push_back(std::move(rest)), ...);
  return v;
}

// A list of three rows with one string column, replayed.
void three_rows(MList& list) {
  // The update is only pending until refresh_updates replays it. It takes sequence number 1, so a
  // caller that adds another permanent update goes on with 2. The rows start at positions 1, 2 and
  // 3.
  add_perm(list, 1,
           acts(col_act(C(1), {.name = "Item", .type = "string"}),
                val(R(1), C(1), "a"), val(R(2), C(1), "b"),
                val(R(3), C(1), "c")));
  list.refresh_updates();
}

// The order of rows against a plain vector: random places (some beyond the
// ends), random removals, every position checked after each step.
TEST(RowOrderTest, PositionsMatchAPlainSequenceUnderRandomChanges) {
  // The model and the order both hold pointers into this vector, so it gets its full size here and
  // must not grow later.
  std::vector<MRow> rows(200);
  std::vector<MRow*> model;
  RowOrder order;
  // The fixed seed makes a failing step repeatable. Plain remainders are used below because the
  // standard distributions may give other numbers on another library.
  std::mt19937 rng(15);
  for (int step = 0; step < 3000; ++step) {
    // An empty sequence forces an insert and a full one forces a removal. In between, three draws
    // in five insert, so the sequence tends to grow towards all 200 rows and then stays near that.
    const bool put = model.empty() || (model.size() < rows.size() && rng() % 5 < 3);
    if (put) {
      MRow* row = nullptr;
      // Draws again until it meets a row that is not in the order yet. The loop can end because an
      // insert is chosen only while at least one row is free.
      while (row == nullptr) {
        MRow* r = &rows[rng() % rows.size()];
        if (std::find(model.begin(), model.end(), r) == model.end()) row = r;
      }
      // The draw runs from -1 to size + 1. With 4 rows it is -1 to 5, where 5 is the place after
      // the last row and -1 and 0 lie before the first.
      const int pos = static_cast<int>(rng() % (model.size() + 3)) - 1;
      order.insert(row, pos);
      // The expected place is the position clamped to 1..size + 1, made zero-based. With 4 rows,
      // -1 gives index 0 and 5 gives index 4, the end of the vector.
      const size_t at = static_cast<size_t>(
          std::clamp(pos, 1, static_cast<int>(model.size()) + 1) - 1);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), row);
    } else {
      const size_t at = rng() % model.size();
      order.erase(model[at]);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(order.size(), static_cast<int>(model.size()));
    // The rank is asked of the row alone, without the order object, and counts from 1.
    for (size_t i = 0; i < model.size(); ++i)
      ASSERT_EQ(RowOrder::rank(model[i]), static_cast<int>(i) + 1) << "step " << step;
  }
}

// Rooms of two pools made in turn across many chunks: each given back goes
// to the pool that made it and is the next of its size there; a recycled
// pool starts again in its first chunk; a large room comes from the heap.
TEST(FacePoolTest, RoomsGoBackToTheirOwnPool) {
  FacePool a, b;
  std::vector<void*> from_a, from_b;
  for (int i = 0; i < 5000; ++i) {
    from_a.push_back(a.allocate(56));
    from_b.push_back(b.allocate(200));
    // The patterns are not read back. Filling each room to its last byte shows that the whole size
    // asked for can be written.
    std::memset(from_a.back(), 0xA5, 56);
    std::memset(from_b.back(), 0x5A, 200);
  }
  std::vector<void*> all = from_a;
  all.insert(all.end(), from_b.begin(), from_b.end());
  // Sorting brings equal addresses together, so adjacent_find sees a room handed out twice,
  // whether by one pool or by both.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // The call names no pool, so the owner has to be found from the room itself. The size passed is
  // the one the room was allocated with.
  FacePool::free(from_a[10], 56);
  FacePool::free(from_b[20], 200);
  FacePool::free(from_a[4000], 56);
  // Rooms of one size come back last freed first: 4000 went after 10, so it is returned before it.
  // The request for 64 bytes in between must not be given the freed room of 56.
  EXPECT_EQ(b.allocate(200), from_b[20]);
  EXPECT_NE(a.allocate(64), from_a[4000]);
  EXPECT_EQ(a.allocate(56), from_a[4000]);
  EXPECT_EQ(a.allocate(56), from_a[10]);
  void* large = a.allocate(FacePool::kLargest + 8);
  std::memset(large, 1, FacePool::kLargest + 8);
  FacePool::free(large, FacePool::kLargest + 8);
  a.recycle();
  // This room was never freed, so getting it again shows that recycling takes back rooms still
  // handed out. Pointers from before the recycle must not be used after it.
  EXPECT_EQ(a.allocate(56), from_a[0]);
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a room given back is still seen as gone.
TEST(FacePoolTest, ARoomUsedAfterItWentIsCaught) {
  // The statement runs in a child process, so the sanitizer's abort does not end the test run. The
  // volatile pointer keeps the compiler from dropping the late write, which falls inside the 48
  // bytes.
  EXPECT_DEATH(
      {
        FacePool pool;
        auto* room = static_cast<volatile char*>(pool.allocate(48));
        FacePool::free(const_cast<char*>(room), 48);
        room[40] = 1;
      },
      "use-after-poison");
}
#endif

// Positions are listed by array index, so 3, 1, 2 means that a is last, b first and c second.
TEST_F(ListTest, GapRowsArePlacedAfterExistingRowsInIdentifierOrder) {
  MList list;
  three_rows(list);
  edit(list, row_act(R(1), MActRow::kNoState, 3, 1));  // a to the end
  ASSERT_THAT(row_positions(list), ElementsAre(3, 1, 2));
  // Naming row 6 also makes rows 4 and 5. The replay must keep the move made in the working
  // update, so the three new rows take 4, 5 and 6 behind it.
  add_perm(list, 2, acts(val(R(6), C(1), "f")));
  list.refresh_updates();
  EXPECT_THAT(row_positions(list), ElementsAre(3, 1, 2, 4, 5, 6));
  EXPECT_TRUE(rows_consistent(list));
}

TEST_F(ListTest, DeletingAndUndeletingRows) {
  MList list;
  three_rows(list);
  std::string before = face(list);
  // A deleted row has position 0 and the rows after it close up, so c goes from 3 to 2. The array
  // index of each row stays the same.
  edit(list, row_act(R(2), MRow::deleted, -1, 2));
  EXPECT_THAT(row_positions(list), ElementsAre(1, 0, 2));
  EXPECT_EQ(list.count_dead_rows(), 1);
  EXPECT_EQ(list.count_live_rows(), 2);
  undo(list);
  EXPECT_THAT(row_positions(list), ElementsAre(1, 2, 3));
  EXPECT_EQ(list.count_dead_rows(), 0);
  EXPECT_EQ(face(list), before);

  // An undelete puts the row back into the order: after the last row, or
  // where its last position says.
  edit(list, row_act(R(1), MRow::deleted, -1, 1));
  // This act gives neither a position nor a last position, so the row goes to the end although it
  // was deleted from place 1.
  edit(list, row_act(R(1), MRow::live));
  EXPECT_THAT(row_positions(list), ElementsAre(3, 1, 2));
  edit(list, row_act(R(1), MRow::deleted, -1, 3));
  // A struck row still has a place in the order, so going from deleted to struck is an undelete
  // too. The last position in this act, 1, decides the place, not the 3 in the deleting act.
  edit(list, row_act(R(1), MRow::struck, -1, 1));
  EXPECT_THAT(row_positions(list), ElementsAre(1, 2, 3));
  EXPECT_EQ(list.get_row(0)->state(), MRow::struck);
  EXPECT_TRUE(rows_consistent(list));
}

TEST_F(ListTest, AnActThatMakesAndDeletesARowIsUndoneWhole) {
  MList list;
  three_rows(list);
  std::string before = face(list);
  // Three rows become five, of which only the second new one is deleted. The one undo has to
  // remove both new rows and bring the dead count back as well.
  edit(list, row_act(TR(2), MRow::deleted));  // makes TR1 too
  EXPECT_EQ(list.count_rows(), 5);
  EXPECT_EQ(list.count_dead_rows(), 1);
  EXPECT_TRUE(rows_consistent(list));
  undo(list);
  EXPECT_EQ(face(list), before);
  EXPECT_TRUE(rows_consistent(list));
}

TEST_F(ListTest, RowPositionsFromOutsideAreClamped) {
  MList list;
  three_rows(list);
  edit(list, row_act(R(3), MActRow::kNoState, -7));
  EXPECT_THAT(row_positions(list), ElementsAre(2, 3, 1));
  // For a row, 0 is clamped to 1 like any low position. For a column, position 0 takes it out of
  // the order.
  edit(list, row_act(R(3), MActRow::kNoState, 0));
  EXPECT_THAT(row_positions(list), ElementsAre(2, 3, 1));
  edit(list, row_act(R(3), MActRow::kNoState, 99));
  EXPECT_THAT(row_positions(list), ElementsAre(1, 2, 3));
  // A deleted row is not moved by a position alone.
  edit(list, row_act(R(2), MRow::deleted));
  // The act is applied without moving anything: the row stays at 0 until an act changes its state.
  edit(list, row_act(R(2), MActRow::kNoState, 1));
  EXPECT_THAT(row_positions(list), ElementsAre(1, 0, 2));
  EXPECT_TRUE(rows_consistent(list));
}

TEST_F(ListTest, ColumnFieldsComeFromTheNewestActThatSetsThem) {
  MList list;
  // The first value parses as a number despite its comma. The second does not, so its cell keeps
  // the text but has no value.
  add_perm(list, 1,
           acts(col_act(C(1), {.name = "Price", .type = "num", .viewer = "money"}),
                val(R(1), C(1), "1,234.5"), val(R(2), C(1), "abc")));
  list.refresh_updates();
  ASSERT_NE(list.get_cell_value(0, 0), nullptr);
  EXPECT_EQ(list.get_cell_value(0, 0)->get_type(), tc_num);
  EXPECT_EQ(list.get_cell_value(1, 0), nullptr);  // not a number
  EXPECT_STREQ(list.get_cell_text(1, 0), "abc");

  // Only the name is given here, so the type and the viewer still come from the first act.
  MAct* rename = edit(list, col_act(C(1), {.name = "Cost"}));
  EXPECT_STREQ(list.get_col_name(0), "Cost");
  EXPECT_STREQ(list.get_col_viewer(0), "money");
  EXPECT_EQ(list.get_col_type(0), tc_num);
  MAct* first = list.get_update(S(1))->act(0);
  // The effective mask holds the fields an act still supplies. The rename takes the name bit from
  // the first act, and undoing the rename must give it back.
  EXPECT_EQ(first->effective(),
            uint32_t{MActCol::f_type | MActCol::f_viewer});
  EXPECT_EQ(rename->effective(), uint32_t{MActCol::f_name});

  // A type change drops the viewer and parses every cell again.
  std::string before = face(list);
  // As a string, "abc" gets a value it did not have as a number. The undo must take that value
  // away again and restore the viewer, which the whole face is compared for.
  edit(list, col_act(C(1), {.type = "string"}));
  EXPECT_EQ(list.get_col_viewer(0), nullptr);
  EXPECT_EQ(list.get_cell_value(1, 0)->get_type(), tc_string);
  undo(list);
  EXPECT_EQ(face(list), before);
  EXPECT_STREQ(list.get_col_viewer(0), "money");

  undo(list);
  EXPECT_STREQ(list.get_col_name(0), "Price");
  EXPECT_EQ(first->effective(), first->get_fields());

  // An unknown type name reverts to string.
  edit(list, col_act(C(1), {.type = "Date"}));
  EXPECT_EQ(list.get_col_type(0), tc_string);
}

TEST_F(ListTest, TypeChangeReparsesDeletedRowsToo) {
  MList list;
  add_perm(list, 1,
           acts(col_act(C(1), {.type = "string"}), val(R(1), C(1), "12"),
                row_act(R(1), MRow::deleted)));
  list.refresh_updates();
  // The row is deleted while the type changes. If its cell were passed over, the row could come
  // back with a string value in an int column.
  edit(list, col_act(C(1), {.type = "int"}));
  edit(list, row_act(R(1), MRow::live));
  ASSERT_NE(list.get_cell_value(0, 0), nullptr);
  EXPECT_EQ(list.get_cell_value(0, 0)->get_type(), tc_int);
}

TEST_F(ListTest, ColumnPositions) {
  MList list;
  add_perm(list, 1,
           acts(col_act(C(1), {.name = "a"}), col_act(C(2), {.name = "b"}),
                col_act(C(3), {.name = "c"})));
  list.refresh_updates();
  ASSERT_THAT(col_positions(list), ElementsAre(1, 2, 3));
  std::string start = face(list);

  // A new column at an inner position shifts the others; undone, no hole.
  edit(list, col_act(TC(1), {.name = "new", .type = "string", .pos = 2}));
  EXPECT_THAT(col_positions(list), ElementsAre(1, 3, 4, 2));
  EXPECT_TRUE(list.has_col_positions());
  undo(list);
  EXPECT_EQ(list.count_cols(), 3);
  EXPECT_EQ(face(list), start);

  // Out of the order and back in.
  edit(list, col_act(C(1), {.pos = 0, .lastpos = 1}));
  EXPECT_THAT(col_positions(list), ElementsAre(0, 1, 2));
  edit(list, col_act(C(1), {.pos = 2, .lastpos = 0}));
  EXPECT_THAT(col_positions(list), ElementsAre(2, 1, 3));
  undo(list);
  undo(list);
  EXPECT_EQ(face(list), start);

  edit(list, col_act(C(3), {.pos = 1, .lastpos = 3}));
  EXPECT_THAT(col_positions(list), ElementsAre(2, 3, 1));
  EXPECT_EQ(list.max_col_pos(), 3);
  // The deleted column held position 3, so the highest position drops to 2 along with the live
  // count.
  edit(list, col_act(C(2), {.state = MCol::deleted}));
  EXPECT_EQ(list.count_live_cols(), 2);
  EXPECT_EQ(list.max_col_pos(), 2);
}

TEST_F(ListTest, UsersByRole) {
  MList list;
  add_perm(list, 1,
           acts(std::make_unique<MActUser>("ann@x.org", "Ann", role_manager),
                std::make_unique<MActUser>("bob@x.org", "Bob", role_editor),
                std::make_unique<MActUser>("cy@x.org", "Cy", role_reader)));
  list.refresh_updates();
  ASSERT_EQ(list.count_users(), 3);
  EXPECT_EQ(list.get_user(0).rights, 7u);
  // Users are matched without regard to case, and the role role_none removes the entry, so Cy
  // moves up to index 1.
  edit(list, std::make_unique<MActUser>("BOB@x.org", "", role_none));
  ASSERT_EQ(list.count_users(), 2);
  EXPECT_EQ(list.find_user("bob@x.org"), -1);
  // A user who returns is added at the end, index 2, with the new name and role. The two undos
  // must then restore the old entry at its old index 1, not merely somewhere in the list.
  edit(list, std::make_unique<MActUser>("bob@x.org", "Bobby", role_reader));
  ASSERT_EQ(list.count_users(), 3);
  EXPECT_EQ(list.get_user(2).disp, "Bobby");
  EXPECT_EQ(list.get_user(2).rights, uint32_t{right_read});
  undo(list);
  undo(list);
  EXPECT_EQ(list.get_user(1).name, "bob@x.org");
  EXPECT_EQ(list.get_user(1).role, role_editor);
}

TEST_F(ListTest, RoleAndAccessTables) {
  // Role names are matched without regard to case, while access names must match exactly. An
  // unknown role is shown as "?" and has no rights, but an unknown access code has a null name,
  // which callers must check for.
  EXPECT_EQ(role_from_name("MANAGER"), role_manager);
  EXPECT_EQ(role_from_name("boss"), role_unknown);
  EXPECT_EQ(role_from_name(nullptr), role_unknown);
  EXPECT_STREQ(role_name(9), "?");
  EXPECT_EQ(role_rights(7), 0u);
  EXPECT_EQ(access_from_name("allow"), 3);
  EXPECT_EQ(access_from_name("Allow"), -1);
  EXPECT_EQ(access_from_name(""), -1);
  EXPECT_EQ(access_name(-1), nullptr);
  // Each of the four parts fills one byte: 1, 0, 15, 1 gives 01 00 0F 01. A part above 255 or a
  // missing part makes the whole result 0.
  EXPECT_EQ(pack_version("1.0.15.1"), 0x01000F01u);
  EXPECT_EQ(pack_version("1.0.256.1"), 0u);
  EXPECT_EQ(pack_version("1.0.15"), 0u);
}

TEST_F(ListTest, VisitorAccessTakesTheNewestGivenCode) {
  MList list;
  EXPECT_FALSE(list.has_visitor_access());
  // A code of -1 means not given and leaves the older one in force. So 3 comes from the first act,
  // 1 from the second, and the code that neither gives reads as 0.
  edit(list, std::make_unique<MActVisitor>(3, -1, -1));
  edit(list, std::make_unique<MActVisitor>(-1, 1, -1));
  int16_t r, e, m;
  list.get_visitor_access(r, e, m);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(e, 1);
  EXPECT_EQ(m, 0);
  EXPECT_TRUE(list.has_visitor_access());
  undo(list);
  undo(list);
  EXPECT_FALSE(list.has_visitor_access());
}

TEST_F(ListTest, UndoOfAnActThatIsNotTheNewestIsADemandFailure) {
  MList list;
  MAct* old = edit(list, std::make_unique<MActTitle>("one"));
  edit(list, std::make_unique<MActTitle>("two"));
  // The call goes straight to the list because the undo helper can only take the newest act. The
  // title must be unchanged after the throw.
  EXPECT_THROW(list.unset_text_act(static_cast<MActBaseText*>(old)),
               demand_error);
  EXPECT_EQ(list.title().get_text(), "two");
}

TEST_F(ListTest, DuplicateSequenceNumberForcesAFullReplay) {
  MList list;
  add_perm(list, 1, acts(std::make_unique<MActTitle>("first")));
  add_perm(list, 2, acts(val(R(1), C(1), "x")));
  list.refresh_updates();
  // The second update 1 takes the place of the applied one and is not replayed yet. The replay
  // then has to drop the title that only the old update gave, while keeping the cell from update
  // 2.
  add_perm(list, 1, acts(std::make_unique<MActDescription>("again")));
  EXPECT_EQ(list.get_update(S(1))->state(), MUpdate::questionable);
  list.refresh_updates();
  EXPECT_EQ(list.title().get_text(), "");
  EXPECT_EQ(list.description().get_text(), "again");
  EXPECT_STREQ(list.get_cell_text(0, 0), "x");
  EXPECT_EQ(list.get_update(S(1))->state(), MUpdate::applied);
}

TEST_F(ListTest, AnUpdateArrivingBeforeAppliedOnesRegenerates) {
  MList list;
  add_perm(list, 2, acts(std::make_unique<MActTitle>("two")));
  list.refresh_updates();
  EXPECT_EQ(list.next_missing_seq(), 1);
  // Acts take effect in order of sequence number, not of arrival, so the title of update 2 stays
  // although update 1 came later. With the gap filled, the next missing number goes from 1 to 3.
  add_perm(list, 1, acts(std::make_unique<MActTitle>("one")));
  list.refresh_updates();
  EXPECT_EQ(list.title().get_text(), "two");
  EXPECT_EQ(list.next_missing_seq(), 3);
}

TEST_F(ListTest, StaleMysteryUpdates) {
  MList list;
  add_perm(list, 1, acts());
  MUpdate* s2 = add_perm(list, 2, acts(std::make_unique<MActMystery>("colour")));
  add_perm(list, 3, acts(std::make_unique<MActMystery>("shape")));
  EXPECT_FALSE(list.has_stale_mystery_updates());
  s2->set_clip("1.0.14.0");
  EXPECT_EQ(list.first_stale_seq(), 2);
  EXPECT_TRUE(list.has_stale_mystery_updates());
  s2->set_clip("1.0.15.1");
  EXPECT_FALSE(list.has_stale_mystery_updates());
  std::vector<std::string> keys;
  // Only the key of update 2, which has a clip, is collected. The key "shape" belongs to update 3,
  // where none was set.
  list.collect_mystery_keys(0, keys);
  EXPECT_THAT(keys, ElementsAre("colour"));
}

TEST_F(ListTest, WorkingUpdate) {
  MList list;
  bool made = false;
  MUpdate* u = list.open_working_update(&made);
  EXPECT_TRUE(made);
  EXPECT_EQ(u->seq(), TS(1));
  // A second open gives the same update and sets the flag to false, so edits gather in one update
  // until it is wrapped.
  EXPECT_EQ(list.open_working_update(&made), u);
  EXPECT_FALSE(made);
  list.wrap_working_update(UTCtime(1200000000));  // empty: left working
  EXPECT_EQ(list.get_working_update(), u);
  edit(list, std::make_unique<MActTitle>("t"));
  // With an act in it, the update becomes a local one and stays in the list, so the pointer can
  // still be read. The next open then makes a new update with the next local number.
  list.wrap_working_update(UTCtime(1200000000));
  EXPECT_EQ(list.get_working_update(), nullptr);
  EXPECT_EQ(u->kind(), MUpdate::local);
  EXPECT_EQ(u->time(), UTCtime(1200000000));
  EXPECT_EQ(list.open_working_update()->seq(), TS(2));
}

TEST_F(ListTest, IdentityIsNotContradicted) {
  MList list;
  EXPECT_FALSE(list.set_destid(ID(3), TR(1)));  // mixed kinds
  EXPECT_EQ(last_error_code(), kErrListIdentity);
  clear_errors();
  // Both identifiers of a pair must be local or both permanent. A local pair may give way to a
  // permanent one, but a permanent pair is not replaced by a different one.
  EXPECT_TRUE(list.set_destid(ID(3 | ID::kLocalBit), ID(7 | ID::kLocalBit)));
  EXPECT_TRUE(list.set_destid(ID(4), ID(9)));  // local to permanent
  EXPECT_FALSE(list.set_destid(ID(4), ID(10)));  // another permanent pair
  EXPECT_EQ(list.get_destid().list, ID(9));
  EXPECT_TRUE(list.set_posted(UTCtime(1000)));
  // Setting the same time again is accepted, a different time is refused and leaves the first in
  // place, and an empty time is accepted.
  EXPECT_TRUE(list.set_posted(UTCtime(1000)));
  EXPECT_FALSE(list.set_posted(UTCtime(2000)));
  EXPECT_EQ(list.get_posted(), UTCtime(1000));
  EXPECT_TRUE(list.set_posted(UTCtime()));
}

TEST_F(ListTest, FlattenKeepsTheLiveFace) {
  MList list;
  add_perm(list, 1,
           acts(std::make_unique<MActTitle>("Shop"),
                std::make_unique<MActUser>("ann@x.org", "Ann", role_manager),
                col_act(C(1), {.name = "What", .type = "string"}),
                col_act(C(2), {.name = "Qty", .type = "int", .viewer = "n"}),
                col_act(C(3), {.name = "Gone"}), val(R(1), C(1), "eggs"),
                val(R(1), C(2), "6"), val(R(2), C(1), "milk"),
                val(R(3), C(1), "tea"), val(R(3), C(3), "x"),
                row_act(R(2), MRow::struck), col_act(C(1), {.pos = 2}),
                row_act(R(3), MActRow::kNoState, 1)));
  list.refresh_updates();
  // The history is replaced by one working update that rebuilds the face. Rows are numbered anew
  // in their shown order, so "tea", moved to the front, gets index 0. Columns keep their array
  // order and carry their positions, here 2 and 1.
  list.flatten_data({0, 1});
  EXPECT_EQ(list.get_seq(), 0);
  MUpdate* u = list.get_working_update();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->seq(), TS(1));
  EXPECT_EQ(list.title().get_text(), "Shop");
  EXPECT_EQ(list.count_users(), 1);
  ASSERT_EQ(list.count_cols(), 2);
  EXPECT_STREQ(list.get_col_name(0), "What");
  EXPECT_THAT(col_positions(list), ElementsAre(2, 1));
  EXPECT_STREQ(list.get_col_viewer(1), "n");
  ASSERT_EQ(list.count_rows(), 2);  // the struck row is gone
  EXPECT_STREQ(list.get_cell_text(0, 0), "tea");
  EXPECT_STREQ(list.get_cell_text(1, 0), "eggs");
  EXPECT_STREQ(list.get_cell_text(1, 1), "6");
  EXPECT_TRUE(rows_consistent(list));
}

TEST_F(ListTest, FixupGivesLocalItemsTheirServerIdentifiers) {
  MList list;
  add_perm(list, 1, acts(val(R(1), C(1), "old")));
  list.refresh_updates();
  edit(list, col_act(TC(1), {.name = "New", .type = "string"}));
  edit(list, val(TR(1), TC(1), "first"));
  edit(list, val(TR(1), TC(1), "second"));  // supersedes "first"
  edit(list, val(TR(2), C(1), "y"));
  FixupRecord fix;
  fix.time = UTCtime(1300000000);
  fix.seq = S(2);
  // A local number is added to its base: with a row base of 1, local rows 1 and 2 become rows 2
  // and 3, and with a column base of 1, local column 1 becomes column 2.
  fix.baserow = 1;
  fix.basecol = 1;
  fix.ref = "shop";
  fix.url = "https://lists.example.com/shop";
  ASSERT_TRUE(list.apply_fixup(fix));
  EXPECT_EQ(list.get_working_update(), nullptr);
  MUpdate* u = list.get_update(S(2));
  ASSERT_NE(u, nullptr);
  // Four acts were made. Leaving out the superseded value makes three, and the ref brings the
  // count back to four. The address is kept on the list and adds no act.
  EXPECT_EQ(u->count_acts(), 4);  // the superseded act went; ref appended
  EXPECT_EQ(list.row_index(R(2)), 1);
  EXPECT_EQ(list.col_index(C(2)), 1);
  EXPECT_STREQ(list.get_cell_text(list.row_index(R(2)), list.col_index(C(2))),
               "second");
  EXPECT_STREQ(list.get_cell_text(list.row_index(R(3)), 0), "y");
  EXPECT_EQ(list.ref().get_text(), "shop");
  EXPECT_EQ(list.get_weburl(), "https://lists.example.com/shop");
  EXPECT_TRUE(list.is_modified());
}

TEST_F(ListTest, EmptyFixupPurgesOnlyWhatTheServerCouldIgnore) {
  MList list;
  edit(list, std::make_unique<MActTitle>("mine"));
  FixupRecord empty;
  empty.status = FixupRecord::empty;
  // The server says it took nothing while a title is still in effect, so dropping the update would
  // lose the user's edit. The call fails and the title stays.
  EXPECT_FALSE(list.apply_fixup(empty));
  EXPECT_EQ(last_error_code(), kErrServerTookNothing);
  EXPECT_EQ(list.title().get_text(), "mine");
  clear_errors();

  undo(list);  // nothing in effect any more
  // The working update is still there but holds no act, so the same record is now accepted and the
  // update is removed from its slot.
  EXPECT_TRUE(list.apply_fixup(empty));
  EXPECT_EQ(list.get_working_update(), nullptr);
  EXPECT_EQ(list.count_update_slots(), 0);
}

TEST_F(ListTest, UnusableFixupAppliesNothing) {
  MList list;
  edit(list, std::make_unique<MActTitle>("mine"));
  FixupRecord bad;  // no time
  bad.seq = S(1);
  EXPECT_FALSE(list.apply_fixup(bad));
  FixupRecord absurd;
  absurd.time = UTCtime(1300000000);
  absurd.seq = S(1);
  // This record has the time that the first one lacked. The working update holds no row, yet the
  // record is refused and the title stays.
  absurd.baserow = 0x3FFFFFF0;
  EXPECT_FALSE(list.apply_fixup(absurd));
  EXPECT_EQ(list.title().get_text(), "mine");
  EXPECT_NE(list.get_working_update(), nullptr);
}

TEST_F(ListTest, ActAnnouncementsNameTheirItems) {
  MList list;
  three_rows(list);
  // The act is never added to the list; the list only turns its identifiers into array indexes, so
  // row 3 gives 2 and column 1 gives 0. For a user act the same argument carries the role.
  MActVal act(ValID(R(3), C(1)), "z");
  Anno a = list.act_anno(kAnnoUndone, act);
  EXPECT_EQ(a.code, kAnnoUndone);
  EXPECT_EQ(a.arg1, act_val);
  EXPECT_EQ(a.arg2, 2);
  EXPECT_EQ(a.arg3, 0);
  MActUser user("a@b.c", "", role_reader);
  EXPECT_EQ(list.act_anno(kAnnoRedone, user).arg2, role_reader);
}

}  // namespace
