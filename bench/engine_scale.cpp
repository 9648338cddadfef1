// The list engine at scale: what one change costs on a large list compared
// with a small one, and what the whole-list paths cost compared with the
// plainest program that does the same work.
//
// The list: 8 typed columns (names, groups, e-mail, counts, amounts, dates,
// time points, notes) made by a history of one update per 100 rows from
// three authors, with cell edits, strikes and deletes of earlier rows. Sizes
// 1,000 and 100,000 rows; QUARNEL_BENCH_1M=1 adds 1,000,000.
//
// Every figure runs interleaved with its reference (random interleaving,
// several repetitions); the ratios at the end are taken from the medians:
//   cell set + undo, KList alone            100k / 1k
//   the same with a KTSet listening         100k / 1k
//   arriving update through op_done, KTSet  100k / 1k
//   the same on the list alone, then the undo state   100k / 1k
//   the answer to a post of one cell, KTSet 100k / 1k
//   arriving update over a local edit, KTSet 100k / 1k
//   delete + undelete of one row            100k / 1k
//   a date edit + undo in a view grouped by month, the query patched
//                                           100k / 1k
//   sort by three keys                      / stable_sort of the same keys
//                                             (taken out before the clock)
//   regrouping by a text column (52 groups) / unordered_map group-by of the
//                                             texts, taken out before
//   regrouping a run sorted by a date into months
//                                           / unordered_map of month keys
//   a run sorted and grouped by that column / the same run ungrouped
//   a run sorted by a date and grouped into months
//                                           / the same run ungrouped
//   saving                                  / the bytes into a new file,
//                                             fsync and rename
//   serialising alone (to /dev/null)        / the same
//   opening                                 / bare expat parse, its memory
//                                             wiped as the reader's is
//   heap held by the open list              / file size, and per row

#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "client/ccore/KList.h"
#include "client/ccore/KListEngine.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/xmllist.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

constexpr int kCols = 8;
enum Col { kName, kGroup, kMail, kCount, kAmount, kDue, kStamp, kNotes };
const char* const kColTypes[kCols] = {"string", "string", "email",     "int",
                                      "num",    "date",   "timepoint", "string"};
const char* const kAuthors[] = {"ann@example.com", "bob@example.com",
                                "cy@example.com"};

std::string cell_text(std::mt19937& rng, int col) {
  auto R = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
  static const char* kSurnames[] = {"Smith", "Jones", "Garcia", "Müller",
                                    "Nakamura", "O'Brien", "Dubois", "Rossi"};
  switch (col) {
    case kName:
      return std::string(kSurnames[rng() % 8]) + ", member " +
             std::to_string(rng() % 5000);
    case kGroup: {
      const int g = static_cast<int>(rng() % 52);
      char letter = static_cast<char>(g < 26 ? 'A' + g : 'a' + g - 26);
      return std::string("Group ") + letter;
    }
    case kMail:
      return "user" + std::to_string(rng() % 100000) + "@example.org";
    case kCount:
      return std::to_string(rng() % 10000);
    case kAmount:
      return std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100);
    case kDue: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 2000 + R(20), 1 + R(12),
                    1 + R(28));
      return buf;
    }
    case kStamp: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u",
                    2000 + R(20), 1 + R(12), 1 + R(28), R(24), R(60), R(60));
      return buf;
    }
    default:
      return "Note " + std::to_string(rng() % 1000) +
             " <call back> & check \"terms\"; tel. 555-" +
             std::to_string(rng() % 10000);
  }
}

ID perm(uint32_t n) { return ID(n); }

// A list of `rows` rows with the history described above.
void generate(MList& list, int rows) {
  std::mt19937 rng(20061215);
  list.set_destid(perm(1), perm(4242));
  uint32_t seq = 0;
  auto update = [&] {
    ++seq;
    return std::make_unique<MUpdate>(perm(seq), UTCtime(1150000000 + seq * 60),
                                     kAuthors[seq % 3]);
  };
  auto first = update();
  first->add_act(std::make_unique<MActTitle>("Members"));
  static const char* kNames[kCols] = {"Name",   "Group", "E-mail", "Count",
                                      "Amount", "Due",   "Stamp",  "Notes"};
  for (int c = 0; c < kCols; ++c) {
    auto col = std::make_unique<MActCol>(perm(static_cast<uint32_t>(c + 1)));
    col->set_name(std::string(kNames[c]));
    col->set_type(std::string(kColTypes[c]));
    col->set_pos(c + 1);
    first->add_act(std::move(col));
  }
  list.add_update(std::move(first));
  uint32_t made = 0;
  while (made < static_cast<uint32_t>(rows)) {
    auto u = update();
    const uint32_t upto = std::min<uint32_t>(made + 100, rows);
    for (uint32_t r = made + 1; r <= upto; ++r)
      for (int c = 0; c < kCols; ++c)
        u->add_act(std::make_unique<MActVal>(
            ValID(perm(r), perm(static_cast<uint32_t>(c + 1))),
            cell_text(rng, c)));
    made = upto;
    // Edits, strikes and deletes of earlier rows: about one row in ten
    // ends deleted.
    for (int k = 0; k < 4 && made > 1; ++k) {
      uint32_t r = 1 + rng() % made;
      int c = static_cast<int>(rng() % kCols);
      u->add_act(std::make_unique<MActVal>(
          ValID(perm(r), perm(static_cast<uint32_t>(c + 1))), cell_text(rng, c)));
    }
    if (made > 1)
      u->add_act(std::make_unique<MActRow>(perm(1 + rng() % made), MRow::struck));
    for (int k = 0; k < 10 && made > 1; ++k)
      u->add_act(std::make_unique<MActRow>(perm(1 + rng() % made), MRow::deleted));
    list.add_update(std::move(u));
  }
  list.refresh_updates();
  list.set_ackseq(static_cast<int32_t>(seq));
}

struct Fixture {
  int rows = 0;
  std::string path;
  size_t file_size = 0;
  std::unique_ptr<KList> list;  // alone
  std::unique_ptr<KList> viewed;  // with a KTSet
  std::unique_ptr<KTSet> set;
  // Takes arriving updates for good: apart from the list that is saved.
  std::unique_ptr<KList> growing;
  uint32_t next_seq = 0;          // the next arriving update's, for viewed
  uint32_t next_growing_seq = 0;  // and for growing
  std::vector<std::string> copies;
  std::mt19937 rng{7};
  size_t heap_held = 0;  // heap bytes that an opened copy of the list holds

  explicit Fixture(int n) : rows(n) {
    path = (std::filesystem::temp_directory_path() /
            ("quarnel-scale-" + std::to_string(::getpid()) + "-" +
             std::to_string(n) + ".qns"))
               .string();
    {
      MList made;
      generate(made, n);
      if (!write_list_file(made, path)) std::abort();
      next_seq = static_cast<uint32_t>(made.get_seq()) + 1;
      next_growing_seq = next_seq;
    }
    file_size = std::filesystem::file_size(path);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    list = open();
    const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    heap_held = after > before ? after - before : 0;
    viewed = open_copy(".viewed.qns");
    set = std::make_unique<KTSet>(*viewed);
    std::fprintf(stderr, "%d rows: %zu bytes, %d acts, %zu heap bytes\n", n,
                 file_size, list->count_acts(), heap_held);
  }
  ~Fixture() {
    set.reset();
    for (const std::string& p : copies) {
      std::remove(p.c_str());
      std::remove((p + ".bak").c_str());
    }
    std::remove(path.c_str());
    std::remove((path + ".bak").c_str());
  }

  std::unique_ptr<KList> open() const {
    auto l = std::make_unique<KList>();
    if (!read_list_file(*l, path)) std::abort();
    return l;
  }
  // A list read from a copy of the file. The lists that take arriving
  // updates may write themselves back; the file that is opened and saved
  // must stay the generated list.
  std::unique_ptr<KList> open_copy(const char* suffix) {
    const std::string copy = path + suffix;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    copies.push_back(copy);
    auto l = std::make_unique<KList>();
    if (!read_list_file(*l, copy)) std::abort();
    return l;
  }

  // A row that is not deleted.
  int live_row(const MList& l) {
    for (;;) {
      int r = static_cast<int>(rng() % static_cast<uint32_t>(l.count_rows()));
      if (l.get_row(r)->state() != MRow::deleted) return r;
    }
  }
};

Fixture& fixture(int rows) {
  static std::map<int, std::unique_ptr<Fixture>> all;
  auto& f = all[rows];
  if (!f) {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    f = std::make_unique<Fixture>(rows);
  }
  return *f;
}

void cell_and_undo(benchmark::State& state, KList& list, Fixture& f) {
  for (auto _ : state) {
    state.PauseTiming();
    int r = f.live_row(list);
    state.ResumeTiming();
    list.set_cell_text(r, kCount, "17");
    list.undo();
  }
}

void BM_CellUndo(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  cell_and_undo(state, *f.list, f);
}

void BM_CellUndoKTSet(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  cell_and_undo(state, *f.viewed, f);
}

// Another member's update `seq`, one value in the row, arrives through the
// engine as a fetch brings it, and the operation ends.
void arrive(KList& list, uint32_t seq, ID rid, const char* text, ErrorStack& errors) {
  auto u = std::make_unique<MUpdate>(perm(seq), UTCtime(1300000000 + seq), kAuthors[seq % 3]);
  u->add_act(std::make_unique<MActVal>(ValID(rid, perm(kCount + 1)), text));
  KListEngine::prepare_op(list);
  list.add_update(std::move(u));
  list.refresh_updates();
  KListEngine::op_done(list, ListOp::update, ListOp::ok, errors);
}

// Another member's update of one act arrives and the operation ends.
void BM_ArrivingUpdate(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  KList& list = *f.viewed;
  ErrorStack errors;
  for (auto _ : state) {
    state.PauseTiming();
    const int r = f.live_row(list);
    const ID rid = list.row_id(r);
    state.ResumeTiming();
    arrive(list, f.next_seq++, rid, "99", errors);
  }
}

// The user's edit of one cell is posted: the server's answer numbers it
// and the operation ends, with a KTSet listening.
void BM_PostAnswer(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  KList& list = *f.viewed;
  ErrorStack errors;
  for (auto _ : state) {
    state.PauseTiming();
    list.set_cell_text(f.live_row(list), kCount, "posted");
    state.ResumeTiming();
    KListEngine::prepare_op(list);
    FixupRecord fix;
    const uint32_t seq = f.next_seq++;
    fix.seq = perm(seq);
    fix.time = UTCtime(1300000000 + seq);
    fix.baserow = list.held_top('R', false);
    fix.basecol = list.held_top('C', false);
    if (!list.apply_fixup(fix)) {
      const std::string why = "fixup refused: seq " + std::to_string(seq) + " baserow " +
                              std::to_string(fix.baserow) + " basecol " +
                              std::to_string(fix.basecol);
      state.SkipWithError(why.c_str());
      break;
    }
    KListEngine::op_done(list, ListOp::update, ListOp::ok, errors);
  }
}

// Another member's update of one act arrives while an edit of the user's
// waits to be posted, with a KTSet listening.
void BM_ArrivingOverLocal(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  KList& list = *f.viewed;
  ErrorStack errors;
  for (auto _ : state) {
    state.PauseTiming();
    list.set_cell_text(f.live_row(list), kCount, "waiting");
    const ID rid = list.row_id(f.live_row(list));
    state.ResumeTiming();
    arrive(list, f.next_seq++, rid, "97", errors);
    state.PauseTiming();
    list.undo();
    state.ResumeTiming();
  }
}

// Another member's update of one act arrives, the operation ends, and the
// Undo command asks for its state: on a list without a table set, so that
// what is timed is the list's own bookkeeping.
void BM_ArrivingUndoState(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  if (!f.growing) f.growing = f.open_copy(".growing.qns");
  KList& list = *f.growing;
  ErrorStack errors;
  for (auto _ : state) {
    state.PauseTiming();
    const ID rid = list.row_id(f.live_row(list));
    state.ResumeTiming();
    arrive(list, f.next_growing_seq++, rid, "98", errors);
    benchmark::DoNotOptimize(list.undo_state());
  }
}

void BM_DeleteUndelete(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  KList& list = *f.list;
  for (auto _ : state) {
    state.PauseTiming();
    int r = f.live_row(list);
    state.ResumeTiming();
    list.set_row_state(r, MRow::deleted);
    list.undo();
  }
}

// Text ascending, date descending, number ascending.
void three_keys(TQuery& q) {
  q.sort().add_sortfield(1, kName, 1);
  q.sort().add_sortfield(1, kDue, -1);
  q.sort().add_sortfield(1, kAmount, 1);
}

void BM_Sort(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  TQuery q;
  three_keys(q);
  for (auto _ : state) {
    f.set->run_query(q);
    benchmark::DoNotOptimize(q.rows().data());
  }
}

// The same rows by the same rules with std::stable_sort: the keys are taken
// out of the list before the clock runs, their texts side by side (each
// round sorts a fresh copy of them, made with the clock stopped), so only
// the sort itself is timed.
void BM_SortReference(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const KList& list = *f.viewed;
  struct Key {
    int row;
    int state;
    std::string_view name;
    bool has_name, has_due, has_amount;
    int32_t due;
    double amount;
  };
  std::vector<Key> taken;
  for (int r = 0; r < list.count_rows(); ++r) {
    const MRow* row = list.get_row(r);
    if (row->state() == MRow::deleted) continue;
    Key k{r, row->state(), {}, false, false, false, 0, 0};
    if (const TVal* v = list.get_cell_value(r, kName)) {
      k.has_name = true;
      k.name = static_cast<const TValString*>(v)->text();
    }
    if (const TVal* v = list.get_cell_value(r, kDue)) {
      k.has_due = true;
      k.due = static_cast<const TValDate*>(v)->value().daynum;
    }
    if (const TVal* v = list.get_cell_value(r, kAmount)) {
      k.has_amount = true;
      k.amount = static_cast<const TValNum*>(v)->value();
    }
    taken.push_back(k);
  }
  // The texts side by side, as a sort that takes its keys out would keep
  // them, instead of in the list's memory.
  size_t bytes = 0;
  for (const Key& k : taken) bytes += k.name.size();
  std::string names;
  names.reserve(bytes);
  for (Key& k : taken) {
    const size_t at = names.size();
    names.append(k.name);
    k.name = std::string_view(names.data() + at, k.name.size());
  }
  std::vector<Key> keys;
  auto missing = [](bool a, bool b) { return a == b ? 0 : a ? 1 : -1; };
  auto less = [&](const Key& a, const Key& b) {
    if (a.state != b.state) return a.state < b.state;
    int c = a.has_name && b.has_name ? natural_compare(a.name, b.name)
                                     : missing(a.has_name, b.has_name);
    if (c != 0) return c < 0;
    c = a.has_due && b.has_due ? (a.due < b.due) - (a.due > b.due)
                               : missing(a.has_due, b.has_due);
    if (c != 0) return c < 0;
    c = a.has_amount && b.has_amount
            ? (a.amount > b.amount) - (a.amount < b.amount)
            : missing(a.has_amount, b.has_amount);
    return c < 0;
  };
  for (auto _ : state) {
    state.PauseTiming();
    keys = taken;
    state.ResumeTiming();
    std::stable_sort(keys.begin(), keys.end(), less);
    benchmark::DoNotOptimize(keys.data());
  }
  // A floor only if it gives the engine's result: the same rows in the
  // same order (checked after the clock, so that the engine's run leaves
  // nothing in the caches or the heap for the timed rounds).
  TQuery q;
  three_keys(q);
  f.set->run_query(q);
  std::vector<int> order;
  for (const Key& k : keys) order.push_back(k.row);
  if (order != q.rows()) state.SkipWithError("the reference's order differs from the engine's");
}

// Regrouping the kept rows of a run sorted by the group column, the list
// unchanged since (the groups come from the keys the run kept).
void BM_Cluster(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  TQuery q;
  q.sort().add_sortfield(1, kGroup, 1);
  q.set_mode(kClusterBreak);
  f.set->run_query(q);
  for (auto _ : state) {
    f.set->run_query(q, 1);
    benchmark::DoNotOptimize(q.root());
  }
}

// A whole run sorted by the group column, grouped (by the keys its sort
// took out) and not.
void sorted_run(benchmark::State& state, int mode) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  TQuery q;
  q.sort().add_sortfield(1, kGroup, 1);
  q.set_mode(mode);
  for (auto _ : state) {
    f.set->run_query(q);
    benchmark::DoNotOptimize(q.root());
  }
}

void BM_SortedRunGrouped(benchmark::State& state) {
  sorted_run(state, kClusterBreak);
}

void BM_SortedRunUngrouped(benchmark::State& state) {
  sorted_run(state, kClusterNone);
}

// The same groups by an unordered_map over the group texts, taken out of
// the list (in the sorted order, side by side) before the clock runs, so
// that the clock reads none of the list's memory. As in the engine's
// result, the struck rows make a group of their own (their key is taken
// out with them) and the groups keep the order in which they first come.
void BM_ClusterReference(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  TQuery q;
  q.sort().add_sortfield(1, kGroup, 1);
  f.set->run_query(q);
  const KList& list = *f.viewed;
  std::string texts;
  std::vector<std::pair<size_t, size_t>> spans;  // offset, length
  std::vector<bool> struck;
  for (int r : q.rows()) {
    const char* text = list.get_cell_text(r, kGroup);
    const size_t n = text ? std::strlen(text) : 0;
    spans.emplace_back(texts.size(), n);
    texts.append(text ? text : "", n);
    struck.push_back(list.get_row(r)->state() == MRow::struck);
  }
  // A key no cell has stands for the struck rows.
  const std::string_view struck_key("\x01struck");
  std::vector<std::pair<std::string_view, int>> keys;
  for (size_t i = 0; i < spans.size(); ++i)
    keys.emplace_back(struck[i] ? struck_key
                                : std::string_view(texts).substr(spans[i].first,
                                                                 spans[i].second),
                      q.rows()[i]);
  for (auto _ : state) {
    std::unordered_map<std::string_view, std::vector<int>> groups;
    std::vector<std::string_view> order;
    for (const auto& [key, row] : keys) {
      auto [it, made] = groups.try_emplace(key);
      if (made) order.push_back(key);
      it->second.push_back(row);
    }
    benchmark::DoNotOptimize(groups.size());
    benchmark::DoNotOptimize(order.data());
  }
}

// A whole run sorted by a date column, grouped into months (with the keys
// the sort took out, as a grid's query runs) and not: the first over the
// second is what the grouping adds.
void due_run(benchmark::State& state, int mode) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  TQuery q;
  q.sort().add_sortfield(1, kDue, 1);
  q.set_mode(mode);
  for (auto _ : state) {
    f.set->run_query(q);
    benchmark::DoNotOptimize(q.root());
  }
}

// The month groups alone, regrouping the kept rows of a date-sorted run,
// the list unchanged since: the rows stay in their order and are grouped
// by the states and dates the run kept for them (a cell is read for each
// group's first row only).
void BM_ClusterMonth(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  TQuery q;
  q.sort().add_sortfield(1, kDue, 1);
  q.set_mode(kClusterMonth);
  f.set->run_query(q);
  for (auto _ : state) {
    f.set->run_query(q, 1);
    benchmark::DoNotOptimize(q.root());
  }
}

void BM_DueRunByMonth(benchmark::State& state) { due_run(state, kClusterMonth); }
void BM_DueRunUngrouped(benchmark::State& state) { due_run(state, kClusterNone); }

// The same month groups by an unordered_map over month keys (year * 12 +
// month, -1 for an empty cell, -2 for a struck row, which goes to the
// struck group as in the engine's result) taken out of the list before the
// clock runs; the groups keep the order in which they first come.
void BM_ClusterMonthReference(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  TQuery q;
  q.sort().add_sortfield(1, kDue, 1);
  f.set->run_query(q);
  const KList& list = *f.viewed;
  std::vector<std::pair<int, int>> keys;
  for (int r : q.rows()) {
    int key = -1;
    if (list.get_row(r)->state() == MRow::struck) {
      key = -2;
    } else if (const TVal* v = list.get_cell_value(r, kDue)) {
      const CalendarDate& d = static_cast<const TValDate*>(v)->value();
      key = d.year * 12 + d.month;
    }
    keys.emplace_back(key, r);
  }
  for (auto _ : state) {
    std::unordered_map<int, std::vector<int>> groups;
    std::vector<int> order;
    for (const auto& [key, row] : keys) {
      auto [it, made] = groups.try_emplace(key);
      if (made) order.push_back(key);
      it->second.push_back(row);
    }
    benchmark::DoNotOptimize(groups.size());
    benchmark::DoNotOptimize(order.data());
  }
}

// A due date edited and undone in a list grouped by the months of that
// column, the query patched after each as the grid patches it.
void BM_EditMonthGrouped(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  KList& list = *f.viewed;
  TQuery q;
  q.sort().add_sortfield(1, kDue, 1);
  q.set_mode(kClusterMonth);
  f.set->run_query(q);
  for (auto _ : state) {
    state.PauseTiming();
    const int r = f.live_row(list);
    state.ResumeTiming();
    list.set_cell_text(r, kDue, "2010-06-15");
    f.set->patch_query_rows(q, {r});
    list.undo();
    f.set->patch_query_rows(q, {r});
  }
  benchmark::DoNotOptimize(q.root());
}

void BM_Save(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!write_list_file(*f.list, f.path)) state.SkipWithError("save failed");
}

// The serialising part of a save: the same bytes into a tape over
// /dev/null.
void BM_Serialise(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) {
    state.SkipWithError("no /dev/null");
    return;
  }
  for (auto _ : state) {
    FileTape tape(sink);
    write_list(*f.list, tape);
    if (!tape.close()) state.SkipWithError("serialising failed");
  }
  std::fclose(sink);
}

// The same bytes into a new file in the same folder, one fsync, and a
// rename onto the target: the least an atomic save can do.
void BM_SaveReference(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  StrTape t;
  write_list(*f.list, t);
  const std::string bytes = t.take();
  const std::string path = f.path + ".ref";
  const std::string temp = path + ".new";
  for (auto _ : state) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) !=
                      static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0)
      state.SkipWithError("write failed");
    if (fd >= 0) ::close(fd);
    if (std::rename(temp.c_str(), path.c_str()) != 0) state.SkipWithError("rename failed");
  }
  std::remove(temp.c_str());
  std::remove(path.c_str());
}

// The process's user CPU time in milliseconds, every thread's.
double user_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
}

// What the opens cost the processor, beside the wall time: an open may
// work on more than one thread.
void count_user_time(benchmark::State& state, double ms) {
  state.counters["user_ms"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void BM_Open(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  double user = 0;
  for (auto _ : state) {
    const double before = user_ms();
    auto list = std::make_unique<KList>();
    if (!read_list_file(*list, f.path)) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(list->count_rows());
    state.PauseTiming();  // freeing is not opening
    user += user_ms() - before;
    list.reset();
    state.ResumeTiming();
  }
  count_user_time(state, user);
}

// The same file parsed as the engine's reader parses it: as UTF-8, into a
// parser whose memory is wiped when it is given back, in pieces read
// straight into the parser's buffer; handlers that do nothing.
void BM_OpenReference(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const double user = user_ms();
  for (auto _ : state) {
    XML_Parser parser = create_wiping_parser("UTF-8");
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {},
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    std::FILE* file = std::fopen(f.path.c_str(), "rb");
    bool ok = file != nullptr;
    while (ok) {
      void* buf = XML_GetBuffer(parser, 65536);
      size_t n = std::fread(buf, 1, 65536, file);
      bool last = n < 65536;
      ok = XML_ParseBuffer(parser, static_cast<int>(n), last) == XML_STATUS_OK;
      if (last) break;
    }
    if (file) std::fclose(file);
    XML_ParserFree(parser);
    if (!ok) state.SkipWithError("parse failed");
  }
  count_user_time(state, user_ms() - user);
}

std::vector<int> sizes() {
  std::vector<int> v{1000, 100000};
  const char* big = std::getenv("QUARNEL_BENCH_1M");
  if (big != nullptr && std::atoi(big) > 0) v.push_back(1000000);
  return v;
}

void register_all() {
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&);
    benchmark::TimeUnit unit;
    bool all_sizes;  // else the largest default size only
  };
  const Entry entries[] = {
      {"BM_CellUndo", BM_CellUndo, benchmark::kMicrosecond, true},
      {"BM_CellUndoKTSet", BM_CellUndoKTSet, benchmark::kMicrosecond, true},
      {"BM_ArrivingUpdate", BM_ArrivingUpdate, benchmark::kMicrosecond, true},
      {"BM_ArrivingUndoState", BM_ArrivingUndoState, benchmark::kMicrosecond, true},
      {"BM_PostAnswer", BM_PostAnswer, benchmark::kMicrosecond, true},
      {"BM_ArrivingOverLocal", BM_ArrivingOverLocal, benchmark::kMicrosecond, true},
      {"BM_DeleteUndelete", BM_DeleteUndelete, benchmark::kMicrosecond, true},
      {"BM_EditMonthGrouped", BM_EditMonthGrouped, benchmark::kMicrosecond, true},
      {"BM_Sort", BM_Sort, benchmark::kMillisecond, false},
      {"BM_SortReference", BM_SortReference, benchmark::kMillisecond, false},
      {"BM_Cluster", BM_Cluster, benchmark::kMillisecond, false},
      {"BM_ClusterReference", BM_ClusterReference, benchmark::kMillisecond, false},
      {"BM_ClusterMonth", BM_ClusterMonth, benchmark::kMillisecond, false},
      {"BM_DueRunByMonth", BM_DueRunByMonth, benchmark::kMillisecond, false},
      {"BM_DueRunUngrouped", BM_DueRunUngrouped, benchmark::kMillisecond, false},
      {"BM_ClusterMonthReference", BM_ClusterMonthReference, benchmark::kMillisecond, false},
      {"BM_SortedRunGrouped", BM_SortedRunGrouped, benchmark::kMillisecond, false},
      {"BM_SortedRunUngrouped", BM_SortedRunUngrouped, benchmark::kMillisecond, false},
      {"BM_Save", BM_Save, benchmark::kMillisecond, false},
      {"BM_Serialise", BM_Serialise, benchmark::kMillisecond, false},
      {"BM_SaveReference", BM_SaveReference, benchmark::kMillisecond, false},
      {"BM_Open", BM_Open, benchmark::kMillisecond, true},
      {"BM_OpenReference", BM_OpenReference, benchmark::kMillisecond, true},
  };
  for (const Entry& e : entries)
    for (int n : sizes()) {
      if (!e.all_sizes && n == 1000) continue;
      auto* b = benchmark::RegisterBenchmark(e.name, e.fn)->Arg(n)->Unit(e.unit);
      if (e.unit == benchmark::kMillisecond)
        b->MinTime(0.2);
      else
        b->MinTime(0.1);
    }
}

}  // namespace

int main(int argc, char** argv) {
  // Every figure interleaved with its reference; the command line may
  // override the defaults.
  if (!InitializeInterleaved(argc, argv)) return 1;
  register_all();
  for (int s : sizes()) fixture(s);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto name = [](const char* bm, int rows) {
    return std::string(bm) + "/" + std::to_string(rows);
  };
  auto ratio = [&](const char* label, const std::string& a, const std::string& b) {
    const double x = reporter.time_at(a), y = reporter.time_at(b);
    if (x > 0 && y > 0) std::printf("%-58s %8.2f\n", label, x / y);
  };
  const std::vector<int> all = sizes();
  for (size_t i = 1; i < all.size(); ++i) {
    const int big = all[i], small = all[0];
    const std::string tag = " " + std::to_string(big / 1000) + "k / 1k";
    ratio(("cell set + undo, KList alone," + tag).c_str(),
          name("BM_CellUndo", big), name("BM_CellUndo", small));
    ratio(("cell set + undo, KTSet listening," + tag).c_str(),
          name("BM_CellUndoKTSet", big), name("BM_CellUndoKTSet", small));
    ratio(("arriving update through op_done, KTSet," + tag).c_str(),
          name("BM_ArrivingUpdate", big), name("BM_ArrivingUpdate", small));
    ratio(("arriving update, then the undo state, KList alone," + tag).c_str(),
          name("BM_ArrivingUndoState", big), name("BM_ArrivingUndoState", small));
    ratio(("the answer to a post of one cell, KTSet," + tag).c_str(),
          name("BM_PostAnswer", big), name("BM_PostAnswer", small));
    ratio(("arriving update over a local edit, KTSet," + tag).c_str(),
          name("BM_ArrivingOverLocal", big), name("BM_ArrivingOverLocal", small));
    ratio(("delete + undelete of one row," + tag).c_str(),
          name("BM_DeleteUndelete", big), name("BM_DeleteUndelete", small));
    ratio(("date edit + undo grouped by month, query patched," + tag).c_str(),
          name("BM_EditMonthGrouped", big), name("BM_EditMonthGrouped", small));
  }
  for (int s : all) {
    if (s == 1000) continue;
    const std::string tag = " (" + std::to_string(s / 1000) + "k rows)";
    ratio(("sort by three keys / stable_sort" + tag).c_str(),
          name("BM_Sort", s), name("BM_SortReference", s));
    ratio(("group by a text column / unordered_map" + tag).c_str(),
          name("BM_Cluster", s), name("BM_ClusterReference", s));
    ratio(("regrouping the run by month / unordered_map of month keys" + tag).c_str(),
          name("BM_ClusterMonth", s), name("BM_ClusterMonthReference", s));
    // What grouping adds to a run is its grouped run over the same run
    // ungrouped: a ratio of two medians. Their difference over a reference
    // thirty times smaller carried both runs' spread.
    ratio(("sorted run grouped by it / the run ungrouped" + tag).c_str(),
          name("BM_SortedRunGrouped", s), name("BM_SortedRunUngrouped", s));
    ratio(("date-sorted run grouped by month / the run ungrouped" + tag).c_str(),
          name("BM_DueRunByMonth", s), name("BM_DueRunUngrouped", s));
    ratio(("saving / write + fsync" + tag).c_str(), name("BM_Save", s),
          name("BM_SaveReference", s));
    ratio(("serialising alone / write + fsync" + tag).c_str(),
          name("BM_Serialise", s), name("BM_SaveReference", s));
  }
  for (int s : all) {
    const std::string tag = " (" + std::to_string(s / 1000) + "k rows)";
    ratio(("opening / bare expat parse" + tag).c_str(), name("BM_Open", s),
          name("BM_OpenReference", s));
    const Fixture& f = fixture(s);
    std::printf("%-58s %8.2f\n", ("heap held / file size" + tag).c_str(),
                static_cast<double>(f.heap_held) / static_cast<double>(f.file_size));
    std::printf("%-58s %8.0f\n", ("heap bytes per row" + tag).c_str(),
                static_cast<double>(f.heap_held) / s);
  }
  benchmark::Shutdown();
  return 0;
}
