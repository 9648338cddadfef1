// Table sets: sorting 100,000 rows by three keys (text in natural order,
// date, number), grouping them by month and by value, and undoing a
// 1,000-cell paste on a 50,000-row list.
//
// Beside them in the same run, the baseline: std::stable_sort of the same
// three keys extracted into a plain vector. QUARNEL_BENCH_ROWS and
// QUARNEL_BENCH_UNDO_ROWS make the sets smaller.
//
// Printed at the end: each measurement divided by the baseline.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "client/ccore/KList.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/TSet.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

// Measures sorting and grouping a generated table through TQuery, and undoing a paste in a list,
// each as a multiple of a plain stable_sort. BenchSet draws its source values once and builds a
// BenchRow from each; the baseline reads those sources directly, while the sort and grouping
// benchmarks query the set, all on the one instance from bench_set(). The undo benchmark keeps a
// separate list. Sizes come from the environment, falling back to the default when a variable is
// unset, not a number, or not above zero.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Columns: 0 text, 1 date, 2 number.
class BenchRow : public TRow {
 public:
  BenchRow(std::string text, const CalendarDate& date, double num, int seq)
      : m_text(std::move(text)), m_date(date), m_num(num) {
    set_seq(seq);
  }
  // Hands out pointers to the row's own members, so a cell is valid only as long as its row.
  // Columns past the third go to the base class.
  const TVal* get_cell(int col) const override {
    switch (col) {
      case 0: return &m_text;
      case 1: return &m_date;
      case 2: return &m_num;
      default: return TRow::get_cell(col);
    }
  }

 private:
  TValStringOwned m_text;
  TValDate m_date;
  TValNum m_num;
};

struct Source {
  std::string text;
  CalendarDate date;
  double num;
};

class BenchSet : public TSet {
 public:
  explicit BenchSet(int rows) {
    // The fixed seed gives a build the same rows on every run, so its timings stay comparable.
    std::mt19937 rng(42);
    for (int i = 0; i < rows; ++i) {
      Source s;
      // With only 1,000 names, 100,000 rows hold about 100 of each, so many comparisons tie on
      // text and go on to the date and number.
      s.text = "name " + std::to_string(rng() % 1000);
      // Ten years of twelve months give at most 120 month groups. Days stop at 28, which exists in
      // every month.
      s.date.set(static_cast<uint16_t>(2000 + rng() % 10),
                 static_cast<uint16_t>(rng() % 12),
                 static_cast<uint16_t>(1 + rng() % 28));
      s.num = static_cast<double>(rng() % 100000) / 100.0;
      m_src.push_back(s);
    }
    m_col_count = 3;
    // Runs last because it builds the rows from m_src.
    BenchSet::rebuild_set();
  }
  // The order of types must match the columns that BenchRow::get_cell returns.
  int get_col_type(int col) const override {
    static const int kTypes[] = {tc_string, tc_date, tc_num};
    return col >= 0 && col < 3 ? kTypes[col] : TSet::get_col_type(col);
  }
  const std::vector<Source>& sources() const { return m_src; }

 protected:
  void rebuild_set() override {
    clear_rows(static_cast<int>(m_src.size()));
    for (int i = 0; i < static_cast<int>(m_src.size()); ++i) put_row(i, new_row(i));
  }
  std::unique_ptr<TRow> new_row(int i) override {
    const Source& s = m_src[static_cast<size_t>(i)];
    return std::make_unique<BenchRow>(s.text, s.date, s.num, i + 1);
  }
  int source_row_count() const override { return static_cast<int>(m_src.size()); }

 private:
  std::vector<Source> m_src;
};

// The set is built on the first call. Callers fetch it before their timed loop, so generating the
// rows is never measured.
BenchSet& bench_set() {
  static BenchSet set(env_int("QUARNEL_BENCH_ROWS", 100000));
  return set;
}

// The last argument is the direction: text ascending, date descending, number ascending. The
// comparator in BM_Baseline repeats these rules by hand, so change both together.
void three_keys(TSortSpec& spec) {
  spec.add_sortfield(1, 0, 1);
  spec.add_sortfield(1, 1, -1);
  spec.add_sortfield(1, 2, 1);
}

// The same keys in a plain vector, sorted by the same rules.
void BM_Baseline(benchmark::State& state) {
  const BenchSet& set = bench_set();
  struct Key {
    std::string text;
    int32_t daynum;
    double num;
    int row;
  };
  for (auto _ : state) {
    // The keys are extracted anew in each iteration, since a sorted vector would make the next
    // sort easier. The baseline therefore includes copying the strings.
    std::vector<Key> keys;
    keys.reserve(set.sources().size());
    int row = 0;
    for (const Source& s : set.sources())
      keys.push_back({s.text, s.date.daynum, s.num, row++});
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      // Natural order puts "name 9" before "name 10". Equal names fall through to the later date
      // first, then to the smaller number.
      if (int c = natural_compare(a.text, b.text)) return c < 0;
      if (a.daynum != b.daynum) return a.daynum > b.daynum;
      return a.num < b.num;
    });
    benchmark::DoNotOptimize(keys.data());
  }
}

void BM_SortThreeKeys(benchmark::State& state) {
  const BenchSet& set = bench_set();
  TQuery q;
  three_keys(q.sort());
  for (auto _ : state) {
    set.run_query(q);
    benchmark::DoNotOptimize(q.rows().data());
  }
}

// Grouping only (the sorted row list is kept).
void cluster(benchmark::State& state, int col, int mode) {
  const BenchSet& set = bench_set();
  TQuery q;
  // The grouped column leads the sort so that rows of one group lie together; text orders the rows
  // inside it.
  q.sort().add_sortfield(1, col, 1);
  q.sort().add_sortfield(1, 0, 1);
  // This untimed run prepares the sorted rows that the timed calls reuse, so it must stay ahead of
  // the loop.
  set.run_query(q);
  q.set_mode(mode);
  for (auto _ : state) {
    set.run_query(q, 1);
    benchmark::DoNotOptimize(&q.root());
  }
}
void BM_ClusterByMonth(benchmark::State& state) { cluster(state, 1, kClusterMonth); }
void BM_ClusterByValue(benchmark::State& state) { cluster(state, 2, kClusterBreak); }

// A list of 50,000 rows x 4 columns; each iteration pastes 1,000 cells
// (250 rows x 4 columns) as one command, outside the timing, and undoes it.
void BM_UndoPaste(benchmark::State& state) {
  const int rows = env_int("QUARNEL_BENCH_UNDO_ROWS", 50000);
  // Static because the library may call this function several times while it settles the iteration
  // count; the list is filled only once.
  static KListClaim held = [rows] {
    KListClaim l = KListClaim::make_new();
    l->set_temp(true);
    std::vector<int> cols;
    for (int c = 0; c < 4; ++c) cols.push_back(l->add_col(c == 1 ? tc_int : tc_string, nullptr, "c", -1));
    for (int r = 0; r < rows; ++r)
      l->add_row_with_values(cols, {"row " + std::to_string(r), std::to_string(r),
                                    "x", "y"});
    l->wrap_working_update();
    return l;
  }();
  KList* list = held.get();
  std::mt19937 rng(3);
  for (auto _ : state) {
    state.PauseTiming();
    // The first row goes up to rows - 251, so the block of 250 fits: with 50,000 rows it starts at
    // 49,749 at the latest. The row count must be above 250 for the modulus to hold.
    const int first = static_cast<int>(rng() % static_cast<unsigned>(rows - 250));
    {
      // The inner block ends the command before timing resumes, so undo() meets a finished command
      // rather than an open one.
      KListCommand paste(*list);
      for (int r = first; r < first + 250; ++r)
        for (int c = 0; c < 4; ++c) list->set_cell_text(r, c, "pasted " + std::to_string(c));
    }
    state.ResumeTiming();
    // Undoing also takes the paste back out, so pastes do not pile up from one iteration to the
    // next.
    list->undo();
  }
}

}  // namespace

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortThreeKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterByMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterByValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoPaste)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  if (!InitializeInterleaved(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These strings must match the registered benchmark names, by which the reporter is asked for
  // its ratios. A ratio that is not above zero prints nothing.
  for (const char* name : {"BM_SortThreeKeys", "BM_ClusterByMonth",
                           "BM_ClusterByValue", "BM_UndoPaste"})
    if (const double r = reporter.ratio(name, "BM_Baseline"); r > 0)
      std::printf("%s / baseline: %.2f\n", name, r);
  return 0;
}
