// The grid's lines: building them from a query's clusters at 100,000 and
// 1,000,000 rows (linear: the second about ten times the first, as far as
// the caches let a bare pass writing the same arrays be), and a
// sort by a text column with every line selected, run through the grid's
// update context so that the selection comes back, beside the query run
// alone (the reference) on the shared fixture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/grid_fixture.h"
#include "client/ccore/TCluster.h"
#include "client/ccore/TQuery.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

// One unclustered set of n rows, as a query's root holds it.
struct SyntheticTree {
  explicit SyntheticTree(int n) {
    TClusterSet* set = root.add_child(TCLUSTER_VOID, -1);
    TCluster* c = set->add_cluster(std::make_unique<TCluster>());
    c->m_rows.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) c->m_rows[static_cast<size_t>(i)] = n - 1 - i;
  }
  TClusterSet root{TCLUSTER_ROOT, -1};
};

void BM_GridLinesBuild(benchmark::State& state) {
  SyntheticTree tree(static_cast<int>(state.range(0)));
  CKDGLines lines;
  const std::set<std::string> closed;
  for (auto _ : state) {
    lines.Clear();
    lines.Build(&tree.root, 0, true, closed, nullptr);
    benchmark::DoNotOptimize(lines.RowToLine(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GridLinesBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The floor of that build: the same two arrays (a line per row, the row's
// first line by row) written in one bare pass over the rows. Its own
// 1M / 100k tells what the machine's caches add beyond linear.
void BM_GridLinesFloor(benchmark::State& state) {
  SyntheticTree tree(static_cast<int>(state.range(0)));
  const std::vector<int32_t>& rows = tree.root.child(0)->cluster(0)->m_rows;
  std::vector<uint32_t> lines;
  std::vector<int32_t> row_line;
  lines.reserve(rows.size());
  for (auto _ : state) {
    lines.clear();
    row_line.assign(rows.size(), -1);
    for (int32_t row : rows) {
      row_line[static_cast<size_t>(row)] = static_cast<int32_t>(lines.size());
      lines.push_back(uint32_t{1} << 30 | static_cast<uint32_t>(row));
    }
    benchmark::DoNotOptimize(lines.data());
    benchmark::DoNotOptimize(row_line.data());
  }
}
BENCHMARK(BM_GridLinesFloor)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The grid over the fixture, shared by the benchmarks below.
struct GridBench {
  GridBench()
      : services((grid_test::LoadViewers(), test_support::engine_services_for())),
        fixture(GridFixture::get()),
        doc(over.MakeDocOn(*fixture.set)),
        grid(over.OpenGrid(1600)) {}
  ~GridBench() { over.Reset(); }
  static GridBench& get() {
    static GridBench bench;
    return bench;
  }
  test_support::ScopedEngineServices services;
  GridFixture& fixture;
  test_support::GridOverList<> over;  // its list and set stay empty
  grid_test::FakeGridDoc& doc;
  CKDGrid& grid;
};

// The reference: the document's query sorted by the name column.
void BM_GridQueryRun(benchmark::State& state) {
  GridBench& b = GridBench::get();
  TQuery query;
  int dir = 1;
  for (auto _ : state) {
    query.sort().add_sortfield(-1, kGfName, dir);
    dir = -dir;
    b.fixture.set->run_query(query, 0);
    benchmark::DoNotOptimize(query.rows().data());
  }
}
BENCHMARK(BM_GridQueryRun)->Unit(benchmark::kMillisecond);

void BM_GridRebuildLines(benchmark::State& state) {
  GridBench& b = GridBench::get();
  for (auto _ : state) b.grid.RebuildLines(false);
}
BENCHMARK(BM_GridRebuildLines)->Unit(benchmark::kMillisecond);

// Select All, then a sort by the name column through RefreshLines: the
// update context saves the selection by rows and puts it back on the new
// lines.
void BM_GridSortSelectAll(benchmark::State& state) {
  GridBench& b = GridBench::get();
  const int field_vield = b.grid.FieldToVield(kGfName);
  int dir = 1;
  for (auto _ : state) {
    state.PauseTiming();
    b.grid.selection().rows().clear();
    for (int line = 0; line < b.grid.LineCount(); ++line)
      b.grid.selection().rows().set(line);
    state.ResumeTiming();
    b.grid.SortByVield(field_vield, dir);
    dir = -dir;
  }
  if (b.grid.selection().rows().count() != b.grid.LineCount())
    state.SkipWithError("the selection did not come back whole");
}
BENCHMARK(BM_GridSortSelectAll)->Unit(benchmark::kMillisecond);

const AddGridRatio kLinesScale("lines 1M / 100k rows (linear ~10)",
                               "BM_GridLinesBuild/1000000",
                               "BM_GridLinesBuild/100000");
const AddGridRatio kFloorScale("the bare pass, 1M / 100k rows", "BM_GridLinesFloor/1000000",
                               "BM_GridLinesFloor/100000");
const AddGridRatio kLinesFloor("lines / the bare pass (1M rows)", "BM_GridLinesBuild/1000000",
                               "BM_GridLinesFloor/1000000");
const AddGridRatio kRebuild("rebuild lines / query run", "BM_GridRebuildLines",
                            "BM_GridQueryRun");
const AddGridRatio kSortAll("sort with Select All / query run (<= 1.5)",
                            "BM_GridSortSelectAll", "BM_GridQueryRun");

}  // namespace
