/*
 * Exercises two arrays of owned pointers: IndArray, addressed by position and allowing empty
 * slots, and IDArray, which keeps permanent ids ahead of local ones in a single array. Ownership
 * is checked through a static count of live Probe objects, which both fixtures expect to be zero
 * after emptying their array, so a test must delete what it takes out. Row counts constructions
 * instead, to show which slots get_or_create fills. Misuse is expected to throw demand_error,
 * whose texts are compared, and to leave the array as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "core/IDArray.h"
#include "core/IndArray.h"
#include "tests/core/base_support.h"

namespace {

// Counts live instances so that deleting operations are checked.
struct Probe {
  static int live;
  int value;
  // The default value lets the arrays construct a Probe themselves, as get_or_create and new_local
  // do.
  explicit Probe(int v = 0) : value(v) { ++live; }
  ~Probe() { --live; }
};
int Probe::live = 0;

struct Row {
  // Only ever goes up, so each test that reads it sets it to 0 first.
  static int made;
  Row() { ++made; }
};
int Row::made = 0;

}  // namespace

// The two registrations differ in get_or_create: for Probe it makes just the requested element,
// for Row also the empty slots below it. They stand at global scope, between the two parts of the
// unnamed namespace.
QUARNEL_ARRAY_ELEMENT(Probe);
QUARNEL_ARRAY_ELEMENT_FILLED(Row);

namespace {

using base_test::without_line;

class IndArrayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    a.delete_all();
    EXPECT_EQ(Probe::live, 0);
  }
  // Fills the array with elements 0..n-1.
  void fill(int n) {
    for (int i = 0; i < n; ++i) a.add(new Probe(i));
  }
  // Gives -1 for an empty slot; an index at or past the size still throws from get.
  int at(int i) const { return a.get(i) ? a.get(i)->value : -1; }

  // A capacity of 0 and a step of -1 are replaced by defaults, 8 for both, as the first test
  // shows.
  IndArray<Probe> a{0, -1};
};

TEST_F(IndArrayTest, GrowsByStepPastCapacity) {
  EXPECT_EQ(a.grow_step(), 8);
  EXPECT_EQ(a.capacity(), 8);
  fill(8);
  EXPECT_EQ(a.capacity(), 8);
  a.add(new Probe(8));
  // The ninth element takes the capacity from 8 to 17, one more than the old capacity plus the
  // step.
  EXPECT_EQ(a.capacity(), 17);
  EXPECT_EQ(a.size(), 9);
  IndArray<Probe> b(5, 2);
  EXPECT_EQ(b.capacity(), 5);
  EXPECT_EQ(b.grow_step(), 2);
}

TEST_F(IndArrayTest, InsertBeyondCountLeavesEmptySlots) {
  fill(3);
  Probe* p = new Probe(99);
  // Slots 3 and 4 are opened as null: the size becomes 6, but only 0, 1, 2 and 5 are in use.
  a.insert(5, p);
  EXPECT_EQ(a.size(), 6);
  EXPECT_EQ(a.get(3), nullptr);
  EXPECT_EQ(a.get(4), nullptr);
  EXPECT_EQ(a.get(5), p);
  EXPECT_EQ(a.count_used(), 4);
}

TEST_F(IndArrayTest, InsertAndRemoveKeepOrderOrMoveLast) {
  fill(4);  // 0 1 2 3
  a.insert(1, new Probe(10));  // 0 10 1 2 3
  EXPECT_EQ((std::vector<int>{at(0), at(1), at(2), at(3), at(4)}),
            (std::vector<int>{0, 10, 1, 2, 3}));
  // With true, the element in the way goes to the end instead of all later ones shifting up: 0
  // moves from index 0 to 5.
  a.insert(0, new Probe(20), true);  // 20 10 1 2 3 0
  EXPECT_EQ(at(0), 20);
  EXPECT_EQ(at(5), 0);

  Probe* r = a.remove(1);  // 20 1 2 3 0
  EXPECT_EQ(r->value, 10);
  delete r;
  EXPECT_EQ(at(1), 1);
  // The counterpart for removal: the last element, 0, fills the gap at index 0 and the rest stay
  // put.
  r = a.remove(0, true);  // 0 1 2 3
  EXPECT_EQ(r->value, 20);
  delete r;
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(a.size(), 4);

  // Removing the last with move_last leaves the others in place.
  r = a.remove(3, true);
  EXPECT_EQ(r->value, 3);
  delete r;
  EXPECT_EQ((std::vector<int>{at(0), at(1), at(2)}),
            (std::vector<int>{0, 1, 2}));
  // The vacated slot is empty: extending the count exposes NULL.
  EXPECT_EQ(a.take(3), nullptr);
  // take counted the slot in, so the size went from 3 back to 4 without an element being added.
  EXPECT_EQ(a.size(), 4);
}

TEST_F(IndArrayTest, EmptyEndsAndFreeSlots) {
  EXPECT_EQ(a.pop(), nullptr);
  fill(3);
  // An index equal to the size gives null and changes nothing, whereas a negative one is a demand
  // failure.
  EXPECT_EQ(a.remove(3), nullptr);
  EXPECT_EQ(a.size(), 3);
  // take leaves a hole and shifts nothing. The next add_in_free_slot fills index 1; with no hole
  // left, the one after appends at 3.
  Probe* taken = a.take(1);
  EXPECT_EQ(a.add_in_free_slot(new Probe(7)), 1);
  EXPECT_EQ(a.add_in_free_slot(new Probe(8)), 3);
  delete taken;
  Probe* last = a.pop();
  EXPECT_EQ(last->value, 8);
  delete last;
}

TEST_F(IndArrayTest, DeletingOperationsFreeElements) {
  fill(3);
  // set hands the old element back for the caller to delete, while replace deletes it itself, so
  // three stay alive after both.
  Probe* old = a.set(1, new Probe(5));
  delete old;
  a.replace(1, new Probe(6));
  EXPECT_EQ(Probe::live, 3);
  a.remove_and_delete(0);
  EXPECT_EQ(Probe::live, 2);
  a.clear_and_delete();
  EXPECT_EQ(Probe::live, 0);
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(a.capacity(), 8);  // storage stays
  {
    // This variant deletes its elements when it goes out of scope, and copes with a null among
    // them.
    OwningIndArray<Probe> owned;
    owned.add(new Probe);
    owned.add(nullptr);
    owned.add(new Probe);
  }
  EXPECT_EQ(Probe::live, 0);
}

TEST_F(IndArrayTest, GetOrCreateSingleAndFilled) {
  // Slots 0 to 2 come into being empty; a second call for the same index returns the element
  // already there.
  Probe* p = a.get_or_create(3);
  EXPECT_EQ(a.size(), 4);
  EXPECT_EQ(a.count_used(), 1);
  EXPECT_EQ(a.get_or_create(3), p);

  Row::made = 0;
  IndArray<Row> rows;
  rows.add(new Row);   // slot 0 made
  rows.get_or_create(4);  // fills 4, 3, 2, 1
  EXPECT_EQ(Row::made, 5);
  EXPECT_EQ(rows.count_used(), 5);
  // Filling runs downwards and stops at the first used slot, so only three rows are added to the
  // five made before.
  rows.get_or_create(7);  // 7, 6, 5 down to the filled 4
  EXPECT_EQ(Row::made, 8);
  rows.delete_all();
}

TEST_F(IndArrayTest, BadIndexesAreDemandFailures) {
  fill(2);
  struct Case {
    const char* op;
    std::function<void()> call;
  };
  // This object is on the stack, so each call must throw before it stores or deletes the pointer.
  Probe dummy;
  const Case cases[] = {
      {"get", [&] { a.get(2); }},
      {"get", [&] { a.get(-1); }},
      {"set", [&] { a.set(-1, &dummy); }},
      {"replace", [&] { a.replace(-2, &dummy); }},
      {"insert", [&] { a.insert(-1, &dummy); }},
      {"remove", [&] { a.remove(-1); }},
      {"remove", [&] { a.remove_and_delete(-1); }},
      {"take", [&] { a.take(-3); }},
      {"get_or_create", [&] { a.get_or_create(-1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    try {
      c.call();
      ADD_FAILURE() << "no demand failure";
    } catch (const demand_error& e) {
      // The name is that of the method that checks the index: remove_and_delete reports "remove".
      // The text says "class" although Probe is a struct.
      EXPECT_EQ(e.function(), std::string("IndArray<class Probe>::") + c.op);
      EXPECT_EQ(e.message_text(), "IndArray subscript out of range");
      EXPECT_EQ(e.condition(), "");
    }
  }
  EXPECT_EQ(a.size(), 2);
  try {
    a.get(5);
  } catch (const demand_error& e) {
    // The line number is replaced by N, so that edits to the header do not break the comparison.
    std::string text = without_line(e.message());
    EXPECT_NE(text.find("demand '' failed: IndArray subscript out of range in "
                        "'IndArray<class Probe>::get' in file '"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("IndArray.h' at line N, build "), std::string::npos);
  }
}

TEST_F(IndArrayTest, HugeCapacityIsOutOfMemory) {
  EXPECT_THROW(IndArray<Probe>(1 << 30, 8), std::bad_alloc);
  fill(2);
  Probe dummy;
  // A failed growth must leave size, capacity and slots untouched; had the stack object been
  // stored, TearDown would delete it.
  EXPECT_THROW(a.set((1 << 30) - 4, &dummy), std::bad_alloc);
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(a.capacity(), 8);
}

TEST(IndArrayTexts, TextsAreFreedWithTheirAllocator) {
  // Under AddressSanitizer a delete/delete[] mismatch fails here.
  IndArray<const char> texts;
  texts.add(new_array_text("one"));
  texts.add(new_array_text(""));
  texts.replace(0, new_array_text("two"));
  EXPECT_STREQ(texts.get(0), "two");
  texts.remove_and_delete(1);
  texts.delete_all();
  // The array is empty by now, so even index 0 is out of range.
  try {
    texts.get(0);
  } catch (const demand_error& e) {
    EXPECT_EQ(e.function(), "IndArray<char const>::get");
  }
}

// An identifier class like the program's: a raw value with set().
struct TestID {
  std::uint32_t v = 0;
  void set(std::uint32_t number, bool local) {
    // The top bit marks a local id and the lower bits carry its number.
    v = number | (local ? 0x80000000u : 0);
  }
  operator std::uint32_t() const { return v; }
};

// The local id with number n, so L(1) is 0x80000001.
constexpr std::uint32_t L(std::uint32_t n) { return 0x80000000u | n; }

class IDArrayTest : public ::testing::Test {
 protected:
  // Three permanent elements (values 1..3) and two local ones (101, 102).
  void SetUp() override {
    // Numbers start at 1 and go up without gaps, as put demands for local ids.
    for (std::uint32_t i = 1; i <= 3; ++i) ids.put(i, new Probe(int(i)));
    for (std::uint32_t i = 1; i <= 2; ++i)
      ids.put(L(i), new Probe(100 + int(i)));
  }
  void TearDown() override {
    ids.clear();
    EXPECT_EQ(Probe::live, 0);
  }
  IDArray<Probe> ids;
};

TEST_F(IDArrayTest, PositionsOfPermanentAndLocalIds) {
  EXPECT_EQ(ids.permanent_count(), 3);
  EXPECT_EQ(ids.local_top(), 2);
  EXPECT_EQ(ids.id_at(2), 3u);
  EXPECT_EQ(ids.id_at(3), L(1));
  // Locals follow the permanents: local 2 is at 3 + 2 - 1 = 4. The position is not fixed, since
  // adding permanents pushes it back.
  EXPECT_EQ(ids.irpos(L(2)), 4);
  EXPECT_EQ(ids.get(L(2))->value, 102);
  EXPECT_EQ(ids.last()->value, 102);
  EXPECT_EQ(ids.last_local()->value, 102);

  // Permanent 5 opens two slots before the locals, which keep their order.
  Probe* p5 = ids.get_or_create(5);
  EXPECT_EQ(ids.permanent_count(), 5);
  EXPECT_EQ(ids.items().get(3), nullptr);
  EXPECT_EQ(ids.items().get(4), p5);
  EXPECT_EQ(ids.irpos(L(1)), 5);
  EXPECT_EQ(ids.get(L(1))->value, 101);
  EXPECT_EQ(ids.items().get(6)->value, 102);
  // Bit 30 is not part of the number.
  EXPECT_EQ(ids.get(0x40000001u)->value, 1);
}

TEST_F(IDArrayTest, NumberZeroIsNeverInRange) {
  // All three carry the number 0: plain, with the local bit, and with bit 30, which is ignored.
  for (std::uint32_t id : {0u, L(0), 0x40000000u}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(ids.in_range(id));
    EXPECT_EQ(ids.find(id), nullptr);
    try {
      ids.get(id);
      ADD_FAILURE() << "no demand failure";
    } catch (const demand_error& e) {
      EXPECT_EQ(e.message_text(), "ID out of range");
      EXPECT_EQ(e.condition(), "in_range( id )");
      // get leaves the check to irpos, so that is the name in the failure.
      EXPECT_EQ(e.function(), "IDArray<class Probe>::irpos");
    }
    EXPECT_THROW(ids.get_or_create(id), demand_error);
    Probe p;
    EXPECT_THROW(ids.put(id, &p), demand_error);
  }
  // Number 4 and local 3 are one past their ranges; find answers null where get would throw.
  EXPECT_EQ(ids.find(4), nullptr);
  EXPECT_EQ(ids.find(L(3)), nullptr);
  EXPECT_EQ(ids.size(), 5);
}

TEST_F(IDArrayTest, PutOfLocalIdsMustNotSkip) {
  Probe* skipping = new Probe;
  try {
    // With two locals the next new number must be 3, so 4 is refused. The failed put does not take
    // the element, which is why the test deletes it.
    ids.put(L(4), skipping);
    ADD_FAILURE() << "no demand failure";
  } catch (const demand_error& e) {
    EXPECT_EQ(e.condition(), "aval == m_localTop + 1");
    EXPECT_EQ(e.function(), "IDArray<class Probe>::put");
  }
  delete skipping;
  EXPECT_EQ(ids.local_top(), 2);
  ids.put(L(3), new Probe(103));
  EXPECT_EQ(ids.local_top(), 3);
  ids.put(L(1), new Probe(201));  // replaces and deletes the old one
  EXPECT_EQ(ids.get(L(1))->value, 201);
  // Five from SetUp, plus 103 and 201, minus the replaced 101.
  EXPECT_EQ(Probe::live, 6);
}

TEST_F(IDArrayTest, LocalLifecycle) {
  TestID id;
  // new_local makes the element and writes the next free local id into its argument, be it an id
  // class or a bare integer.
  Probe* p = ids.new_local(id);
  EXPECT_EQ(std::uint32_t(id), L(3));
  EXPECT_EQ(ids.get(id), p);
  std::uint32_t raw = 0;
  ids.new_local(raw);
  EXPECT_EQ(raw, L(4));

  // Deletes the newest local, after which its id is no longer found.
  ids.pop_local();
  EXPECT_EQ(ids.local_top(), 3);
  EXPECT_EQ(ids.find(L(4)), nullptr);
  ids.clear_locals();
  EXPECT_EQ(ids.local_top(), 0);
  EXPECT_EQ(ids.size(), 3);
  EXPECT_EQ(ids.last_local(), nullptr);
  // Only the three permanent elements survive clear_locals.
  EXPECT_EQ(Probe::live, 3);
  ids.pop_local();  // nothing left to pop
  EXPECT_EQ(ids.size(), 3);
}

TEST(IDArrayRows, GetOrCreateFillsRowsBelow) {
  Row::made = 0;
  IDArray<Row> rows;
  // Ids 1 to 4 take positions 0 to 3, so four rows are made and none stands for number 0.
  rows.get_or_create(4);
  EXPECT_EQ(Row::made, 4);
  EXPECT_EQ(rows.permanent_count(), 4);
  EXPECT_EQ(rows.items().count_used(), 4);
}

}  // namespace
