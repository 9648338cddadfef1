// Allocations that fail during the open of a large list, on the parsing
// thread or on the replaying one: the open reports the failure the way it
// did with the replay after the parse, and never crashes or half-applies a
// file it refuses. A program of its own: it replaces operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

#include "client/ccore/xmllist.h"
#include "large_list.h"
#include "tests/support/thread_record.h"

namespace {

// Allocations left before one fails (then -1, none fails), on the test's
// own thread and on every other thread; and how many each made.
std::atomic<long> g_main_left{-1};
std::atomic<long> g_other_left{-1};
std::atomic<long> g_main_made{0};
std::atomic<long> g_other_made{0};
std::atomic<long> g_live{0};  // allocated and not yet freed
thread_local bool t_main = false;

bool fails_now() {
  std::atomic<long>& left = t_main ? g_main_left : g_other_left;
  (t_main ? g_main_made : g_other_made).fetch_add(1, std::memory_order_relaxed);
  return left.load(std::memory_order_relaxed) >= 0 && left.fetch_sub(1) == 0;
}

}  // namespace

// The replacements pair malloc with free themselves; GCC sees only the
// standard pairing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (fails_now()) throw std::bad_alloc();
  if (void* p = std::malloc(n != 0 ? n : 1)) {
    g_live.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p != nullptr) g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

std::string face(const MList& list) {
  StrTape t;
  list.dump_face(t);
  return t.text();
}

class ReplayAllocation : public test_support::WithThreadRecord {
 protected:
  void SetUp() override {
    WithThreadRecord::SetUp();
    t_main = true;
    m_dir = std::filesystem::temp_directory_path() /
            ("quarnel-replay-alloc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_path = (m_dir / "large.qns").string();
    ASSERT_TRUE(large_list::write_file(m_path, large_list::document(large_list::updates())));
  }
  void TearDown() override {
    std::filesystem::remove_all(m_dir);
    WithThreadRecord::TearDown();
  }

  // Opens the file with allocation `at` of the thread failing; how the
  // open ended.
  enum class End { opened, refused, threw };
  End open_failing(std::atomic<long>& left, long at, std::string& list_face,
                   int& updates) {
    clear_errors();
    auto list = std::make_unique<MList>();
    End end;
    left = at;
    try {
      end = read_list_file(*list, m_path) ? End::opened : End::refused;
    } catch (const std::bad_alloc&) {
      end = End::threw;
    }
    left = -1;
    list_face = face(*list);
    updates = list->count_update_slots();
    return end;
  }

  std::filesystem::path m_dir;
  std::string m_path;
};

TEST_F(ReplayAllocation, AFailureOnEitherThreadEndsTheOpenAsWithoutTheThread) {
  const std::string blank = face(MList());
  std::string good;
  long main_made, other_made;
  {
    MList list;
    const long main_before = g_main_made, other_before = g_other_made;
    ASSERT_TRUE(read_list_file(list, m_path));
    main_made = g_main_made - main_before;
    other_made = g_other_made - other_before;
    good = face(list);
  }
  constexpr int kPoints = 12;
  std::string list_face;
  int updates = 0;
  // The parse's own failures are refusals with the list as it was; one
  // outside the session (the commit's) goes to the caller; one that a
  // library takes back (a shrink that could not) changes nothing.
  for (int i = 0; i < kPoints; ++i) {
    const long at = main_made * i / kPoints;
    SCOPED_TRACE("parsing thread, allocation " + std::to_string(at));
    const End end = open_failing(g_main_left, at, list_face, updates);
    if (end == End::refused) {
      EXPECT_EQ(last_error_code(), kErrListFile);
      EXPECT_EQ(updates, 0);
      EXPECT_TRUE(list_face == blank) << "a refused open left a face";
    } else if (end == End::opened) {
      EXPECT_TRUE(list_face == good) << "an open that went on differs";
    }
  }
  // A failure in the replay reaches the caller as the replay's did when it
  // followed the parse.
  for (int i = 0; i < kPoints && other_made > 0; ++i) {
    const long at = other_made * i / kPoints;
    SCOPED_TRACE("replaying thread, allocation " + std::to_string(at));
    EXPECT_EQ(open_failing(g_other_left, at, list_face, updates), End::threw);
  }
  clear_errors();
  MList again;
  ASSERT_TRUE(read_list_file(again, m_path));
  EXPECT_TRUE(face(again) == good) << "an open after the failures differs";
}

// An update that cannot make room for another act still frees it.
TEST_F(ReplayAllocation, AnActWithoutRoomInItsUpdateIsFreed) {
  const long live = g_live;
  {
    MUpdate update(ID(1), UTCtime(), "");
    update.add_act(std::make_unique<MActRow>(ID(1), 0, -1, -1));
    auto second = std::make_unique<MActRow>(ID(2), 0, -1, -1);
    g_main_left = 0;
    EXPECT_THROW(update.add_act(std::move(second)), std::bad_alloc);
    g_main_left = -1;
    EXPECT_EQ(update.count_acts(), 1);
  }
  EXPECT_EQ(g_live - live, 0) << "an act was lost";
}

}  // namespace
